/*
 * Owns one frame of the frame library: the constructor creates it or throws, a move hands the
 * handle over, and the destructor disposes of it, while the row accessors reach its pixels.
 */
#include "module/frame_buffer.h"

#include <cstddef>
#include <string>
#include <utility>

#include "host_error.h"

namespace host {

FrameBuffer::FrameBuffer(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                         std::int32_t rowBytes)
    : mHandle(FW_CreateFrame(width, height, pixelFormat, rowBytes)) {
    if (mHandle == nullptr) {
        throw HostError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                        " frame (out of memory or an unsupported layout)");
    }
}

// The source is left with a null handle, so the frame has one owner and is not disposed of twice.
FrameBuffer::FrameBuffer(FrameBuffer&& other) noexcept
    : mHandle(std::exchange(other.mHandle, nullptr)) {}

FrameBuffer::~FrameBuffer() {
    FW_DisposeFrame(mHandle);
}

// The stride is widened before the multiplication, so the offset is not computed in 32 bits.
const unsigned char* FrameBuffer::Row(std::int32_t r) const {
    return static_cast<const unsigned char*>(FW_GetPixels(mHandle)) +
           static_cast<std::ptrdiff_t>(RowBytes()) * r;
}

unsigned char* FrameBuffer::PixelRow(std::int32_t r) const {
    return static_cast<unsigned char*>(FW_GetPixels(mHandle)) +
           static_cast<std::ptrdiff_t>(RowBytes()) * r;
}

}  // namespace host
