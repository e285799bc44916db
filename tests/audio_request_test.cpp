// Selectors 25 and 49 through the loaded module, records laid out byte by
// byte as a host lays them out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "loaded_module.h"
#include "record_pattern.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

using hostkit::ChannelBuffers;
using hostkit::Settings;

using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Bits tell 0.0f from -0.0f, which compare equal as floats, and let a NaN match an identical NaN,
// which float comparison never does.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Both helpers build a fresh request record, send it through the loaded module and hand back the
// module's result code, so a test states only the arguments that matter to it. The samples come
// back through the caller's buffers, not through the record.
class AudioRequestTest : public ::testing::Test {
  protected:
    // Selector 25 with the settings at the first-choice place (or the
    // second), the rest of the record a pattern.
    std::int32_t Audio(const std::vector<unsigned char>* settings, std::int64_t startSample,
                       std::uint32_t count, float* const* buffers, bool secondChoice = false) {
        // Eight bytes more than the record needs, filled with the pattern, so that the comparison
        // after the call also notices a write just past the record's end.
        mRequest = PatternRecord(sdk::audio_request::kSize + 8);
        // With no settings both pointers in the record are null, whatever secondChoice says.
        const void* pointer = settings != nullptr ? settings->data() : nullptr;
        // Only one of the two places holds the settings. With secondChoice the first is null, so
        // the module has to go on to the second to find them.
        hostkit::AudioRequest{.startSample = startSample,
                              .sampleCount = count,
                              .buffers = buffers,
                              .settingsFirst = secondChoice ? nullptr : pointer,
                              .settingsSecond = secondChoice ? pointer : nullptr}
            .WriteTo(mRequest.data());
        // Copied after the fields are written, so the comparison covers the fields as well as the
        // pattern around them.
        const auto before = mRequest;
        const std::int32_t result = mModule(sdk::kSelectorAudioRequest, nullptr, mRequest.data());
        // EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in a
        // function that returns a value.
        EXPECT_EQ(mRequest, before) << "the request record is only read";
        return result;
    }

    // Same scheme as Audio for selector 49. The start sample counts at the clip's rate while the
    // positions are spaced by peakRate, and maxima and minima go to two separate sets of buffers.
    std::int32_t Peaks(const std::vector<unsigned char>* settings, std::int64_t startSample,
                       float peakRate, std::int32_t count, float* const* maxBuffers,
                       float* const* minBuffers, bool secondChoice = false) {
        mRequest = PatternRecord(sdk::peak_request::kSize + 8);
        const void* pointer = settings != nullptr ? settings->data() : nullptr;
        hostkit::PeakRequest{.settingsFirst = secondChoice ? nullptr : pointer,
                             .settingsSecond = secondChoice ? pointer : nullptr,
                             .startSample = startSample,
                             .peakRate = peakRate,
                             .positionCount = count,
                             .maxBuffers = maxBuffers,
                             .minBuffers = minBuffers}
            .WriteTo(mRequest.data());
        // The snapshot has to come before the call, since the module is handed mRequest itself and
        // not a copy.
        const auto before = mRequest;
        const std::int32_t result = mModule(sdk::kSelectorPeakRequest, nullptr, mRequest.data());
        EXPECT_EQ(mRequest, before) << "the request record is only read";
        return result;
    }

    LoadedModule mModule;
    std::vector<unsigned char> mRequest;
};

