// The host's frame library.
//
// A frame is a 32-byte structure (fields in sdk/records.h, namespace frame)
// reached through a frame handle: a pointer to a pointer to the structure.
// Pixel memory is aligned to 64 bytes and laid out bottom-up: the first row
// in memory is the bottom row of the picture.
#pragma once

#include <cstdint>

extern "C" {

typedef void** FW_FrameHandle;

// [any thread] The row stride of the frame in bytes, or 0 for a null handle.
std::int32_t zeltGetRowbytes(FW_FrameHandle frame);

// [any thread] Creates a frame of width x height pixels of the pixel format
// (sdk/pixel_formats.h). rowBytes 0 asks for the least stride, width x bytes
// per pixel; a larger value pads every row. Pixel memory starts zeroed.
// Returns null for a non-positive size, an unknown format, a stride below the
// least, sizes that do not fit the structure's fields, or failed allocation.
// The caller owns the frame and frees it with FW_DisposeFrame.
FW_FrameHandle FW_CreateFrame(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                              std::int32_t rowBytes);

// Frees a frame made by FW_CreateFrame; null is allowed.
void FW_DisposeFrame(FW_FrameHandle frame);

// The address of the first byte of pixel memory, or null for a null handle.
void* FW_GetPixels(FW_FrameHandle frame);
std::int32_t FW_GetWidth(FW_FrameHandle frame);
std::int32_t FW_GetHeight(FW_FrameHandle frame);
std::uint32_t FW_GetPixelFormat(FW_FrameHandle frame);

// Bytes per pixel of a frame pixel format, or 0 for a format frames cannot have.
std::int32_t FW_BytesPerPixel(std::uint32_t pixelFormat);
}
