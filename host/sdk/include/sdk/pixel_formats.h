// Pixel format codes of frames and fill format codes of the image library.
#pragma once

#include <cstdint>

namespace sdk {

// Four 8-bit components per pixel, in memory V, U, Y, A (bytes 76 75 79 78).
inline constexpr std::uint32_t kPixelFormatVuya8 = 0x78797576;
// Four 32-bit floats per pixel, in memory V, U, Y, A (bytes 56 55 78 37).
inline constexpr std::uint32_t kPixelFormatVuyaFloat = 0x37785556;

// The image library's names for the same two layouts.
inline constexpr std::uint32_t kFillFormatVuya8 = 2061;
inline constexpr std::uint32_t kFillFormatVuyaFloat = 2829;

inline constexpr std::int32_t kBytesPerPixelVuya8 = 4;
inline constexpr std::int32_t kBytesPerPixelVuyaFloat = 16;

// The clip's file-type code, 'TSTR' as a four-character constant.
inline constexpr std::uint32_t kFileTypeCode = 0x54535452;

}  // namespace sdk