TEST_F(AudioRequestTest, SteadyToneOnBothChannelsAndSplitAnywhere) {
    // The default tone completes one cycle in 48 samples, so sample 12 is its crest at 0.25 and
    // sample 36 its trough at -0.25.
    const auto settings = Settings{}.Bytes();
    ChannelBuffers whole(2, 48);
    ASSERT_EQ(Audio(&settings, 0, 48, whole.Pointers()), sdk::kResultSuccess);
    EXPECT_EQ(whole.Samples(0), whole.Samples(1));
    EXPECT_EQ(whole[0][12], 0.25f);
    EXPECT_EQ(whole[0][36], -0.25f);
    EXPECT_TRUE(whole.GuardUntouched());

    ChannelBuffers first(2, 24);
    ChannelBuffers second(2, 24);
    ASSERT_EQ(Audio(&settings, 0, 24, first.Pointers()), sdk::kResultSuccess);
    ASSERT_EQ(Audio(&settings, 24, 24, second.Pointers()), sdk::kResultSuccess);
    for (int i = 0; i < 24; ++i) {
        // Both requests start at sample 0, so the first half has to match exactly.
        EXPECT_EQ(first[0][i], whole[0][i]) << i;
        // The second request computes its times from sample 24 and not from 0, so the values may
        // differ in the last bits. EXPECT_FLOAT_EQ allows four units in the last place. Channel 1
        // can stand for both here because the two channels were found equal above.
        EXPECT_FLOAT_EQ(second[1][i], whole[1][24 + i]) << i;
    }
}

TEST_F(AudioRequestTest, SecondChoiceSettingsAndNoSettings) {
    const auto settings = Settings{.amplitude = 0.5f}.Bytes();
    // Thirteen samples are just enough to reach index 12, the crest, where the sample equals the
    // amplitude set here. The 0.5 differs from the default 0.25, so it shows that the settings in
    // the second place were really used.
    ChannelBuffers buffers(2, 13);
    ASSERT_EQ(Audio(&settings, 0, 13, buffers.Pointers(), true), sdk::kResultSuccess);
    EXPECT_EQ(buffers[1][12], 0.5f);

    ChannelBuffers untouched(2, 13);
    EXPECT_EQ(Audio(nullptr, 0, 13, untouched.Pointers()), sdk::kResultNoSettings);
    // The same buffers serve as maxima and minima, which is fine because a refused request must
    // write to neither.
    EXPECT_EQ(Peaks(nullptr, 0, 100.0f, 13, untouched.Pointers(), untouched.Pointers()),
              sdk::kResultNoSettings);
    EXPECT_TRUE(untouched.ChannelUntouched(0));
    EXPECT_TRUE(untouched.ChannelUntouched(1));
}

TEST_F(AudioRequestTest, MissingRecordsAndBuffersAreRefusedWithoutWriting) {
    const auto settings = Settings{}.Bytes();
    // A null record is refused with the unsupported code, which differs in meaning from the
    // no-settings code for a record whose two settings pointers are null.
    EXPECT_EQ(mModule(sdk::kSelectorAudioRequest, nullptr, nullptr), sdk::kResultUnsupported);
    EXPECT_EQ(mModule(sdk::kSelectorPeakRequest, nullptr, nullptr), sdk::kResultUnsupported);
    EXPECT_EQ(Audio(&settings, 0, 16, nullptr), sdk::kResultUnsupported);
    ChannelBuffers buffers(2, 16);
    // Each of the two peak arrays is left out in turn, since one alone is not enough. The array
    // that is present must stay as it was, so the check has to come before any writing.
    EXPECT_EQ(Peaks(&settings, 0, 100.0f, 16, buffers.Pointers(), nullptr),
              sdk::kResultUnsupported);
    EXPECT_EQ(Peaks(&settings, 0, 100.0f, 16, nullptr, buffers.Pointers()),
              sdk::kResultUnsupported);
    EXPECT_TRUE(buffers.ChannelUntouched(0));
    // Nothing to write needs no buffers.
    EXPECT_EQ(Audio(&settings, 0, 0, nullptr), sdk::kResultSuccess);
    EXPECT_EQ(Peaks(&settings, 0, 100.0f, 0, nullptr, nullptr), sdk::kResultSuccess);
}

