// Frames as pictures: V, U, Y, A to RGB, and PNG files.
#pragma once

#include <cstdint>

#include "module/frame_buffer.h"
#include "output/output_file.h"
#include "output/picture_format.h"
#include "pixwright/normalization.h"

namespace host {

// Picture row y (0 at the top), column x, of either frame format.
pixwright::NormalizedPixel ReadPixel(const FrameBuffer& frame, std::int32_t x, std::int32_t y);

// The frame as an RGB PNG, through pixwright's BT.601 conversion; HostError
// if cairo fails.
void WritePng(const FrameBuffer& frame, OutputFile& out);

// The frame as an RGB picture in format (an 8-bit PNG as WritePng writes
// it; 16-bit PNG, TIFF and DPX through FFmpeg's encoders), converted as
// WritePng converts it, each component rounded once to its depth. HostError
// if the encoder fails.
void WritePicture(const FrameBuffer& frame, const PictureFormat& format, OutputFile& out);

}  // namespace host
