// Tone and silence spread over channel lists.
#include "audio/channel_routines.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/sine_oscillator.h"
#include "hostkit/channel_buffers.h"

namespace {

using hostkit::ChannelBuffers;

using testora::TickPeriod;
using testora::TickTime;

// 5292000 ticks per sample is 48 kHz on a clock of 254016000000 ticks per second.
constexpr TickPeriod k48k(5292000);

TEST(ChannelRoutinesTest, ToneRendersTheFirstListedChannelAndCopiesItIntoTheOthers) {
    ChannelBuffers buffers(6, 40);
    // The list is unsorted and has gaps, so channels 0, 2 and 5 must keep their sentinels.
    const std::vector<std::int32_t> list = {4, 1, 3};
    // The offset 10 moves only the place written, not the time: the sample for time 100 lands at
    // index 10, so expected[0] belongs to index 10 and expected[19] to index 29.
    testora::ToneOnChannels(k48k, list, TickTime(100 * k48k.Ticks()), 1000.0f, 0.25f,
                            buffers.Pointers(), 10, 20, false);
    std::vector<float> expected(20);
    testora::GenerateSine(k48k, TickTime(100 * k48k.Ticks()), 1000.0f, 0.25f, expected.data(), 20,
                          false);
    for (const int channel : {4, 1, 3}) {
        for (int i = 0; i < 40; ++i) {
            if (i >= 10 && i < 30) {
                EXPECT_EQ(buffers[channel][i], expected[i - 10]) << channel << " [" << i << "]";
            } else {
                // The sentinel is a NaN, which is unequal even to itself, so it has to be
                // recognised by its bits.
                EXPECT_TRUE(ChannelBuffers::Untouched(buffers[channel][i]));
            }
        }
    }
    for (const int channel : {0, 2, 5}) {
        EXPECT_TRUE(buffers.ChannelUntouched(channel)) << channel;
    }
}

TEST(ChannelRoutinesTest, SilenceClearsEveryListedChannel) {
    ChannelBuffers buffers(3, 8);
    const std::vector<std::int32_t> list = {2, 0};
    testora::SilenceChannels(list, buffers.Pointers(), 3, 4);
    for (const int channel : {0, 2}) {
        for (int i = 0; i < 8; ++i) {
            if (i >= 3 && i < 7) {
                // Compared as bits because -0.0f equals 0.0f as a float, yet has its sign bit set.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(buffers[channel][i]), 0u);
            } else {
                EXPECT_TRUE(ChannelBuffers::Untouched(buffers[channel][i]));
            }
        }
    }
    EXPECT_TRUE(buffers.ChannelUntouched(1));
}

TEST(ChannelRoutinesTest, EmptyListsAndMissingBuffersDoNothing) {
    ChannelBuffers buffers(2, 8);
    testora::ToneOnChannels(k48k, {}, TickTime(0), 1000.0f, 0.25f, buffers.Pointers(), 0, 8, false);
    testora::SilenceChannels({}, buffers.Pointers(), 0, 8);
    const std::vector<std::int32_t> list = {0, 1};
    // The list is not empty here, so it is the null array alone that must stop the call.
    testora::SilenceChannels(list, nullptr, 0, 8);
    EXPECT_TRUE(buffers.ChannelUntouched(0));
    EXPECT_TRUE(buffers.ChannelUntouched(1));
}

TEST(ChannelRoutinesTest, OneListedChannelIsRenderedAlone) {
    ChannelBuffers buffers(2, 4);
    const std::vector<std::int32_t> list = {1};
    // With the last argument true, each sample is expected to be the amplitude itself, 0.5, and
    // not a sine.
    testora::ToneOnChannels(k48k, list, TickTime(0), 1000.0f, 0.5f, buffers.Pointers(), 0, 4, true);
    EXPECT_EQ(buffers.Samples(1), std::vector<float>(4, 0.5f));
    EXPECT_TRUE(buffers.ChannelUntouched(0));
}

}  // namespace