// A rate with no usable tick count, or a start or end beyond the tick
// range, gives silence on every channel rather than undefined times.
TEST_F(AudioRequestTest, UnusableRatesAndTimesGiveSilence) {
    struct Case {
        const char* name;
        float sampleRate;
        std::int64_t startSample;
        std::uint32_t count;
    };
    // At 48 kHz a sample lasts 254016000000 / 48000 = 5292000 ticks, so this is the last start
    // sample whose time fits in 64 signed bits. One sample more, or its negative less one, no
    // longer fits. Starting 10 samples before it fits, but the end 64 samples later does not.
    const std::int64_t lastStart = std::numeric_limits<std::int64_t>::max() / 5292000;
    const Case cases[] = {
        {"rate 0", 0.0f, 0, 64},
        {"rate 0 from sample 5", 0.0f, 5, 64},
        {"negative rate", -48000.0f, 100, 64},
        {"NaN rate", kNaN, 0, 64},
        {"infinite rate", kInf, 0, 64},
        {"rate too small for 64 bits", 1.0e-9f, 3, 64},
        {"start beyond the tick range", 48000.0f, lastStart + 1, 64},
        {"start before the tick range", 48000.0f, -lastStart - 1, 64},
        {"end beyond the tick range", 48000.0f, lastStart - 10, 64},
        {"largest start sample", 48000.0f, std::numeric_limits<std::int64_t>::max(), 64},
    };
    // Both modes have to fall silent, as the steady tone and the identification signal must both
    // cope with times they cannot represent.
    for (const std::int32_t toneMode :
         {sdk::settings::kToneModeSteady, sdk::settings::kToneModeIdentification}) {
        for (const Case& c : cases) {
            const auto settings =
                Settings{.sampleRate = c.sampleRate,
                         .channelCount = 6,
                         .toneMode = toneMode,
                         .identificationFormat = sdk::settings::kIdentificationBlits}
                    .Bytes();
            ChannelBuffers buffers(6, c.count);
            ASSERT_EQ(Audio(&settings, c.startSample, c.count, buffers.Pointers()),
                      sdk::kResultSuccess)
                << c.name;
            for (int channel = 0; channel < 6; ++channel) {
                for (const float sample : buffers[channel]) {
                    // Comparing bits asks for positive zero: -0.0f would pass a float comparison
                    // but has its sign bit set.
                    ASSERT_EQ(Bits(sample), 0u) << c.name << " channel " << channel;
                }
            }
            EXPECT_TRUE(buffers.GuardUntouched()) << c.name;

            // The peak request shares the clip's settings and start sample, so the same cases must
            // silence it too, even though its positions are spaced by a valid rate of 100 a
            // second.
            ChannelBuffers maxima(6, 16);
            ChannelBuffers minima(6, 16);
            ASSERT_EQ(
                Peaks(&settings, c.startSample, 100.0f, 16, maxima.Pointers(), minima.Pointers()),
                sdk::kResultSuccess);
            for (int channel = 0; channel < 6; ++channel) {
                for (int j = 0; j < 16; ++j) {
                    ASSERT_EQ(Bits(maxima[channel][j]), 0u) << c.name;
                    // The minima are positive zero here as well. That differs from a gap inside a
                    // served identification signal, where the minimum is the negated maximum and
                    // so -0.0f.
                    ASSERT_EQ(Bits(minima[channel][j]), 0u) << c.name;
                }
            }
        }
    }
    // Inside the range, a pattern cycle (643200 samples) from its end, the
    // request is served.
    const auto settings = Settings{}.Bytes();
    ChannelBuffers buffers(2, 64);
    // 643300 is the 643200 samples of a pattern cycle plus 100 to spare, so even 64 samples from
    // here stay more than a cycle's distance from the limit.
    ASSERT_EQ(Audio(&settings, lastStart - 643300, 64, buffers.Pointers()), sdk::kResultSuccess);
    EXPECT_NE(buffers.Samples(0), std::vector<float>(64, 0.0f));
}

