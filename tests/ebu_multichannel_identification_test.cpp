// EBU multichannel identification: each full-range channel alone in turn,
// 80 Hz on the low-frequency channel throughout.
#include "audio/ebu_multichannel_identification.h"

#include <gtest/gtest.h>

#include <set>

#include "signal_check.h"

namespace {

using testora::TickPeriod;
using testora::TickTime;

// Ticks run at 254016000000 a second, so the cycle is 12 * 254016000000 and holds 24 slots of half
// a second, numbered 0 to 23.
constexpr std::int64_t kCycle = 3048192000000;  // 12 s
constexpr std::int64_t kSlot = 127008000000;    // 0.5 s

// The plan in words: silent slots, single-channel slots, all five otherwise.
SlotSound SoundOf(std::int64_t slot) {
    // Between 3 s and 8 s solo slots alternate with silence; slots 16 and 17 are both silent,
    // which makes the last gap a full second, 8.0 to 9.0 s.
    static const std::set<std::int64_t> silent = {6, 8, 10, 12, 14, 16, 17};
    if (silent.contains(slot)) {
        return {};
    }
    switch (slot) {
        case 7:
            return {{0}, 1000.0f, 0.125f};  // left
        case 9:
            return {{4}, 1000.0f, 0.125f};  // centre
        case 11:
            return {{1}, 1000.0f, 0.125f};  // right
        case 13:
            return {{3}, 1000.0f, 0.125f};  // right surround
        case 15:
            return {{2}, 1000.0f, 0.125f};  // left surround
        default:
            return {{0, 1, 2, 3, 4}, 1000.0f, 0.125f};
    }
}

const SignalExpectation kExpectation{
    .cycleTicks = kCycle,
    .slotTicks = kSlot,
    .ownedChannels = {0, 1, 2, 3, 4},
    .sound = SoundOf,
    .continuous = ContinuousSound{5, 80.0f, 0.125f},
};

void Render(TickPeriod rate, TickTime start, float* const* buffers, std::int32_t channels,
            std::int64_t count, bool envelope) {
    testora::GenerateEbuMultichannelIdentification(rate, start, buffers, channels, count, envelope);
}

TEST(EbuMultichannelIdentificationTest, FollowsThePlanAtEveryRate) {
    CheckAtEveryRate(kExpectation, Render, {{0, 0, 50}, {-30, 3, 10}, {5, -7, 4}, {23, -10, 3}});
}

// Peak positions longer than a slot take the rule of the slot they start in.
TEST(EbuMultichannelIdentificationTest, EnvelopeAtOnePositionPerSecond) {
    ChannelBuffers buffers(6, 24);
    Render(TickPeriod(254016000000), TickTime(0), buffers.Pointers(), 6, 24, true);
    for (int j = 0; j < 24; ++j) {
        // One position a second covers two slots, so position j starts at slot 2 * (j % 12): j = 3
        // to 8 start at slots 6, 8, 10, 12, 14 and 16, which are silent. The odd solo slots are
        // never the one a position starts in.
        const bool sounding = j % 12 < 3 || j % 12 >= 9;
        for (int channel = 0; channel < 5; ++channel) {
            EXPECT_EQ(buffers[channel][j], sounding ? 0.125f : 0.0f) << channel << " " << j;
        }
        EXPECT_EQ(buffers[5][j], 0.125f);
    }
    EXPECT_EQ(CheckSignal(kExpectation, Render, 254016000000, 0, 30, 6, true, "1 per second"), 0);
}

TEST(EbuMultichannelIdentificationTest, SoloSlotsBySampleNumber) {
    struct Case {
        std::int64_t ticksPerSample;
        std::int64_t sample;
        std::set<int> sounding;
    };
    // At 5292000 ticks a sample (48000 Hz) a slot is 24000 samples, so 144000 opens slot 6 and
    // 383999 is the last sample of slot 15. At 23040000 ticks (11025 Hz) a slot is 5512.5 samples:
    // slot 7 starts at 38587.5, so sample 38587 is still silent and 38588 is the first to sound.
    const Case cases[] = {
        {5292000, 143999, {0, 1, 2, 3, 4}},
        {5292000, 144000, {}},
        {5292000, 168000, {0}},
        {5292000, 191999, {0}},
        {5292000, 216000, {4}},
        {5292000, 264000, {1}},
        {5292000, 312000, {3}},
        {5292000, 383999, {2}},
        {5292000, 431999, {}},
        {5292000, 432000, {0, 1, 2, 3, 4}},
        {5292000, 576000, {0, 1, 2, 3, 4}},
        {23040000, 38587, {}},
        {23040000, 38588, {0}},
    };
    for (const Case& c : cases) {
        ChannelBuffers buffers(6, 1);
        // A request for one sample far into the cycle: the result must follow from the start time,
        // with no earlier call to lead up to it. With envelope set the buffer holds the level
        // itself, so the values compare exactly.
        Render(TickPeriod(c.ticksPerSample), TickTime(c.sample * c.ticksPerSample),
               buffers.Pointers(), 6, 1, true);
        for (int channel = 0; channel < 5; ++channel) {
            EXPECT_EQ(buffers[channel][0], c.sounding.contains(channel) ? 0.125f : 0.0f)
                << "sample " << c.sample << " channel " << channel;
        }
    }
}

TEST(EbuMultichannelIdentificationTest, NoSamplesLeaveAllSixBuffersAlone) {
    ChannelBuffers buffers(6, 4);
    Render(TickPeriod(5292000), TickTime(0), buffers.Pointers(), 6, 0, false);
    for (int channel = 0; channel <= 6; ++channel) {
        EXPECT_TRUE(buffers.ChannelUntouched(channel));
    }
}

}  // namespace
