// Frames as pictures: V, U, Y, A to RGB, and PNG files.
#pragma once

#include <array>
#include <cstdint>

#include "atomic_file.h"
#include "frame_buffer.h"

namespace host {

// A pixel of either frame format as normalised floats: Y 0.0 black, 1.0
// white; U and V 0.0 neutral.
struct NormalizedPixel {
    float v;
    float u;
    float y;
    float a;
};

// Picture row y (0 at the top), column x.
NormalizedPixel ReadPixel(const FrameBuffer& frame, std::int32_t x, std::int32_t y);

// BT.601 matrix, clipped to 0..255 (below-black and above-white are lost).
std::array<std::uint8_t, 3> ToRgb(const NormalizedPixel& pixel);

// The frame as an RGB PNG; HostError if cairo fails.
void WritePng(const FrameBuffer& frame, AtomicFile& out);

}  // namespace host
