// The steady tone on every channel of the clip.
#include "audio/steady_tone.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/sine_oscillator.h"
#include "hostkit/channel_buffers.h"

namespace {

using hostkit::ChannelBuffers;

using testora::TickPeriod;
using testora::TickTime;

// Ticks per sample at 48 kHz: 5292000 x 48000 is 254016000000, the ticks in one second.
constexpr TickPeriod k48k(5292000);

TEST(SteadyToneTest, EveryChannelCarriesChannelZerosSine) {
    for (const int channels : {1, 2, 6}) {
        ChannelBuffers buffers(channels, 480);
        // Starting seven samples in gives the sine a nonzero phase, so a generator that ignored
        // the start time would not match by luck at phase zero.
        testora::GenerateSteadyTone(k48k, TickTime(7 * k48k.Ticks()), 997.0f, 0.3f,
                                    buffers.Pointers(), channels, 480, false);
        std::vector<float> expected(480);
        testora::GenerateSine(k48k, TickTime(7 * k48k.Ticks()), 997.0f, 0.3f, expected.data(), 480,
                              false);
        for (int channel = 0; channel < channels; ++channel) {
            // The comparison is exact, not within a tolerance: both calls get the same start,
            // frequency and amplitude, so each channel must hold the very floats of the single
            // sine.
            EXPECT_EQ(buffers.Samples(channel), expected)
                << channels << " channels, channel " << channel;
        }
        EXPECT_TRUE(buffers.GuardUntouched()) << channels;
    }
}

TEST(SteadyToneTest, NoChannelsOrNoSamplesWriteNothing) {
    ChannelBuffers buffers(2, 16);
    // One count at or below zero is enough to stop the writing, whatever the other is. The first
    // row names std::pair because the braced rows after it take their type from it.
    for (const auto& [channels, count] : {std::pair{0, 16}, {-3, 16}, {2, 0}, {2, -16}}) {
        testora::GenerateSteadyTone(k48k, TickTime(0), 1000.0f, 0.25f, buffers.Pointers(), channels,
                                    count, false);
    }
    EXPECT_TRUE(buffers.ChannelUntouched(0));
    EXPECT_TRUE(buffers.ChannelUntouched(1));
}

TEST(SteadyToneTest, EnvelopeHoldsTheAmplitude) {
    ChannelBuffers buffers(6, 10);
    testora::GenerateSteadyTone(k48k, TickTime(0), 1000.0f, 0.125f, buffers.Pointers(), 6, 10,
                                true);
    for (int channel = 0; channel < 6; ++channel) {
        // With the last argument true each sample is the amplitude itself; a sine from time zero
        // would begin at 0. 0.125 is exact in a float, so equality is fair.
        EXPECT_EQ(buffers.Samples(channel), std::vector<float>(10, 0.125f));
    }
}

}  // namespace
