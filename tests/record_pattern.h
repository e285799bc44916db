// Records filled with a recognisable pattern, to show which bytes a call
// wrote and which it left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<unsigned char> PatternRecord(std::size_t size) {
    std::vector<unsigned char> record(size);
    for (std::size_t i = 0; i < size; ++i) {
        record[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
    }
    return record;
}

// Offsets of the bytes where the record differs from a fresh pattern.
inline std::vector<std::size_t> ChangedBytes(const std::vector<unsigned char>& record) {
    const std::vector<unsigned char> pattern = PatternRecord(record.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (record[i] != pattern[i]) {
            changed.push_back(i);
        }
    }
    return changed;
}

// Offsets first .. first + count - 1.
inline std::vector<std::size_t> ByteRange(std::size_t first, std::size_t count) {
    std::vector<std::size_t> range(count);
    for (std::size_t i = 0; i < count; ++i) {
        range[i] = first + i;
    }
    return range;
}
