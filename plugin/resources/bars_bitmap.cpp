/*
 * Draws the eight-bit bars into a one-byte-per-pixel picture, building the palette as new colours
 * turn up, then assembles header, palette and pixels in one zero-filled buffer. The picture is
 * drawn top-down and flipped only when it is copied out. The header is written first and takes its
 * colour count from the layout constants, so the palette's size is checked against them before any
 * entry is stored.
 */
#include "resources/bars_bitmap.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "pixwright/normalization.h"
#include "pixwright/rgb_conversion.h"
#include "sdk/record_access.h"
#include "video/bars_tables.h"

namespace testora {
namespace {

namespace layout = bars_bitmap;

using Color = std::array<std::uint8_t, 4>;

void WriteInfoHeader(std::vector<std::uint8_t>& bytes) {
    std::uint8_t* header = bytes.data();
    sdk::WriteUInt32(header, 0, layout::kInfoHeaderSize);
    sdk::WriteInt32(header, 4, layout::kWidth);
    sdk::WriteInt32(header, 8, layout::kHeight);    // positive: rows bottom-up
    sdk::WriteField<std::uint16_t>(header, 12, 1);  // planes
    sdk::WriteField<std::uint16_t>(header, 14, 8);  // bits per pixel
    sdk::WriteUInt32(header, 16, 0);                // uncompressed
    sdk::WriteUInt32(header, 20, std::uint32_t{layout::kWidth} * layout::kHeight);
    sdk::WriteInt32(header, 24, 2835);  // 72 dots per inch, in dots per metre
    sdk::WriteInt32(header, 28, 2835);
    sdk::WriteUInt32(header, 32, layout::kColorCount);  // colours used
    sdk::WriteUInt32(header, 36, layout::kColorCount);  // colours important
}

}  // namespace

std::vector<std::uint8_t> MakeBarsBitmap() {
    std::vector<std::uint8_t> bytes(layout::kSize, 0);
    WriteInfoHeader(bytes);

    // Entry 0 stays black (all zeros): the background no patch covers.
    std::vector<Color> palette{Color{}};
    std::vector<std::uint8_t> picture(std::size_t{layout::kWidth} * layout::kHeight, 0);
    for (const BarsEntry& entry : UsedEntries(kEightBitBarsTable)) {
        // The search skips entry 0, so index 0 stays reserved for the background and the patches'
        // black gets an entry of its own.
        auto found = std::find(palette.begin() + 1, palette.end(), entry.color);
        if (found == palette.end()) {
            palette.push_back(entry.color);
            found = palette.end() - 1;
        }
        const auto index = static_cast<std::uint8_t>(found - palette.begin());
        // Placed as frames place them.
        const PixelRect rect = ToPixels(entry, layout::kWidth, layout::kHeight);
        for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
            std::fill(picture.begin() + y * layout::kWidth + rect.x0,
                      picture.begin() + y * layout::kWidth + rect.x1, index);
        }
    }
    // The buffer has room for exactly 14 entries: a fifteenth would start at 40 + 14 * 4 = 96,
    // which is the first pixel.
    if (palette.size() != layout::kColorCount) {
        throw std::logic_error("the eight-bit bars no longer have 13 colours");
    }

    for (std::size_t i = 1; i < palette.size(); ++i) {
        const auto rgb = pixwright::ToRgb(pixwright::NormalizePixel(palette[i]));
        std::uint8_t* entry =
            bytes.data() + layout::kInfoHeaderSize + i * layout::kPaletteEntrySize;
        // The entry's fourth byte keeps the buffer's zero.
        entry[0] = rgb[2];
        entry[1] = rgb[1];
        entry[2] = rgb[0];
    }
    // Row 0 lands at 96 + 479 * 640 = 306656 and row 479 at 96; the two trailer bytes from 307296
    // on stay zero.
    for (std::int32_t y = 0; y < layout::kHeight; ++y) {
        std::copy_n(picture.begin() + y * layout::kWidth, layout::kWidth,
                    bytes.begin() + static_cast<std::ptrdiff_t>(layout::kPixelsOffset) +
                        (layout::kHeight - 1 - y) * layout::kWidth);
    }
    return bytes;
}

}  // namespace testora
