// Golden signals: one row per generator, the CRC-32 of its first 20 seconds
// at 48 kHz, and of its peaks over the same 20 seconds. A change to a level,
// a frequency, a slot's length or a channel's place fails the row; when a
// change is meant, the failure prints the checksum to put in its place.
//
// The samples are asked for one second per request and checksummed as
// written (float bits, request by request, channel by channel). The sines
// come from one of two inner loops (sine_runs.h), whose floats may differ in
// the last place, so each row holds a checksum for each: the one this
// processor runs is checked. Peaks are envelopes or amplitudes, the same on
// both.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_request.h"
#include "audio/sine_runs.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "settings_words.h"

namespace {

using namespace sdk::settings;

constexpr std::int64_t kSampleRate = 48000;
constexpr std::int64_t kSeconds = 20;
constexpr float kPeakRate = 1000.0f;

struct GoldenSignal {
    const char* name;
    Settings settings;
    std::uint32_t wide;      // samples, from the wide inner loop
    std::uint32_t portable;  // samples, from the portable one
    std::uint32_t peaks;
};

// clang-format off
const GoldenSignal kGoldenSignals[] = {
    {"steady 1 kHz at 0.25", {}, 0x153DA778, 0x153DA778, 0xC5D76152},
    {"EBU stereo, 1 kHz", {.toneMode = kToneModeIdentification,
                           .identificationFormat = kIdentificationEbuStereo1k},
     0xC2F46AB6, 0xC2F46AB6, 0x17B075B1},
    {"EBU stereo, 400 Hz", {.toneMode = kToneModeIdentification,
                            .identificationFormat = kIdentificationEbuStereo400},
     0xEA2F48A3, 0xEA2F48A3, 0x17B075B1},
    {"EBU multichannel", {.channelCount = kSurroundChannelCount,
                          .toneMode = kToneModeIdentification,
                          .identificationFormat = kIdentificationEbuMultichannel},
     0x2B4146E9, 0x2B4146E9, 0x84F1E999},
    {"BLITS", {.channelCount = kSurroundChannelCount,
               .toneMode = kToneModeIdentification,
               .identificationFormat = kIdentificationBlits},
     0xD3B86569, 0xD3B86569, 0xAF0F8D31},
};
// clang-format on

class Channels {
  public:
    Channels(std::int32_t count, std::size_t samples)
        : mData(static_cast<std::size_t>(count), std::vector<float>(samples)) {
        for (auto& channel : mData) {
            mPointers.push_back(channel.data());
        }
    }
    float* const* Pointers() const { return mPointers.data(); }
    void AddTo(boost::crc_32_type& crc) const {
        for (const auto& channel : mData) {
            crc.process_bytes(channel.data(), channel.size() * sizeof(float));
        }
    }

  private:
    std::vector<std::vector<float>> mData;
    std::vector<float*> mPointers;
};

std::uint32_t SamplesChecksum(const Settings& settings) {
    const auto record = settings.Bytes();
    const Channels channels(settings.channelCount, kSampleRate);
    boost::crc_32_type crc;
    for (std::int64_t second = 0; second < kSeconds; ++second) {
        unsigned char request[sdk::audio_request::kSize] = {};
        sdk::WriteInt64(request, sdk::audio_request::kStartSample, second * kSampleRate);
        sdk::WriteUInt32(request, sdk::audio_request::kSampleCount, kSampleRate);
        sdk::WritePointer(request, sdk::audio_request::kBuffers, channels.Pointers());
        sdk::WritePointer(request, sdk::audio_request::kSettingsFirst, record.data());
        EXPECT_EQ(testora::HandleAudioRequest(nullptr, nullptr, request), sdk::kResultSuccess);
        channels.AddTo(crc);
    }
    return crc.checksum();
}

std::uint32_t PeaksChecksum(const Settings& settings) {
    const auto record = settings.Bytes();
    const auto positions = static_cast<std::int32_t>(kPeakRate * kSeconds);
    const Channels maxima(settings.channelCount, positions);
    const Channels minima(settings.channelCount, positions);
    unsigned char request[sdk::peak_request::kSize] = {};
    sdk::WritePointer(request, sdk::peak_request::kSettingsFirst, record.data());
    sdk::WriteFloat(request, sdk::peak_request::kPeakRate, kPeakRate);
    sdk::WriteInt32(request, sdk::peak_request::kPositionCount, positions);
    sdk::WritePointer(request, sdk::peak_request::kMaxBuffers, maxima.Pointers());
    sdk::WritePointer(request, sdk::peak_request::kMinBuffers, minima.Pointers());
    EXPECT_EQ(testora::HandlePeakRequest(nullptr, nullptr, request), sdk::kResultSuccess);
    boost::crc_32_type crc;
    maxima.AddTo(crc);
    minima.AddTo(crc);
    return crc.checksum();
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST(GoldenAudioTest, EachGeneratorHasItsChecksums) {
    const bool wide = testora::HasWideSine();
    for (const GoldenSignal& row : kGoldenSignals) {
        const std::uint32_t samples = SamplesChecksum(row.settings);
        EXPECT_EQ(Hex(samples), Hex(wide ? row.wide : row.portable))
            << row.name << ": samples on the " << (wide ? "wide" : "portable") << " loop";
        EXPECT_EQ(Hex(PeaksChecksum(row.settings)), Hex(row.peaks)) << row.name << ": peaks";
    }
}

}  // namespace
