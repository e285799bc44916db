// Frames as pictures: V, U, Y, A to RGB, and PNG files.
#pragma once

#include <cstdint>

#include "module/frame_buffer.h"
#include "output/output_file.h"
#include "pixwright/normalization.h"

namespace host {

// Picture row y (0 at the top), column x, of either frame format.
pixwright::NormalizedPixel ReadPixel(const FrameBuffer& frame, std::int32_t x, std::int32_t y);

// The frame as an RGB PNG, through pixwright's BT.601 conversion; HostError
// if cairo fails.
void WritePng(const FrameBuffer& frame, OutputFile& out);

}  // namespace host
