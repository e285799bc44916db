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

#include "audio/audio_request.h"
#include "audio/sine_runs.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace {

using hostkit::Settings;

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

void AddTo(boost::crc_32_type& crc, const hostkit::ChannelBuffers& buffers) {
    for (std::int32_t c = 0; c < buffers.Channels(); ++c) {
        crc.process_bytes(buffers[c].data(), buffers[c].size_bytes());
    }
}

std::uint32_t SamplesChecksum(const Settings& settings) {
    const auto record = settings.Bytes();
    const hostkit::ChannelBuffers channels(settings.channelCount, kSampleRate);
    boost::crc_32_type crc;
    for (std::int64_t second = 0; second < kSeconds; ++second) {
        auto request = hostkit::AudioRequest{.startSample = second * kSampleRate,
                                             .sampleCount = kSampleRate,
                                             .buffers = channels.Pointers(),
                                             .settingsFirst = record.data()}
                           .Bytes();
        EXPECT_EQ(testora::HandleAudioRequest(nullptr, nullptr, request.data()),
                  sdk::kResultSuccess);
        AddTo(crc, channels);
    }
    EXPECT_TRUE(channels.GuardsIntact() && channels.GuardUntouched());
    return crc.checksum();
}

std::uint32_t PeaksChecksum(const Settings& settings) {
    const auto record = settings.Bytes();
    const auto positions = static_cast<std::int32_t>(kPeakRate * kSeconds);
    const hostkit::ChannelBuffers maxima(settings.channelCount, positions);
    const hostkit::ChannelBuffers minima(settings.channelCount, positions);
    auto request = hostkit::PeakRequest{.settingsFirst = record.data(),
                                        .peakRate = kPeakRate,
                                        .positionCount = positions,
                                        .maxBuffers = maxima.Pointers(),
                                        .minBuffers = minima.Pointers()}
                       .Bytes();
    EXPECT_EQ(testora::HandlePeakRequest(nullptr, nullptr, request.data()), sdk::kResultSuccess);
    boost::crc_32_type crc;
    AddTo(crc, maxima);
    AddTo(crc, minima);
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