TEST_F(AudioRequestTest, UnknownIdentificationFormatWritesNothing) {
    // Valid formats run from 0 to the count less one, so the count itself is the first unknown
    // value.
    const auto settings =
        Settings{.toneMode = sdk::settings::kToneModeIdentification,
                 .identificationFormat = sdk::settings::kIdentificationFormatCount}
            .Bytes();
    ChannelBuffers buffers(2, 32);
    // An unknown format still reports success, so a caller cannot learn from the result code that
    // its buffers were left alone.
    ASSERT_EQ(Audio(&settings, 0, 32, buffers.Pointers()), sdk::kResultSuccess);
    EXPECT_TRUE(buffers.ChannelUntouched(0));
    EXPECT_TRUE(buffers.ChannelUntouched(1));

    // The minima are still the negated maxima, whatever the host left there.
    ChannelBuffers maxima(2, 4);
    ChannelBuffers minima(2, 4);
    for (int channel = 0; channel < 2; ++channel) {
        // The maxima are filled beforehand because the module leaves them alone for this format.
        // Distinct values of both signs show that each minimum comes from the maximum at its own
        // position: 1.0 gives -1.0 and -2.0 gives 2.0.
        std::ranges::copy(std::vector<float>{1.0f, -2.0f, 0.0f, 0.5f}, maxima[channel].begin());
    }
    ASSERT_EQ(Peaks(&settings, 0, 100.0f, 4, maxima.Pointers(), minima.Pointers()),
              sdk::kResultSuccess);
    EXPECT_EQ(minima.Samples(1), (std::vector<float>{-1.0f, 2.0f, -0.0f, -0.5f}));
}

// An identification signal writes only the buffers the clip has: a mono
// clip's array holds one pointer, and nothing past it is read or written.
TEST_F(AudioRequestTest, IdentificationOnFewerChannelsWritesOnlyThoseThatExist) {
    for (std::int32_t format = 0; format < sdk::settings::kIdentificationFormatCount; ++format) {
        for (const std::int32_t channels : {1, 2}) {
            const auto settings = Settings{.channelCount = channels,
                                           .toneMode = sdk::settings::kToneModeIdentification,
                                           .identificationFormat = format}
                                      .Bytes();
            // 48000 samples are one second at the default rate.
            ChannelBuffers buffers(channels, 48000);
            // The copy holds exactly as many pointers as the clip has channels, so for a mono clip
            // index 1 already lies outside the array.
            std::vector<float*> exact(buffers.Pointers(), buffers.Pointers() + channels);
            ASSERT_EQ(Audio(&settings, 0, 48000, exact.data()), sdk::kResultSuccess);
            EXPECT_TRUE(buffers.GuardUntouched()) << format << " " << channels;
            for (int channel = 0; channel < channels; ++channel) {
                for (const float sample : buffers[channel]) {
                    // No sample may still hold the buffer's fill value: channels that exist are
                    // written throughout, in silent stretches too.
                    ASSERT_FALSE(ChannelBuffers::Untouched(sample)) << format << " " << channel;
                }
            }
            ChannelBuffers maxima(channels, 100);
            ChannelBuffers minima(channels, 100);
            std::vector<float*> exactMax(maxima.Pointers(), maxima.Pointers() + channels);
            std::vector<float*> exactMin(minima.Pointers(), minima.Pointers() + channels);
            // 100 positions at 10 a second cover ten seconds, far more of the pattern than the one
            // second of audio above.
            ASSERT_EQ(Peaks(&settings, 0, 10.0f, 100, exactMax.data(), exactMin.data()),
                      sdk::kResultSuccess);
            EXPECT_TRUE(maxima.GuardUntouched());
            EXPECT_TRUE(minima.GuardUntouched());
        }
    }
}

