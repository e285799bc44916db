// The host's image library.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr std::int32_t kPW_Success = 0;
inline constexpr std::int32_t kPW_BadArgument = -1;
inline constexpr std::int32_t kPW_UnsupportedFormat = -2;

// [any thread] Sets every pixel of a rectangle to one colour.
//
// dest is the first byte of the rectangle's first row in memory; each next
// row lies rowBytes further on. width and height are in pixels and rows.
// destFormat and colorFormat are fill formats (sdk/pixel_formats.h): 2061,
// four bytes V, U, Y, A, or 2829, four floats V, U, Y, A. A 2061 colour is
// converted to 2829 by the mapping of pixwright/normalization.h; 2829 cannot
// be converted to 2061. Returns kPW_Success, kPW_BadArgument for a null
// pointer or a non-positive size, or kPW_UnsupportedFormat; on failure
// nothing is written.
std::int32_t PW_FillWithColor(void* dest, std::int32_t rowBytes, std::int32_t width,
                              std::int32_t height, std::uint32_t destFormat, const void* color,
                              std::uint32_t colorFormat);
}
