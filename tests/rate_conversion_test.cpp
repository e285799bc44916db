// Sample rates to ticks per sample and back.
#include "audio/rate_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using testora::RateToTicks;
using testora::TickPeriod;
using testora::TicksToRate;

TEST(RateConversionTest, CommonRatesConvertExactlyBothWays) {
    struct Case {
        float rate;
        std::int64_t ticks;
    };
    for (const Case c :
         {Case{48000.0f, 5292000}, Case{44100.0f, 5760000}, Case{22050.0f, 11520000},
          Case{11025.0f, 23040000}, Case{96000.0f, 2646000}, Case{1.0f, 254016000000}}) {
        EXPECT_EQ(RateToTicks(c.rate), c.ticks) << c.rate;
        EXPECT_EQ(TicksToRate(c.ticks), static_cast<double>(c.rate)) << c.rate;
    }
}

TEST(RateConversionTest, FractionalRatesTruncate) {
    // 254016000000 / 29.97 (as a float) = 8475675686.5...
    EXPECT_EQ(RateToTicks(29.97f), static_cast<std::int64_t>(254016000000.0 / double(29.97f)));
    EXPECT_EQ(RateToTicks(7.0f), 36288000000);
    // Above kTicksPerSecond a sample lasts less than a tick.
    EXPECT_EQ(RateToTicks(3.0e11f), 0);
}

// Rates that have no tick count give the count that stands for no rate.
TEST(RateConversionTest, UnusableRatesGiveTheZeroRateCount) {
    const float cases[] = {0.0f,
                           -0.0f,
                           -48000.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1.0e-9f,                                    // 2.5e20 ticks
                           std::numeric_limits<float>::denorm_min()};  // far beyond 2^63
    for (const float rate : cases) {
        EXPECT_EQ(RateToTicks(rate), TickPeriod::kZeroRateTicks) << rate;
    }
    // Around the smallest rate whose count fits 64 bits (8.5e18 and 9.4e18 ticks).
    EXPECT_EQ(RateToTicks(3.0e-8f), static_cast<std::int64_t>(254016000000.0 / double(3.0e-8f)));
    EXPECT_EQ(RateToTicks(2.7e-8f), TickPeriod::kZeroRateTicks);
    EXPECT_EQ(TicksToRate(TickPeriod::kZeroRateTicks), 0.0);
}

}  // namespace
