// Reading and writing fields of the host's packed records.
//
// Many host records are packed, with fields at odd offsets, so nothing casts a
// record pointer to a struct: every field is read and written through these
// accessors, by offset, with memcpy. Records are little-endian, as is every
// platform the module runs on.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sdk {

static_assert(std::endian::native == std::endian::little, "records are little-endian");

template <typename T>
T ReadField(const void* record, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

template <typename T>
void WriteField(void* record, std::size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

inline std::int32_t ReadInt32(const void* record, std::size_t offset) {
    return ReadField<std::int32_t>(record, offset);
}
inline std::uint32_t ReadUInt32(const void* record, std::size_t offset) {
    return ReadField<std::uint32_t>(record, offset);
}
inline std::int64_t ReadInt64(const void* record, std::size_t offset) {
    return ReadField<std::int64_t>(record, offset);
}
inline float ReadFloat(const void* record, std::size_t offset) {
    return ReadField<float>(record, offset);
}
inline void* ReadPointer(const void* record, std::size_t offset) {
    return ReadField<void*>(record, offset);
}

inline void WriteInt32(void* record, std::size_t offset, std::int32_t value) {
    WriteField(record, offset, value);
}
inline void WriteUInt32(void* record, std::size_t offset, std::uint32_t value) {
    WriteField(record, offset, value);
}
inline void WriteUInt16(void* record, std::size_t offset, std::uint16_t value) {
    WriteField(record, offset, value);
}
inline void WriteInt64(void* record, std::size_t offset, std::int64_t value) {
    WriteField(record, offset, value);
}
inline void WriteFloat(void* record, std::size_t offset, float value) {
    WriteField(record, offset, value);
}
inline void WriteByte(void* record, std::size_t offset, std::uint8_t value) {
    WriteField(record, offset, value);
}
inline void WritePointer(void* record, std::size_t offset, const void* value) {
    WriteField(record, offset, value);
}

}  // namespace sdk
