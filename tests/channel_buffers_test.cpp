// The kit's channel buffers: what they promise a test or a host that checks
// the module's writes.
#include "hostkit/channel_buffers.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using hostkit::ChannelBuffers;

TEST(ChannelBuffersTest, GuardsCatchAWriteOnEitherSideAndPastTheChannels) {
    struct Case {
        const char* what;
        std::int32_t channel;  // 2: the guard channel
        std::ptrdiff_t index;  // from the buffer's first sample
        bool guardsIntact;
        bool guardUntouched;
    };
    // Indices count from the pointer the buffers hand out. With 8 samples, -1 is the guard right
    // before sample 0 and 8 is the first guard after sample 7.
    const Case cases[] = {
        {"first sample", 0, 0, true, true},
        {"last sample", 1, 7, true, true},
        {"one before", 0, -1, false, true},
        {"one past", 1, 8, false, true},
        {"last guard", 1, 8 + ChannelBuffers::kGuardSamples - 1, false, true},
        {"the guard channel", 2, 0, true, false},
    };
    for (const Case& c : cases) {
        // A fresh set for each case: a guard overwritten by one case would otherwise fail the
        // next.
        ChannelBuffers buffers(2, 8);
        // Both checks must hold before the write, or a false result below could not be put down to
        // it.
        ASSERT_TRUE(buffers.GuardsIntact() && buffers.GuardUntouched()) << c.what;
        buffers.Pointers()[c.channel][c.index] = 0.5f;
        // The two checks are independent. A write beside a channel's samples breaks only the
        // guards, and one into the extra channel breaks only its untouched state.
        EXPECT_EQ(buffers.GuardsIntact(), c.guardsIntact) << c.what;
        EXPECT_EQ(buffers.GuardUntouched(), c.guardUntouched) << c.what;
    }
}

TEST(ChannelBuffersTest, StartFillAndNullChannels) {
    ChannelBuffers silent(2, 4, ChannelBuffers::Start::kSilence);
    EXPECT_EQ(silent.Samples(1), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(silent.GuardUntouched());
    // Three of the four samples are filled, so the last keeps its silence.
    silent.Fill(0.5f, 3);
    EXPECT_EQ(silent.Samples(0), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f}));
    silent.Fill(1.0f, 100);  // at most the buffer
    EXPECT_TRUE(silent.GuardsIntact());

    ChannelBuffers untouched(3, 4);
    EXPECT_TRUE(untouched.ChannelUntouched(2));
    untouched.NullChannel(1);
    EXPECT_EQ(untouched.Pointers()[1], nullptr);
    EXPECT_NE(untouched.Pointers()[2], nullptr);

    // Negative sizes are empty sets, with the guard channel still there.
    const ChannelBuffers none(-1, -5);
    EXPECT_EQ(none.Channels(), 0);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_NE(none.Pointers()[0], nullptr);
}

TEST(ChannelBuffersTest, PointersSurviveAMove) {
    ChannelBuffers first(2, 4);
    // A move has to hand over the sample storage itself. If it copied the samples, this address
    // would differ from the one read afterwards.
    float* const channel = first.Pointers()[1];
    const ChannelBuffers moved = std::move(first);
    EXPECT_EQ(moved.Pointers()[1], channel);
    EXPECT_EQ(moved[1].data(), channel);
}

}  // namespace
