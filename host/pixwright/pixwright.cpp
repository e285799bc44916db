#include "pixwright/pixwright.h"

#include <cstddef>
#include <cstring>

#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"

namespace {

// The colour as the destination stores it: at most 16 bytes.
struct Pixel {
    unsigned char bytes[16];
    std::size_t size;
};

bool ConvertColor(const void* color, std::uint32_t colorFormat, std::uint32_t destFormat,
                  Pixel& pixel) {
    if (colorFormat == destFormat &&
        (destFormat == sdk::kFillFormatVuya8 || destFormat == sdk::kFillFormatVuyaFloat)) {
        pixel.size = destFormat == sdk::kFillFormatVuya8 ? 4 : 16;
        std::memcpy(pixel.bytes, color, pixel.size);
        return true;
    }
    if (colorFormat == sdk::kFillFormatVuya8 && destFormat == sdk::kFillFormatVuyaFloat) {
        unsigned char code[4];
        std::memcpy(code, color, sizeof code);
        const float vuya[4] = {
            pixwright::NormalizeChroma(code[0]),
            pixwright::NormalizeChroma(code[1]),
            pixwright::NormalizeLuma(code[2]),
            pixwright::NormalizeAlpha(code[3]),
        };
        std::memcpy(pixel.bytes, vuya, sizeof vuya);
        pixel.size = sizeof vuya;
        return true;
    }
    return false;
}

// Fills one row with copies of the pixel, doubling the filled part each step
// so that the copies are few and wide.
void FillRow(unsigned char* row, std::size_t rowSize, const Pixel& pixel) {
    std::memcpy(row, pixel.bytes, pixel.size);
    std::size_t filled = pixel.size;
    while (filled < rowSize) {
        const std::size_t chunk = filled < rowSize - filled ? filled : rowSize - filled;
        std::memcpy(row + filled, row, chunk);
        filled += chunk;
    }
}

}  // namespace

extern "C" {

std::int32_t PW_FillWithColor(void* dest, std::int32_t rowBytes, std::int32_t width,
                              std::int32_t height, std::uint32_t destFormat, const void* color,
                              std::uint32_t colorFormat) {
    if (dest == nullptr || color == nullptr || width <= 0 || height <= 0) {
        return kPW_BadArgument;
    }
    Pixel pixel{};
    if (!ConvertColor(color, colorFormat, destFormat, pixel)) {
        return kPW_UnsupportedFormat;
    }
    const std::size_t rowSize = static_cast<std::size_t>(width) * pixel.size;
    auto* first = static_cast<unsigned char*>(dest);
    FillRow(first, rowSize, pixel);
    const std::ptrdiff_t stride = rowBytes;
    unsigned char* row = first;
    for (std::int32_t r = 1; r < height; ++r) {
        row += stride;
        std::memcpy(row, first, rowSize);
    }
    return kPW_Success;
}
}
