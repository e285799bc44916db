// Byte offsets of every field the module reads or writes, record by record.
//
// Offsets are from the start of the record; all values little-endian. The
// module touches only the fields named here and leaves every other byte as
// the host supplied it. Each record's size constant is the least number of
// bytes the host must provide for the fields named.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sdk {

// Selector 0, first record. [host thread] Written by the module.
namespace initialize_record {
// The host's flags that the module turns on, each an int32 written kFlagOn;
// what each enables is the host's. Offset 40, among them, is not touched.
inline constexpr std::size_t kFlagsTurnedOn[] = {28, 32, 36, 44};
inline constexpr std::int32_t kFlagOn = 1;
inline constexpr std::size_t kSize = 48;
}  // namespace initialize_record

// Selector 14, second record. Written by the module.
namespace file_type_record {
inline constexpr std::size_t kFileType = 0;  // uint32, kFileTypeCode
// Texts the module leaves empty: two by a zero first character, a third
// cleared whole.
inline constexpr std::size_t kEmptiedTextStarts[] = {12, 268};  // a byte each, written 0
inline constexpr std::size_t kClearedText = 300;                // kClearedTextSize bytes, all 0
inline constexpr std::size_t kClearedTextSize = 256;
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
inline constexpr std::size_t kChannelCount = 174;  // int32 written
inline constexpr std::size_t kSampleRate = 178;    // float: host rate in, clip rate out
inline constexpr std::size_t kDuration = 186;      // int64 written, samples: kDurationSeconds
inline constexpr std::size_t kPrivateData = 198;   // pointer written: the clip's settings record
inline constexpr std::size_t kStoredSettings =
    206;  // pointer read: 32 bytes to start from, or null
inline constexpr std::size_t kSize = 214;

// The audio described: five seconds at the clip's rate, the product taken in
// single precision and truncated.
inline constexpr float kDurationSeconds = 5.0f;

// Answers written in every description, whatever the settings, in this
// order; what they mean is the host record's. Each is the low width bytes of
// value, little-endian.
struct FixedAnswer {
    std::size_t offset;
    std::size_t width;
    std::uint32_t value;
};
inline constexpr FixedAnswer kFixedAnswers[] = {
    {31, 2, 0x0201},  // bytes 01 02
    {0, 2, 0x0101},   // bytes 01 01
    {22, 1, 5},      {12, 2, 24}, {182, 4, 6},
};
static_assert([] {
    for (const FixedAnswer& answer : kFixedAnswers) {
        if ((answer.width != 1 && answer.width != 2 && answer.width != 4) ||
            answer.offset + answer.width > kSize) {
            return false;
        }
    }
    return true;
}());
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
inline constexpr std::size_t kChannelLayoutKind = 8;      // int32, kChannelLayout*
inline constexpr std::size_t kChannelCount = 12;          // int32
inline constexpr std::size_t kToneMode = 16;              // int32, kToneMode*
inline constexpr std::size_t kFrequency = 20;             // float, Hz
inline constexpr std::size_t kAmplitude = 24;             // float, linear
inline constexpr std::size_t kIdentificationFormat = 28;  // int32, kIdentification*
inline constexpr std::size_t kSize = 32;

// What the words hold. Values outside these are stored and copied unchanged.
inline constexpr std::int32_t kRecordVersion = 1;  // written, never read

// Any mode but kToneModeIdentification plays the steady tone.
inline constexpr std::int32_t kToneModeSteady = 0;
inline constexpr std::int32_t kToneModeIdentification = 1;

inline constexpr std::int32_t kChannelLayoutMono = 1;  // mono, or any count but 2 and 6
inline constexpr std::int32_t kChannelLayoutStereo = 2;
inline constexpr std::int32_t kChannelLayoutSurround = 3;  // six channels, 5.1

inline constexpr std::int32_t kStereoChannelCount = 2;
inline constexpr std::int32_t kSurroundChannelCount = 6;

inline constexpr std::int32_t kIdentificationEbuStereo1k = 0;      // "EBU Stereo (1000 Hz)"
inline constexpr std::int32_t kIdentificationEbuStereo400 = 1;     // "EBU Stereo (400 Hz)"
inline constexpr std::int32_t kIdentificationEbuMultichannel = 2;  // "EBU Multichannel (5.1)"
inline constexpr std::int32_t kIdentificationBlits = 3;            // "BLITS (5.1)"
inline constexpr std::int32_t kIdentificationFormatCount = 4;
// Every identification signal plays its tones at this linear amplitude
// (-18.06 dBFS); BLITS's last section at half of it.
inline constexpr float kIdentificationLevel = 0.125f;

// The defaults of a fresh record: version 1, 48 kHz, stereo, a steady 1 kHz
// tone at amplitude 0.25 (-12.04 dBFS), EBU stereo 1 kHz identification.
inline constexpr float kDefaultSampleRate = 48000.0f;
inline constexpr std::int32_t kDefaultChannelCount = kStereoChannelCount;
inline constexpr std::int32_t kDefaultToneMode = kToneModeSteady;
inline constexpr float kDefaultFrequency = 1000.0f;
inline constexpr float kDefaultAmplitude = 0.25f;
inline constexpr std::int32_t kDefaultIdentificationFormat = kIdentificationEbuStereo1k;

// The layout kind a channel count stands for: 2 stereo, 6 5.1, any other
// count mono.
constexpr std::int32_t DeriveChannelLayoutKind(std::int32_t channelCount) {
    switch (channelCount) {
        case kStereoChannelCount:
            return kChannelLayoutStereo;
        case kSurroundChannelCount:
            return kChannelLayoutSurround;
        default:
            return kChannelLayoutMono;
    }
}
}  // namespace settings

// The 32 bytes of a settings record as a host stores them.
using SettingsBytes = std::array<unsigned char, settings::kSize>;

}  // namespace sdk
