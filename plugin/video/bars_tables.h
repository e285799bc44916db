// The two colour-bar layouts, as rectangles with flat colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// The entries a table draws, in order: those before the first whose bottom
// edge is 0.0.
constexpr std::span<const BarsEntry> UsedEntries(const BarsTable& table) {
    std::size_t used = 0;
    while (used < table.size() && table[used].bottom != 0.0) {
        ++used;
    }
    return {table.data(), used};
}

// A patch in pixels: columns x0 .. x1 - 1 and picture rows y0 .. y1 - 1,
// counted from the top.
struct PixelRect {
    std::int32_t x0;
    std::int32_t y0;
    std::int32_t x1;
    std::int32_t y1;
};

// The edge at fraction of size: their product in double precision,
// truncated toward zero.
constexpr std::int32_t ToPixel(double fraction, std::int32_t size) {
    return static_cast<std::int32_t>(static_cast<double>(size) * fraction);
}

constexpr PixelRect ToPixels(const BarsEntry& entry, std::int32_t width, std::int32_t height) {
    return {ToPixel(entry.left, width), ToPixel(entry.top, height), ToPixel(entry.right, width),
            ToPixel(entry.bottom, height)};
}

}  // namespace testora
