// The clip's settings: eight 32-bit words that the host stores byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/records.h"

namespace testora {

// Field order, widths and encodings are fixed by what hosts have stored; see
// sdk/records.h (namespace settings) for the offsets and values. No word is validated on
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

// The defaults, all eight words in one step (sdk::settings::kDefault*).
constexpr SettingsRecord DefaultSettingsRecord() {
    using namespace sdk::settings;
    return SettingsRecord{
        .version = kRecordVersion,
        .sampleRate = kDefaultSampleRate,
        .channelLayoutKind = DeriveChannelLayoutKind(kDefaultChannelCount),
        .channelCount = kDefaultChannelCount,
        .toneMode = kDefaultToneMode,
        .frequency = kDefaultFrequency,
        .amplitude = kDefaultAmplitude,
        .identificationFormat = kDefaultIdentificationFormat,
    };
}

// All 32 bytes at once, through the field offsets.
SettingsRecord ReadSettingsRecord(const void* bytes);
void WriteSettingsRecord(void* bytes, const SettingsRecord& record);

// The clip's private record: 32 bytes from the global allocator, handed to
// the host by the clip description and freed by selector 9, never elsewhere.
void* NewPrivateSettingsRecord(const SettingsRecord& record);
void DeletePrivateSettingsRecord(void* bytes);

}  // namespace testora
