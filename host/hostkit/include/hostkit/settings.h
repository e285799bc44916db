// A settings record built word by word, as a host stores it.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/record_access.h"
#include "sdk/records.h"

namespace hostkit {

// The words of a settings record, each named; the defaults are a fresh
// record's: 48 kHz stereo, a steady 1 kHz tone at 0.25, EBU stereo 1 kHz
// identification. The version is always kRecordVersion.
struct Settings {
    float sampleRate = sdk::settings::kDefaultSampleRate;
    std::int32_t channelLayoutKind = sdk::settings::kChannelLayoutStereo;
    std::int32_t channelCount = sdk::settings::kDefaultChannelCount;
    std::int32_t toneMode = sdk::settings::kDefaultToneMode;
    float frequency = sdk::settings::kDefaultFrequency;
    float amplitude = sdk::settings::kDefaultAmplitude;
    std::int32_t identificationFormat = sdk::settings::kDefaultIdentificationFormat;

    // Writes all 32 bytes of record.
    void WriteTo(unsigned char* record) const {
        using namespace sdk::settings;
        sdk::WriteInt32(record, kVersion, kRecordVersion);
        sdk::WriteFloat(record, kSampleRate, sampleRate);
        sdk::WriteInt32(record, kChannelLayoutKind, channelLayoutKind);
        sdk::WriteInt32(record, kChannelCount, channelCount);
        sdk::WriteInt32(record, kToneMode, toneMode);
        sdk::WriteFloat(record, kFrequency, frequency);
        sdk::WriteFloat(record, kAmplitude, amplitude);
        sdk::WriteInt32(record, kIdentificationFormat, identificationFormat);
    }

    std::vector<unsigned char> Bytes() const {
        std::vector<unsigned char> bytes(sdk::settings::kSize);
        WriteTo(bytes.data());
        return bytes;
    }
};

}  // namespace hostkit