TEST_F(AudioRequestTest, SteadyTonePeaksAgainstThePeakRate) {
    struct Case {
        const char* name;
        float frequency;
        float peakRate;
        // True where the peaks are expected to be plus and minus the amplitude, false where
        // maximum and minimum are both the same sample of the sine.
        bool envelope;
    };
    // A frequency at or above the peak rate gives the envelope, and so does a missing rate. The
    // two cases near 3000.5 are neighbouring floats: 3000.5002f is stored as about 3000.50024,
    // just above the recomputed rate of 3000.50001, while 3000.5f is just below it. Rounding that
    // rate to float would give 3000.5 and wrongly turn the first of them into an envelope.
    const Case cases[] = {
        {"100 per second", 1000.0f, 100.0f, true},
        {"equal to the rate", 2000.0f, 2000.0f, true},
        {"below the rate", 1000.0f, 2000.0f, false},
        {"below the rate, not half of it", 1500.0f, 2000.0f, false},
        {"zero peak rate", 1000.0f, 0.0f, true},
        {"NaN peak rate is no rate", 1000.0f, kNaN, true},
        // 254016000000 / 3000.5 truncates to 84658556 ticks, which is
        // 3000.50001 positions a second: a frequency of 3000.5 is below it.
        {"below the rate computed back from the ticks", 3000.5f, 3000.5f, false},
        {"at the rate computed back from the ticks", 3000.5002f, 3000.5f, true},
        {"NaN frequency", kNaN, 100.0f, false},
    };
    for (const Case& c : cases) {
        const auto settings = Settings{.frequency = c.frequency}.Bytes();
        ChannelBuffers maxima(2, 64);
        ChannelBuffers minima(2, 64);
        ASSERT_EQ(Peaks(&settings, 0, c.peakRate, 64, maxima.Pointers(), minima.Pointers()),
                  sdk::kResultSuccess)
            << c.name;
        for (int channel = 0; channel < 2; ++channel) {
            if (c.envelope) {
                EXPECT_EQ(maxima.Samples(channel), std::vector<float>(64, 0.25f)) << c.name;
                EXPECT_EQ(minima.Samples(channel), std::vector<float>(64, -0.25f)) << c.name;
            } else {
                for (int j = 0; j < 64; ++j) {
                    // Comparing bits lets the NaN frequency pass when both buffers hold the same
                    // NaN, which would not equal itself as a float.
                    EXPECT_EQ(Bits(maxima[channel][j]), Bits(minima[channel][j])) << c.name;
                }
                // Equal maxima and minima alone would not rule out a constant, so the samples must
                // also differ from a buffer full of the amplitude.
                EXPECT_NE(maxima.Samples(channel), std::vector<float>(64, 0.25f)) << c.name;
            }
        }
        EXPECT_TRUE(maxima.GuardUntouched());
        EXPECT_TRUE(minima.GuardUntouched());
    }
    // Below the rate the maxima are the sine sampled at the peak rate.
    const auto settings = Settings{}.Bytes();
    ChannelBuffers maxima(2, 16);
    ChannelBuffers minima(2, 16);
    ASSERT_EQ(Peaks(&settings, 0, 8000.0f, 16, maxima.Pointers(), minima.Pointers()),
              sdk::kResultSuccess);
    for (int j = 0; j < 16; ++j) {
        // At 8000 positions a second the 1000 Hz tone has eight positions to a cycle, so j = 2 is
        // the crest at 0.25 and j = 6 the trough. The tolerance covers the difference between
        // float samples and this double computation.
        EXPECT_NEAR(maxima[0][j], 0.25 * std::sin(j * 2.0 * std::numbers::pi / 8.0), 1e-6) << j;
    }
}

