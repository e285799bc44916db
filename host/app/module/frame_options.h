// Frame sizes and formats as the user writes them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
};

inline constexpr std::int32_t kMaxFrameSide = 16384;
inline constexpr std::int64_t kMaxFrameBytes = std::int64_t{1} << 30;

// "WIDTHxHEIGHT", each side 1 to kMaxFrameSide; UsageError otherwise.
FrameSize ParseFrameSize(const std::string& text);

// "8bit" or "float" -> the pixel format code; UsageError otherwise.
std::uint32_t ParseFrameFormat(const std::string& text);
const char* FrameFormatName(std::uint32_t pixelFormat);

// UsageError if a frame of this size, format and stride (0: least) would
// exceed kMaxFrameBytes or the stride is below a row's pixels.
void CheckFrameBytes(FrameSize size, std::uint32_t pixelFormat, std::int64_t rowBytes);

}  // namespace host
