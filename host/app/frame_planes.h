// Module frames (V, U, Y, A, bottom row first) as the 10-bit planar pictures
// the encoders take (Y, Cb, Cr, top row first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_buffer.h"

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
std::uint16_t TenBitFromCode(std::uint8_t code);
// Normalised floats (pixwright's mapping) back to 10-bit codes, rounded to
// nearest. Below-black and above-white stay as they are; values beyond the
// 10-bit range (and NaN, as 0) are clamped to 0 .. 1023.
std::uint16_t TenBitFromLuma(float y);
std::uint16_t TenBitFromChroma(float c);

// Converts the whole frame, either pixel format; alpha is dropped. The
// picture must have the frame's size.
void ConvertToPlanes(const FrameBuffer& frame, const PlanarPicture10& picture);

}  // namespace host
