// Palette bitmaps from module resources (the Windows bitmap-resource
// layout: an info header, the palette, the pixels) as PNG files.
#pragma once

#include <cstdint>
#include <vector>

#include "output/output_file.h"

namespace host {

// Writes an uncompressed 8-bit palette bitmap as an RGB PNG. UsageError (the
// input is bad) for a bitmap of another kind or one whose sizes disagree
// with its bytes; HostError if the picture cannot be made or written.
void WriteBitmapPng(const std::vector<std::uint8_t>& bitmap, OutputFile& out);

}  // namespace host