TEST_F(AudioRequestTest, EbuStereoPeaksFollowTheInterruptions) {
    for (const std::int32_t format :
         {sdk::settings::kIdentificationEbuStereo1k, sdk::settings::kIdentificationEbuStereo400}) {
        const auto settings = Settings{.toneMode = sdk::settings::kToneModeIdentification,
                                       .identificationFormat = format}
                                  .Bytes();
        ChannelBuffers maxima(2, 48);
        ChannelBuffers minima(2, 48);
        // Four positions a second: position j covers the quarter second j.
        ASSERT_EQ(Peaks(&settings, 0, 4.0f, 48, maxima.Pointers(), minima.Pointers()),
                  sdk::kResultSuccess);
        for (int j = 0; j < 48; ++j) {
            // The left channel is silent in the last quarter of every third second: positions 11,
            // 23, 35 and 47, the first of them covering 2.75 s to 3 s. The 48 positions span 12
            // seconds, or four such rounds, and the right channel sounds throughout.
            const bool gap = j % 12 == 11;
            EXPECT_EQ(maxima[0][j], gap ? 0.0f : 0.125f) << j;
            // Bits are needed to pin the sign: in the gap the minimum is the negated maximum,
            // -0.0f, which a float comparison would accept as 0.0f.
            EXPECT_EQ(Bits(minima[0][j]), Bits(gap ? -0.0f : -0.125f)) << j;
            EXPECT_EQ(maxima[1][j], 0.125f) << j;
            EXPECT_EQ(minima[1][j], -0.125f) << j;
        }
    }
}

// The peak start sample is at the clip's rate: sample 28800 at 48 kHz is
// 0.6 s, where BLITS falls silent until the right channel sounds at 0.8 s.
TEST_F(AudioRequestTest, PeaksStartAtTheClipTimeOfTheStartSample) {
    const auto settings = Settings{.channelCount = 6,
                                   .toneMode = sdk::settings::kToneModeIdentification,
                                   .identificationFormat = sdk::settings::kIdentificationBlits}
                              .Bytes();
    ChannelBuffers maxima(6, 30);
    ChannelBuffers minima(6, 30);
    // Counted at the peak rate instead, sample 28800 would be 288 s. That is 6.6 s into the 13.4 s
    // cycle, where the right channel sounds, so the first position would already fail.
    ASSERT_EQ(Peaks(&settings, 28800, 100.0f, 30, maxima.Pointers(), minima.Pointers()),
              sdk::kResultSuccess);
    for (int j = 0; j < 30; ++j) {
        EXPECT_EQ(maxima[0][j], 0.0f) << j;
        // Twenty positions of 10 ms take the time from 0.6 s to 0.8 s, where the right channel
        // begins.
        EXPECT_EQ(maxima[1][j], j < 20 ? 0.0f : 0.125f) << j;
        EXPECT_EQ(minima[1][j], j < 20 ? -0.0f : -0.125f) << j;
    }
}

// With no peak rate every position takes the envelope at the start time.
TEST_F(AudioRequestTest, ZeroPeakRateHoldsTheEnvelopeAtTheStart) {
    const auto settings = Settings{.channelCount = 6,
                                   .toneMode = sdk::settings::kToneModeIdentification,
                                   .identificationFormat = sdk::settings::kIdentificationBlits}
                              .Bytes();
    ChannelBuffers maxima(6, 1000);
    ChannelBuffers minima(6, 1000);
    // Sample 38400 at 48 kHz is 0.8 s, the first moment of the right channel's tone, so channel 1
    // alone has an envelope. Were the positions to move on through the pattern, later ones could
    // reach its silences or other channels.
    ASSERT_EQ(Peaks(&settings, 38400, 0.0f, 1000, maxima.Pointers(), minima.Pointers()),
              sdk::kResultSuccess);
    for (int channel = 0; channel < 6; ++channel) {
        EXPECT_EQ(maxima.Samples(channel), std::vector<float>(1000, channel == 1 ? 0.125f : 0.0f));
        EXPECT_EQ(minima.Samples(channel),
                  std::vector<float>(1000, channel == 1 ? -0.125f : -0.0f));
    }
}

}  // namespace
