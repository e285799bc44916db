// 128-bit interface identifiers and the results of interface queries.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace pellin {

// Operations that can fail answer 0 for success and a negative value for
// failure.
using Result = std::int32_t;
inline constexpr Result kResultSuccess = 0;
// The object does not offer the interface asked for (0xA00A0001).
inline constexpr Result kResultNoInterface = static_cast<Result>(0xA00A0001u);

// Sixteen bytes in memory order. Two identifiers are equal when both 64-bit
// halves (the first eight bytes and the last eight) are.
struct InterfaceId {
    std::array<std::uint8_t, 16> bytes;

    friend bool operator==(const InterfaceId& a, const InterfaceId& b) {
        std::uint64_t aHalves[2];
        std::uint64_t bHalves[2];
        std::memcpy(aHalves, a.bytes.data(), sizeof aHalves);
        std::memcpy(bHalves, b.bytes.data(), sizeof bHalves);
        return aHalves[0] == bHalves[0] && aHalves[1] == bHalves[1];
    }
};

}  // namespace pellin
