// Byte offsets of every field the module reads or writes, record by record.
//
// Offsets are from the start of the record; all values little-endian. The
// module touches only the fields named here and leaves every other byte as
// the host supplied it. Each record's size constant is the least number of
// bytes the host must provide for the fields named.
#pragma once

#include <cstddef>

namespace sdk {

// Selector 0, first record. [host thread] Written by the module: four flags
// set to 1 (offset 40 is not touched).
namespace initialize_record {
inline constexpr std::size_t kFlag0 = 28;  // int32
inline constexpr std::size_t kFlag1 = 32;  // int32
inline constexpr std::size_t kFlag2 = 36;  // int32
inline constexpr std::size_t kFlag3 = 44;  // int32
inline constexpr std::size_t kSize = 48;
}  // namespace initialize_record

// Selector 14, second record. Written by the module.
namespace file_type_record {
inline constexpr std::size_t kFileType = 0;  // uint32, kFileTypeCode
inline constexpr std::size_t kText1 = 12;    // byte, 0: empty text
inline constexpr std::size_t kText2 = 268;   // byte, 0: empty text
inline constexpr std::size_t kText3 = 300;   // 256 bytes, cleared
inline constexpr std::size_t kText3Size = 256;
inline constexpr std::size_t kSize = 556;
}  // namespace file_type_record

// Selector 27, second record. Written by the module.
namespace pixel_format_record {
inline constexpr std::size_t kPixelFormat = 8;  // uint32, the preferred pixel format
inline constexpr std::size_t kSize = 12;
}  // namespace pixel_format_record

// Selector 5, second record. Read by the module, never written.
namespace frame_request {
inline constexpr std::size_t kWidth = 4;          // int32, pixels
inline constexpr std::size_t kHeight = 8;         // int32, rows
inline constexpr std::size_t kPixelFormat = 60;   // uint32
inline constexpr std::size_t kFrameHandle = 244;  // pointer to a pointer to a frame structure
inline constexpr std::size_t kSize = 252;
}  // namespace frame_request

// The frame library's frame structure, reached through a frame handle (a
// pointer to a pointer to it). Owned by the host; the module reads only the
// pixel address, and the row stride through zeltGetRowbytes.
namespace frame {
inline constexpr std::size_t kWidth = 0;         // int32
inline constexpr std::size_t kHeight = 4;        // int32
inline constexpr std::size_t kRowBytes = 8;      // int32, may exceed width x bytes per pixel
inline constexpr std::size_t kPixelFormat = 12;  // uint32
inline constexpr std::size_t kReserved = 16;     // 8 bytes, zero
inline constexpr std::size_t kPixels = 24;       // pointer to the first byte; rows bottom-up
inline constexpr std::size_t kSize = 32;
}  // namespace frame

// Selector 37, second record: packed, fields at odd offsets.
namespace clip_description {
inline constexpr std::size_t kConstant0 = 0;       // 2 bytes written 01 01
inline constexpr std::size_t kConstant12 = 12;     // uint16 written 24
inline constexpr std::size_t kConstant22 = 22;     // byte written 5
inline constexpr std::size_t kConstant31 = 31;     // 2 bytes written 01 02
inline constexpr std::size_t kChannelCount = 174;  // int32 written
inline constexpr std::size_t kSampleRate = 178;    // float: host rate in, clip rate out
inline constexpr std::size_t kConstant182 = 182;   // int32 written 6
inline constexpr std::size_t kDuration = 186;      // int64 written, samples
inline constexpr std::size_t kPrivateData = 198;   // pointer written: the clip's settings record
inline constexpr std::size_t kStoredSettings =
    206;  // pointer read: 32 bytes to start from, or null
inline constexpr std::size_t kSize = 214;
}  // namespace clip_description

// Selector 25, second record: packed. Read by the module.
namespace audio_request {
inline constexpr std::size_t kStartSample = 0;      // int64
inline constexpr std::size_t kSampleCount = 8;      // uint32
inline constexpr std::size_t kBuffers = 12;         // pointer to an array of float pointers
inline constexpr std::size_t kSettingsSecond = 20;  // pointer, used when kSettingsFirst is null
inline constexpr std::size_t kSettingsFirst = 28;   // pointer
inline constexpr std::size_t kSize = 36;
}  // namespace audio_request

// Selector 49, second record. Read by the module.
namespace peak_request {
inline constexpr std::size_t kSettingsSecond = 0;  // pointer, used when kSettingsFirst is null
inline constexpr std::size_t kSettingsFirst = 8;   // pointer
inline constexpr std::size_t kStartSample = 16;    // int64
inline constexpr std::size_t kPeakRate = 24;       // float, positions per second
inline constexpr std::size_t kPositionCount = 28;  // int32
inline constexpr std::size_t kMaxBuffers = 32;     // pointer to an array of float pointers
inline constexpr std::size_t kMinBuffers = 40;     // pointer to an array of float pointers
inline constexpr std::size_t kSize = 48;
}  // namespace peak_request

// Selector 38, second record: packed.
namespace settings_request {
inline constexpr std::size_t kStorage = 0;          // pointer to 32 bytes, or null
inline constexpr std::size_t kStorageSize = 8;      // uint32, written 32 when kStorage is null
inline constexpr std::size_t kUseDefaults = 12;     // byte, non-zero: reset to defaults
inline constexpr std::size_t kHostSampleRate = 61;  // float
inline constexpr std::size_t kSize = 65;
}  // namespace settings_request

// The settings record: eight 32-bit words, stored by the host byte for byte.
namespace settings {
inline constexpr std::size_t kVersion = 0;                // int32
inline constexpr std::size_t kSampleRate = 4;             // float, Hz
inline constexpr std::size_t kChannelLayoutKind = 8;      // int32: 1 mono/other, 2 stereo, 3 5.1
inline constexpr std::size_t kChannelCount = 12;          // int32
inline constexpr std::size_t kToneMode = 16;              // int32: 0 steady tone, 1 identification
inline constexpr std::size_t kFrequency = 20;             // float, Hz
inline constexpr std::size_t kAmplitude = 24;             // float, linear
inline constexpr std::size_t kIdentificationFormat = 28;  // int32, 0..3
inline constexpr std::size_t kSize = 32;
}  // namespace settings

}  // namespace sdk
