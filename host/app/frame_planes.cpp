#include "frame_planes.h"

#include <cmath>
#include <cstring>

#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"

namespace host {
namespace {

constexpr double kTenBitScale = 4.0;  // 10-bit codes are 8-bit codes x 4
constexpr double kTenBitMax = 1023.0;

std::uint16_t TenBitFromEightBitScale(double code) {
    const double scaled = code * kTenBitScale;
    if (!(scaled > 0.0)) {
        return 0;
    }
    if (scaled >= kTenBitMax) {
        return static_cast<std::uint16_t>(kTenBitMax);
    }
    return static_cast<std::uint16_t>(std::lround(scaled));
}

// One row's samples of each component, V, U, Y order as in the frame.
template <typename Pixel>
void ConvertRows(const FrameBuffer& frame, const PlanarPicture10& picture, Pixel readPixel) {
    const std::int32_t width = frame.Width();
    const std::int32_t height = frame.Height();
    const std::int32_t chromaStep = picture.chroma == ChromaSampling::k422 ? 2 : 1;
    for (std::int32_t y = 0; y < height; ++y) {
        // Picture row y is memory row height - 1 - y.
        const unsigned char* row = frame.Row(height - 1 - y);
        std::uint16_t* luma = picture.y.data + picture.y.stride * y;
        std::uint16_t* cb = picture.cb.data + picture.cb.stride * y;
        std::uint16_t* cr = picture.cr.data + picture.cr.stride * y;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint16_t v;
            std::uint16_t u;
            readPixel(row, x, v, u, luma[x]);
            if (x % chromaStep == 0) {
                cb[x / chromaStep] = u;
                cr[x / chromaStep] = v;
            }
        }
    }
}

}  // namespace

std::uint16_t TenBitFromCode(std::uint8_t code) {
    return static_cast<std::uint16_t>(code * 4);
}

std::uint16_t TenBitFromLuma(float y) {
    return TenBitFromEightBitScale(pixwright::LumaCode(y));
}

std::uint16_t TenBitFromChroma(float c) {
    return TenBitFromEightBitScale(pixwright::ChromaCode(c));
}

void ConvertToPlanes(const FrameBuffer& frame, const PlanarPicture10& picture) {
    if (frame.PixelFormat() == sdk::kPixelFormatVuyaFloat) {
        ConvertRows(frame, picture,
                    [](const unsigned char* row, std::int32_t x, std::uint16_t& v, std::uint16_t& u,
                       std::uint16_t& y) {
                        float vuya[4];
                        std::memcpy(vuya, row + std::ptrdiff_t{sdk::kBytesPerPixelVuyaFloat} * x,
                                    sizeof vuya);
                        v = TenBitFromChroma(vuya[0]);
                        u = TenBitFromChroma(vuya[1]);
                        y = TenBitFromLuma(vuya[2]);
                    });
        return;
    }
    ConvertRows(frame, picture,
                [](const unsigned char* row, std::int32_t x, std::uint16_t& v, std::uint16_t& u,
                   std::uint16_t& y) {
                    const unsigned char* code = row + std::ptrdiff_t{sdk::kBytesPerPixelVuya8} * x;
                    v = TenBitFromCode(code[0]);
                    u = TenBitFromCode(code[1]);
                    y = TenBitFromCode(code[2]);
                });
}

}  // namespace host
