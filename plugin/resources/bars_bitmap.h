// The picture a host shows for the module: the 8-bit colour bars as a
// palette bitmap in the Windows bitmap-resource layout (no file header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testora {

namespace bars_bitmap {
inline constexpr std::int32_t kWidth = 640;
inline constexpr std::int32_t kHeight = 480;
inline constexpr std::size_t kInfoHeaderSize = 40;
inline constexpr std::size_t kColorCount = 14;  // black behind the patches, then the table's 13
inline constexpr std::size_t kPaletteEntrySize = 4;  // blue, green, red, 0
inline constexpr std::size_t kPixelsOffset = kInfoHeaderSize + kColorCount * kPaletteEntrySize;
inline constexpr std::size_t kTrailerSize = 2;  // zeros after the pixels, as hosts expect
inline constexpr std::size_t kSize =
    kPixelsOffset + std::size_t{kWidth} * kHeight + kTrailerSize;  // 307298
}  // namespace bars_bitmap

// 40-byte header, 14 palette entries, then one byte per pixel with the rows
// bottom-up (640 is a multiple of 4: no row padding). The patches are the
// eight-bit bars table's, placed as frames place them; palette entries follow
// the table's colours in their first appearance, converted with BT.601.
std::vector<std::uint8_t> MakeBarsBitmap();

}  // namespace testora
