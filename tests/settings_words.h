// A settings record for tests, built word by word as a host stores it.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/record_access.h"
#include "sdk/records.h"

// The record a case starts from: 48 kHz stereo, a steady 1 kHz tone at 0.25,
// EBU stereo identification; version 1 and the stereo layout kind are fixed.
struct Settings {
    float sampleRate = 48000.0f;
    std::int32_t channelCount = 2;
    std::int32_t toneMode = sdk::settings::kToneModeSteady;
    float frequency = 1000.0f;
    float amplitude = 0.25f;
    std::int32_t identificationFormat = sdk::settings::kIdentificationEbuStereo1k;

    void WriteTo(unsigned char* record) const {
        using namespace sdk::settings;
        sdk::WriteInt32(record, kVersion, kRecordVersion);
        sdk::WriteFloat(record, kSampleRate, sampleRate);
        sdk::WriteInt32(record, kChannelLayoutKind, kChannelLayoutStereo);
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
