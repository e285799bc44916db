// Module frames (V, U, Y, A, bottom row first) as the 10-bit planar pictures
// the encoders take (Y, Cb, Cr, top row first), in the module's BT.601
// Y'CbCr or converted to BT.709.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "module/frame_buffer.h"
#include "pixwright/normalization.h"

namespace host {

// One plane of 10-bit samples in 16-bit words; stride in samples.
struct Plane10 {
    std::uint16_t* data;
    std::ptrdiff_t stride;
};

enum class ChromaSampling {
    k444,  // a chroma sample per pixel
    k422,  // one per pair of columns, co-sited with the even column
};

// The destination: luma is width x height; chroma the same, or (width + 1) / 2
// wide for 4:2:2. The caller owns the memory.
struct PlanarPicture10 {
    Plane10 y;
    Plane10 cb;  // U
    Plane10 cr;  // V
    ChromaSampling chroma;
};

// 8-bit video-range codes on the 10-bit scale: code x 4, exactly.
inline std::uint16_t TenBitFromCode(std::uint8_t code) {
    return static_cast<std::uint16_t>(code * 4);
}

// A value on the 8-bit code scale as a 10-bit code, rounded to nearest;
// beyond the 10-bit range (and NaN, as 0) clamped to 0 .. 1023. Inline and
// branch-free, so that the conversion's row loops vectorise.
inline std::uint16_t TenBitFromEightBitScale(double code) {
    // std::max(0.0, NaN) is 0.0.
    const double clamped = std::min(std::max(0.0, code * 4.0), 1023.0);
    return static_cast<std::uint16_t>(clamped + 0.5);  // half up, as lround for these
}

// Normalised floats (pixwright's mapping) back to 10-bit codes. Below-black
// and above-white stay as they are, within the 10-bit range.
inline std::uint16_t TenBitFromLuma(double y) {
    return TenBitFromEightBitScale(pixwright::LumaCode(y));
}
inline std::uint16_t TenBitFromChroma(double c) {
    return TenBitFromEightBitScale(pixwright::ChromaCode(c));
}

// Normalised Y'CbCr: Y' 0.0 black to 1.0 white, Cb and Cr -0.5 to 0.5.
struct YCbCr {
    double y;
    double cb;
    double cr;
};

// The same colour under the BT.709 matrix: through normalised R'G'B' (not
// clipped, so below-black and above-white steps stay as they are).
inline YCbCr Bt709FromBt601(const YCbCr& c) {
    const double r = c.y + 1.402 * c.cr;
    const double b = c.y + 1.772 * c.cb;
    const double g = (c.y - 0.299 * r - 0.114 * b) / 0.587;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return YCbCr{y, (b - y) / 1.8556, (r - y) / 1.5748};
}

enum class ColourMatrix {
    kBt601,  // the module's codes as they are (8-bit x 4, floats mapped back)
    kBt709,  // converted from BT.601 in floating point, rounded once
};

// The matrix a clip of this size is made in unless asked for another: BT.709
// for HD frames (1280 wide or more, or 720 high or more), BT.601 below.
inline ColourMatrix MatrixForSize(std::int32_t width, std::int32_t height) {
    return width >= 1280 || height >= 720 ? ColourMatrix::kBt709 : ColourMatrix::kBt601;
}

// Converts the whole frame, either pixel format; alpha is dropped. The
// picture must have the frame's size.
void ConvertToPlanes(const FrameBuffer& frame, const PlanarPicture10& picture,
                     ColourMatrix matrix = ColourMatrix::kBt601);

}  // namespace host
