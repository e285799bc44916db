// The clip's settings: eight 32-bit words that the host stores byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/records.h"

namespace testora {

// Field order, widths and encodings are fixed by what hosts have stored; see
// sdk/records.h (namespace settings) for the offsets. No word is validated on
// any copy: values outside the usual ranges are kept as they are.
struct SettingsRecord {
    std::int32_t version;
    float sampleRate;
    std::int32_t channelLayoutKind;
    std::int32_t channelCount;
    std::int32_t toneMode;
    float frequency;
    float amplitude;
    std::int32_t identificationFormat;
};
static_assert(sizeof(SettingsRecord) == sdk::settings::kSize);
static_assert(offsetof(SettingsRecord, version) == sdk::settings::kVersion);
static_assert(offsetof(SettingsRecord, sampleRate) == sdk::settings::kSampleRate);
static_assert(offsetof(SettingsRecord, channelLayoutKind) == sdk::settings::kChannelLayoutKind);
static_assert(offsetof(SettingsRecord, channelCount) == sdk::settings::kChannelCount);
static_assert(offsetof(SettingsRecord, toneMode) == sdk::settings::kToneMode);
static_assert(offsetof(SettingsRecord, frequency) == sdk::settings::kFrequency);
static_assert(offsetof(SettingsRecord, amplitude) == sdk::settings::kAmplitude);
static_assert(offsetof(SettingsRecord, identificationFormat) ==
              sdk::settings::kIdentificationFormat);

inline constexpr std::int32_t kToneModeSteady = 0;
inline constexpr std::int32_t kToneModeIdentification = 1;

inline constexpr std::int32_t kChannelLayoutMono = 1;  // mono, or any count but 2 and 6
inline constexpr std::int32_t kChannelLayoutStereo = 2;
inline constexpr std::int32_t kChannelLayoutSurround = 3;  // six channels, 5.1

inline constexpr std::int32_t kIdentificationEbuStereo1k = 0;
inline constexpr std::int32_t kIdentificationEbuStereo400 = 1;
inline constexpr std::int32_t kIdentificationEbuMultichannel = 2;
inline constexpr std::int32_t kIdentificationBlits = 3;

// The defaults, all eight words in one step: version 1, 48 kHz, stereo, a
// steady 1 kHz tone at amplitude 0.25 (-12 dBFS), EBU stereo identification.
constexpr SettingsRecord DefaultSettingsRecord() {
    return SettingsRecord{
        .version = 1,
        .sampleRate = 48000.0f,
        .channelLayoutKind = kChannelLayoutStereo,
        .channelCount = 2,
        .toneMode = kToneModeSteady,
        .frequency = 1000.0f,
        .amplitude = 0.25f,
        .identificationFormat = kIdentificationEbuStereo1k,
    };
}

// 1 -> mono, 2 -> stereo, 6 -> 5.1; any other count -> mono.
constexpr std::int32_t DeriveChannelLayoutKind(std::int32_t channelCount) {
    switch (channelCount) {
        case 2:
            return kChannelLayoutStereo;
        case 6:
            return kChannelLayoutSurround;
        default:
            return kChannelLayoutMono;
    }
}

// All 32 bytes at once, through the field offsets.
SettingsRecord ReadSettingsRecord(const void* bytes);
void WriteSettingsRecord(void* bytes, const SettingsRecord& record);

// The clip's private record: 32 bytes from the global allocator, handed to
// the host by the clip description and freed by selector 9, never elsewhere.
void* NewPrivateSettingsRecord(const SettingsRecord& record);
void DeletePrivateSettingsRecord(void* bytes);

}  // namespace testora
