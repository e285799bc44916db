// A frame the host owns: the frame library's structure and pixel memory.
#pragma once

#include <cstdint>

#include "framewell/framewell.h"

namespace host {

class FrameBuffer {
  public:
    // rowBytes 0 gives the least stride. HostError if the frame library
    // refuses the frame or memory runs out.
    FrameBuffer(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                std::int32_t rowBytes = 0);
    FrameBuffer(FrameBuffer&& other) noexcept;
    FrameBuffer& operator=(FrameBuffer&&) = delete;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    ~FrameBuffer();

    FW_FrameHandle Handle() const { return mHandle; }
    std::int32_t Width() const { return FW_GetWidth(mHandle); }
    std::int32_t Height() const { return FW_GetHeight(mHandle); }
    std::int32_t RowBytes() const { return zeltGetRowbytes(mHandle); }
    std::uint32_t PixelFormat() const { return FW_GetPixelFormat(mHandle); }
    // Memory row r (0 is the bottom row of the picture).
    const unsigned char* Row(std::int32_t r) const;
    // The same row to draw into: the pixels are the host's, not this
    // handle's, as the module's frame request writes them through a const
    // frame.
    unsigned char* PixelRow(std::int32_t r) const;

  private:
    FW_FrameHandle mHandle;
};

}  // namespace host
