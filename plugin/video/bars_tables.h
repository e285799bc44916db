// The two colour-bar layouts, as rectangles with flat colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace testora {

// One patch: edges as fractions of the frame's width and height (top 0.0 is
// the top of the picture) and an 8-bit V, U, Y, A colour, or the ramp marker.
struct BarsEntry {
    double left;
    double top;
    double right;
    double bottom;
    std::array<std::uint8_t, 4> color;
    std::uint32_t reserved;
};
static_assert(sizeof(BarsEntry) == 40);
static_assert(offsetof(BarsEntry, color) == 32);

inline constexpr std::array<std::uint8_t, 4> kRampMarker = {0xFF, 0xFF, 0xFF, 0xFF};

// 44 entries each; the used ones first, then all zeros. The first entry whose
// bottom edge is 0.0 ends a table.
inline constexpr std::size_t kBarsTableSize = 44;
using BarsTable = std::array<BarsEntry, kBarsTableSize>;

// Standard-definition colour bars: seven bars, the reverse castellations, and
// -I, white, +Q, black and a three-step PLUGE.
extern const BarsTable kEightBitBarsTable;
// High-definition colour bars with a luminance ramp.
extern const BarsTable kFloatBarsTable;

}  // namespace testora
