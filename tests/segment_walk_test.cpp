// The segment walk and its step, on small patterns with odd lengths.
#include "audio/segment_walk.h"

#include <gtest/gtest.h>

#include <limits>

#include "signal_check.h"

namespace {

using testora::TickPeriod;
using testora::TickTime;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The field called rate holds the ticks per sample. The result is the distance from "from" to the
// nearer of slot end and request end, divided by that and rounded down, with 0 raised to 1 so that
// a walk always advances. In the negative case the slot ends at 30 and "from" is 40: -10 / 3
// rounds down to -4, which is not raised.
TEST(SegmentWalkTest, SamplesUntilTheEarlierBoundary) {
    struct Case {
        std::int64_t rate, slotStart, slotLength, from, end, samples;
    };
    const Case cases[] = {
        {3, 0, 10, 0, 100, 3},     // 10 ticks: three whole samples
        {3, 0, 10, 9, 100, 1},     // less than one sample left: 0 becomes 1
        {3, 0, 10, 0, 7, 2},       // the request ends first
        {3, 0, 10, 0, 10, 3},      // equal boundaries
        {5, 0, 10, 0, 10, 2},      // exactly on a boundary
        {3, 20, 10, 40, 100, -4},  // a negative count (rounded down) is returned as it is
        {5292000, 0, 63504000000, 0, kMax, 12000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testora::SamplesUntil(TickPeriod(c.rate), TickTime(c.slotStart),
                                        TickTime(c.slotLength), TickTime(c.from), TickTime(c.end)),
                  c.samples)
            << c.rate << " " << c.slotStart << " " << c.slotLength << " " << c.from;
    }
}

// A product that does not fit in 64 bits stops at the limit on its own side: 2 * kMax gives kMax
// and -2 * kMax gives kMin. The first two rows are plain products, such as 48000 * 5292000.
TEST(SegmentWalkTest, TicksOfSaturates) {
    EXPECT_EQ(testora::TicksOf(48000, TickPeriod(5292000)).Ticks(), 254016000000);
    EXPECT_EQ(testora::TicksOf(-2, TickPeriod(7)).Ticks(), -14);
    EXPECT_EQ(testora::TicksOf(2, TickPeriod(kMax)).Ticks(), kMax);
    EXPECT_EQ(testora::TicksOf(-2, TickPeriod(kMax)).Ticks(), kMin);
}

// Slot 0 of a 20-tick cycle sounds on channels 0 and 2, slot 1 (of 10 ticks
// each) only on channel 1; channel 3 carries a continuous tone. A sample
// lasts 3 ticks, so boundaries fall inside samples.
constexpr testora::SlotRule kToyPlan[] = {
    {0, 0, testora::Channels({0, 2}), 1000.0f, 0.5f},
    {1, 1, testora::Channels({1}), 700.0f, 0.25f},
};
// Channel 3 is left out of walkedChannels because the continuous tone fills it, whatever the slot.
constexpr testora::SignalPattern kToyPattern{
    .cycle = TickPeriod(20),
    .slot = TickPeriod(10),
    .plan = kToyPlan,
    .walkedChannels = testora::Channels({0, 1, 2}),
    .pieceEndsWithSlot = true,
    .continuous = {3, 300.0f, 0.125f},
};

// The same signal as kToyPattern, written out a second time so that the check does not take its
// answers from the data under test. A change to one has to be made in the other.
const SignalExpectation kToyExpectation{
    .cycleTicks = 20,
    .slotTicks = 10,
    .ownedChannels = {0, 1, 2},
    .sound =
        [](std::int64_t slot) {
            // The cycle of 20 ticks holds two slots of 10, so a slot other than 0 is slot 1.
            return slot == 0 ? SlotSound{{0, 2}, 1000.0f, 0.5f} : SlotSound{{1}, 700.0f, 0.25f};
        },
    .continuous = ContinuousSound{3, 300.0f, 0.125f},
};

// Binds the toy pattern to WalkSignal, which leaves the parameters that CheckSignal passes to its
// renderer.
void RenderToy(TickPeriod rate, TickTime start, float* const* buffers, std::int32_t channelCount,
               std::int64_t count, bool envelopeOnly) {
    testora::WalkSignal(kToyPattern, rate, start, buffers, channelCount, count, envelopeOnly);
}

// With 3 ticks per sample, a piece from tick 0 holds the samples at 0, 3 and 6. The sample at 9 is
// a piece of its own and still sounds as slot 0, although it runs past the boundary at 10. The
// next piece starts at 12, in slot 1.
TEST(SegmentWalkTest, EachPieceTakesTheRuleOfTheSlotItStartsIn) {
    struct Case {
        std::int64_t ticksPerSample, startTicks, count;
        int channels;
    };
    // The rows cover starts off the sample grid and before zero, samples as long as a slot (10)
    // and longer than the whole cycle (25), a start on the last tick of a cycle (19), and fewer or
    // more channels than the pattern's four, down to none.
    const Case cases[] = {
        {3, 0, 100, 4}, {3, 1, 57, 4},  {3, -61, 90, 4}, {7, 5, 64, 4},
        {10, 0, 9, 4},  {25, -3, 9, 4}, {3, 0, 100, 2},  {3, 0, 100, 1},
        {3, 0, 100, 0}, {3, 0, 100, 8}, {1, 19, 3, 4},
    };
    for (const Case& c : cases) {
        for (const bool envelope : {false, true}) {
            const std::string where = "ticks " + std::to_string(c.ticksPerSample) + " from " +
                                      std::to_string(c.startTicks) + ", " +
                                      std::to_string(c.channels) + " channels" +
                                      (envelope ? ", envelope" : "");
            EXPECT_EQ(CheckSignal(kToyExpectation, RenderToy, c.ticksPerSample, c.startTicks,
                                  c.count, c.channels, envelope, where),
                      0);
        }
    }
}

// Without spacing the position never leaves tick 12, which lies in slot 1 (10 to 19). The envelope
// is therefore 0 on channel 0, 0.25 on channel 1 and the continuous tone's 0.125 on channel 3, for
// all five samples.
TEST(SegmentWalkTest, NoSpacingGivesEveryValueTheRuleAtTheStart) {
    for (const std::int64_t ticks : {std::int64_t{0}, TickPeriod::kZeroRateTicks}) {
        ChannelBuffers buffers(4, 5);
        testora::WalkSignal(kToyPattern, TickPeriod(ticks), TickTime(12), buffers.Pointers(), 4, 5,
                            true);
        EXPECT_EQ(buffers.Samples(0), std::vector<float>(5, 0.0f)) << ticks;
        EXPECT_EQ(buffers.Samples(1), std::vector<float>(5, 0.25f)) << ticks;
        EXPECT_EQ(buffers.Samples(3), std::vector<float>(5, 0.125f)) << ticks;
    }
}

// Both counts use the same buffers, so a write made by either call is still there when the
// channels are checked.
TEST(SegmentWalkTest, EmptyRequestsWriteNothing) {
    ChannelBuffers buffers(4, 4);
    for (const std::int64_t count : {0, -1}) {
        testora::WalkSignal(kToyPattern, TickPeriod(3), TickTime(0), buffers.Pointers(), 4, count,
                            false);
    }
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_TRUE(buffers.ChannelUntouched(channel));
    }
}

}  // namespace
