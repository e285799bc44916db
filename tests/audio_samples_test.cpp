// Float audio to 24-bit samples and the containers' channel order.
#include "module/audio_samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using ::testing::ElementsAre;

TEST(AudioSamplesTest, FloatsRoundToTwentyFourBitsAndClip) {
    struct Case {
        float sample;
        std::int32_t pcm;
    };
    for (const Case c : {Case{0.0f, 0}, Case{0.5f, 4194304}, Case{-0.5f, -4194304},
                         Case{0.25f + 0.6f / 8388608.0f, 2097153},  // rounds up
                         Case{1.0f, 8388607},                       // full scale clips
                         Case{-1.0f, -8388608}, Case{4.0f, 8388607}, Case{-4.0f, -8388608},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0},
                         Case{std::numeric_limits<float>::infinity(), 8388607}}) {
        EXPECT_EQ(host::Pcm24FromFloat(c.sample), c.pcm) << c.sample;
    }
}

TEST(AudioSamplesTest, FiveOneMovesTheSurroundsAfterCentreAndLfe) {
    // The module: L, R, Ls, Rs, C, LFE; the clip: L, R, C, LFE, Ls, Rs.
    EXPECT_THAT(host::ContainerChannelOrder(6), ElementsAre(0, 1, 4, 5, 2, 3));
    EXPECT_THAT(host::ContainerChannelOrder(2), ElementsAre(0, 1));
    EXPECT_THAT(host::ContainerChannelOrder(1), ElementsAre(0));
}

}  // namespace
