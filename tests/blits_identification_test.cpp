// BLITS identification: six channels one by one, the front pair with the
// left dropping out, all six at 2 kHz.
#include "audio/blits_identification.h"

#include <gtest/gtest.h>

#include <set>

#include "signal_check.h"

namespace {

using testora::TickPeriod;
using testora::TickTime;

// At 254016000000 ticks a second the cycle is exactly 134 slots, numbered 0 to 133.
constexpr std::int64_t kCycle = 3403814400000;  // 13.4 s
constexpr std::int64_t kSlot = 25401600000;     // 0.1 s

// Both ends of a range are included, so {6, 7} is two slots.
bool InRanges(std::int64_t slot, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& [first, last] : ranges) {
        if (slot >= first && slot <= last) {
            return true;
        }
    }
    return false;
}

// The plan as sets of slots, tested in this order.
SlotSound SoundOf(std::int64_t slot) {
    if (InRanges(slot, {{48, 57}, {61, 63}, {67, 69}, {73, 75}, {79, 98}})) {
        return {{0, 1}, 1000.0f, 0.125f};
    }
    // All six channels together sound at half the amplitude of the other sections.
    if (InRanges(slot, {{102, 131}})) {
        return {{0, 1, 2, 3, 4, 5}, 2000.0f, 0.0625f};
    }
    if (InRanges(
            slot,
            {{6, 7}, {14, 15}, {22, 23}, {30, 31}, {38, 39}, {46, 47}, {99, 101}, {132, 133}})) {
        return {};
    }
    // The left channel drops out four times for three slots, 0.3 s each, while the right one
    // carries on.
    if (InRanges(slot, {{58, 60}, {64, 66}, {70, 72}, {76, 78}})) {
        return {{1}, 1000.0f, 0.125f};
    }
    struct Single {
        int first;
        int channel;
        float frequency;
    };
    // Each channel sounds alone for six slots, followed by two silent ones. The module's order is
    // L, R, Ls, Rs, C, LFE, so channels 4, 5, 2, 3 mean centre, LFE and then the surrounds.
    for (const Single s : {Single{0, 0, 880.0f}, Single{8, 1, 880.0f}, Single{16, 4, 1320.0f},
                           Single{24, 5, 88.5f}, Single{32, 2, 660.0f}, Single{40, 3, 660.0f}}) {
        if (slot >= s.first && slot < s.first + 6) {
            return {{s.channel}, s.frequency, 0.125f};
        }
    }
    // Reached only by a slot that none of the sets holds, so a hole in the plan fails the test
    // instead of passing as silence.
    ADD_FAILURE() << "slot " << slot << " is in no set";
    return {};
}

const SignalExpectation kExpectation{
    .cycleTicks = kCycle,
    .slotTicks = kSlot,
    .ownedChannels = {0, 1, 2, 3, 4, 5},
    .sound = SoundOf,
    .continuous = std::nullopt,
};

void Render(TickPeriod rate, TickTime start, float* const* buffers, std::int32_t channels,
            std::int64_t count, bool envelope) {
    testora::GenerateBlitsIdentification(rate, start, buffers, channels, count, envelope);
}

TEST(BlitsIdentificationTest, FollowsThePlanAtEveryRate) {
    CheckAtEveryRate(kExpectation, Render,
                     {{0, 0, 270}, {-140, 5, 12}, {133, -10, 3}, {57, -3, 5}});
}

// At 10 positions a second position j is slot j mod 134; at 5, slot 2j.
TEST(BlitsIdentificationTest, EnvelopeAtPeakRates) {
    for (const std::int64_t perSecond : {10, 5}) {
        // Ten a second gives 25401600000 ticks, one slot per position, and five a second gives two
        // slots per position.
        const std::int64_t ticks = 254016000000 / perSecond;
        EXPECT_EQ(CheckSignal(kExpectation, Render, ticks, 0, 300, 6, true,
                              std::to_string(perSecond) + " per second"),
                  0);
        ChannelBuffers buffers(6, 300);
        Render(TickPeriod(ticks), TickTime(0), buffers.Pointers(), 6, 300, true);
        for (int j = 0; j < 300; ++j) {
            // At five a second position 70 is slot 140, which wraps to slot 6 of the next cycle.
            const std::int64_t slot = (j * (10 / perSecond)) % 134;
            // Channel 5 sounds in two places only: alone in slots 24 to 29, and with all the
            // others in slots 102 to 131 at half the amplitude.
            const float expected = slot >= 24 && slot <= 29     ? 0.125f
                                   : slot >= 102 && slot <= 131 ? 0.0625f
                                                                : 0.0f;
            EXPECT_EQ(buffers[5][j], expected) << perSecond << " per second, " << j;
        }
    }
}

TEST(BlitsIdentificationTest, SectionsBySampleNumber) {
    struct Case {
        std::int64_t ticksPerSample;
        std::int64_t sample;
        std::set<int> sounding;
    };
    // At 5292000 ticks a sample a slot is 4800 samples, so 28800 opens slot 6 and 643200 is slot 0
    // of the next cycle. At 23040000 ticks, 11025 Hz, a slot is 1102.5 samples and slot 61 begins
    // at 67252.5: sample 67252 still belongs to slot 60, and 67253 is the first with the left
    // channel back.
    const Case cases[] = {
        {5292000, 0, {0}},
        {5292000, 28799, {0}},
        {5292000, 28800, {}},
        {5292000, 38400, {1}},
        {5292000, 76800, {4}},
        {5292000, 115200, {5}},
        {5292000, 153600, {2}},
        {5292000, 192000, {3}},
        {5292000, 220800, {}},
        {5292000, 230400, {0, 1}},
        {5292000, 278400, {1}},
        {5292000, 292799, {1}},
        {5292000, 292800, {0, 1}},
        {5292000, 364800, {1}},
        {5292000, 379200, {0, 1}},
        {5292000, 475199, {0, 1}},
        {5292000, 475200, {}},
        {5292000, 489600, {0, 1, 2, 3, 4, 5}},
        {5292000, 633599, {0, 1, 2, 3, 4, 5}},
        {5292000, 633600, {}},
        {5292000, 643200, {0}},
        {23040000, 67252, {1}},
        {23040000, 67253, {0, 1}},
    };
    for (const Case& c : cases) {
        ChannelBuffers buffers(6, 1);
        Render(TickPeriod(c.ticksPerSample), TickTime(c.sample * c.ticksPerSample),
               buffers.Pointers(), 6, 1, true);
        for (int channel = 0; channel < 6; ++channel) {
            // The envelope is requested, so a sounding channel is never zero. A sine could cross
            // zero at the sample tested and look silent.
            EXPECT_EQ(buffers[channel][0] != 0.0f, c.sounding.contains(channel))
                << "sample " << c.sample << " channel " << channel;
        }
    }
}

}  // namespace
