// EBU stereo identification: the left channel's interruption, the right
// channel's continuous tone.
#include "audio/ebu_stereo_identification.h"

#include <gtest/gtest.h>

#include <cmath>

#include "identification_rates.h"
#include "signal_check.h"

namespace {

using testora::TickPeriod;
using testora::TickTime;

// Twelve slots to the cycle: 762048000000 / 63504000000 = 12.
constexpr std::int64_t kCycle = 762048000000;  // 3 s
constexpr std::int64_t kSlot = 63504000000;    // 0.25 s

SignalExpectation Expectation(float frequency) {
    return SignalExpectation{
        .cycleTicks = kCycle,
        .slotTicks = kSlot,
        .ownedChannels = {0},
        .sound =
            [frequency](std::int64_t slot) {
                // The left channel sounds in slots 0 to 10, from 0 to 2.75 s, and rests in slot
                // 11, the last quarter second before the cycle repeats.
                return slot < 11 ? SlotSound{{0}, frequency, 0.125f} : SlotSound{};
            },
        // Slots 0 to 10 are one piece.
        .lastSlotOfPiece = [](std::int64_t slot) { return slot < 11 ? std::int64_t{10} : slot; },
        .continuous = ContinuousSound{1, frequency, 0.125f},
    };
}

Render RenderAt(float frequency) {
    // The frequency is captured by value, so the returned function can outlive this call; the
    // remaining parameters are those the signal check passes.
    return [frequency](TickPeriod rate, TickTime start, float* const* buffers,
                       std::int32_t channels, std::int64_t count, bool envelope) {
        testora::GenerateEbuStereoIdentification(rate, start, frequency, buffers, channels, count,
                                                 envelope);
    };
}

TEST(EbuStereoIdentificationTest, FollowsThePatternAtEveryRate) {
    struct Range {
        std::int64_t startSeconds;  // in quarter seconds
        std::int64_t offsetSamples;
        double seconds;
    };
    // Start in quarter seconds, offset in samples, length in seconds. -12 starts near one whole
    // cycle before time 0, 10 with -3 starts three samples before the last sounding slot and runs
    // across the gap, and 400 starts about 100 s in.
    const Range ranges[] = {{0, 0, 6.5}, {-12, 7, 3.2}, {10, -3, 1.0}, {400, 1, 0.6}};
    for (const float frequency : {1000.0f, 400.0f}) {
        for (const SampleRate& rate : kIdentificationRates) {
            for (const Range& range : ranges) {
                for (const int channels : {2, 1, 6}) {
                    for (const bool envelope : {false, true}) {
                        // Rounded down where a quarter second is not a whole number of samples: at
                        // 11025 Hz, 63504000000 / 23040000 = 2756.25 would give 2756. The start is
                        // then a sample near the slot edge, and still a whole sample, as it is
                        // multiplied by the ticks per sample below.
                        const std::int64_t samplesPerQuarter = kSlot / rate.ticksPerSample;
                        const std::int64_t first =
                            range.startSeconds * samplesPerQuarter + range.offsetSamples;
                        const auto count = static_cast<std::int64_t>(
                            range.seconds * double(kSlot * 4 / rate.ticksPerSample));
                        const std::string where =
                            std::string(rate.name) + " " + std::to_string(frequency) +
                            " Hz from sample " + std::to_string(first) + ", " +
                            std::to_string(channels) + " channels" + (envelope ? ", envelope" : "");
                        ASSERT_EQ(CheckSignal(Expectation(frequency), RenderAt(frequency),
                                              rate.ticksPerSample, first * rate.ticksPerSample,
                                              count, channels, envelope, where),
                                  0);
                    }
                }
            }
        }
    }
}

// The interruptions by sample number.
TEST(EbuStereoIdentificationTest, SilentSamplesOfTheFirstTwoCycles) {
    struct Case {
        std::int64_t ticksPerSample;
        std::int64_t lastSounding;
        std::int64_t firstSilent;
        std::int64_t lastSilent;
    };
    // The gap runs from 2.75 s to 3 s. At 48000 Hz that is samples 132000 to 143999, and 144000
    // more for the second cycle. At 22050 Hz, 2.75 s is sample 60637.5, so 60637 still sounds and
    // 60638 is the first silent one.
    const Case cases[] = {
        {5292000, 131999, 132000, 143999}, {5292000, 275999, 276000, 287999},
        {5760000, 121274, 121275, 132299}, {5760000, 253574, 253575, 264599},
        {11520000, 60637, 60638, 66149},   {11520000, 126787, 126788, 132299},
        {23040000, 30318, 30319, 33074},
    };
    for (const Case& c : cases) {
        // Long enough to include lastSilent + 1, where the next cycle begins and the tone must be
        // back.
        ChannelBuffers buffers(2, c.lastSilent + 2);
        testora::GenerateEbuStereoIdentification(TickPeriod(c.ticksPerSample), TickTime(0), 1000.0f,
                                                 buffers.Pointers(), 2, c.lastSilent + 2, true);
        EXPECT_EQ(buffers[0][c.lastSounding], 0.125f) << c.ticksPerSample;
        EXPECT_EQ(buffers[0][c.firstSilent], 0.0f) << c.ticksPerSample;
        EXPECT_EQ(buffers[0][c.lastSilent], 0.0f) << c.ticksPerSample;
        EXPECT_EQ(buffers[0][c.lastSilent + 1], 0.125f) << c.ticksPerSample;
        EXPECT_EQ(buffers.Samples(1), std::vector<float>(std::size_t(c.lastSilent + 2), 0.125f));
    }
}

TEST(EbuStereoIdentificationTest, ARequestAcrossTheGapContinuesTheSine) {
    constexpr TickPeriod k48k(5292000);
    ChannelBuffers across(2, 20);
    // Ten samples before the gap at 132000 and ten inside it.
    testora::GenerateEbuStereoIdentification(k48k, TickTime(131990 * k48k.Ticks()), 1000.0f,
                                             across.Pointers(), 2, 20, false);
    ChannelBuffers wider(2, 2000);
    testora::GenerateEbuStereoIdentification(k48k, TickTime(131000 * k48k.Ticks()), 1000.0f,
                                             wider.Pointers(), 2, 2000, false);
    // 990 samples: 20 whole cycles between the two start indices.
    const float tolerance = DriftTolerance(0.125f, 21.0);
    // The wider request started 990 samples earlier, so its sample 990 + i falls at the same time
    // as sample i here.
    for (int i = 0; i < 20; ++i) {
        EXPECT_NEAR(across[1][i], wider[1][990 + i], tolerance) << i;
        if (i < 10) {
            EXPECT_EQ(across[0][i], across[1][i]) << i;
            EXPECT_NE(across[0][i], 0.0f) << i;
        } else {
            EXPECT_EQ(across[0][i], 0.0f) << i;
        }
    }
    // Back from the gap, channel 0 is in phase with channel 1 again.
    ChannelBuffers back(2, 8000);
    // Starts in the silence, 4000 samples before the tone returns at 144000. The 4000 samples
    // after that are 83.3 cycles at 48 samples a cycle, hence the 84 in the tolerance.
    testora::GenerateEbuStereoIdentification(k48k, TickTime(140000 * k48k.Ticks()), 1000.0f,
                                             back.Pointers(), 2, 8000, false);
    for (int i = 0; i < 8000; ++i) {
        if (i < 4000) {
            ASSERT_EQ(back[0][i], 0.0f) << i;
        } else {
            ASSERT_NEAR(back[0][i], back[1][i], DriftTolerance(0.125f, 84.0)) << i;
        }
    }
}

}  // namespace
