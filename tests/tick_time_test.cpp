// Tick times of the host's media-types library.
#include "qelmediatypes/tick_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qelmediatypes::kTicksPerSecond;
using qelmediatypes::TickPeriod;
using qelmediatypes::TickTime;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// One further from zero than kMax, so it has no positive counterpart; the rows that negate or
// divide it rely on that.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// C++ integer division truncates toward zero, which would put -1 tick in frame 0 along with +1.
// Rounding down keeps every frame the same length across zero: one tick before minus three seconds
// is frame -2, where truncation gives -1.
TEST(TickTimeTest, ToFrame64RoundsTowardNegativeInfinity) {
    const std::int64_t threeSeconds = 3 * kTicksPerSecond;
    struct Case {
        std::int64_t ticks;
        std::int64_t frameTicks;
        std::int64_t frames;
    };
    // The range's ends are here as well: kMin is -kMax - 1, one tick past a whole negative frame
    // of kMax, hence -2. A frame length of zero or less gives 0 and must never reach the division.
    const Case cases[] = {
        {2999 * kTicksPerSecond / 1000, threeSeconds, 0},  // 2.999 s
        {threeSeconds, threeSeconds, 1},                   // exactly 3 s
        {threeSeconds - 1, threeSeconds, 0},
        {0, threeSeconds, 0},
        {-1, threeSeconds, -1},
        {-threeSeconds, threeSeconds, -1},
        {-threeSeconds - 1, threeSeconds, -2},
        {48000 * 5292000LL, 5292000, 48000},  // index x ticks gives the index back
        {-7 * 5760000LL, 5760000, -7},
        {kMax, kMax, 1},
        {kMax - 1, kMax, 0},
        {-1, kMax, -1},  // the zero-rate count as a length
        {kMin, 1, kMin},
        {kMin, kMax, -2},
        {12345, 0, 0},  // no length: no frames
        {12345, -5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickTime(c.ticks).ToFrame64(TickPeriod(c.frameTicks)), c.frames)
            << c.ticks << " at " << c.frameTicks;
    }
}

// Signed overflow is undefined in C++, so the clamp has to be decided without first forming the
// sum that overflows.
TEST(TickTimeTest, SumAndDifferenceSaturateAtTheRange) {
    struct Case {
        std::int64_t a;
        std::int64_t b;
        std::int64_t sum;
        std::int64_t difference;
    };
    // In the last row 0 - kMin would be one more than kMax, so it clamps. Subtracting by adding
    // the negated b would fail there, since -kMin itself overflows.
    const Case cases[] = {
        {5, 3, 8, 2},
        {-5, 3, -2, -8},
        {kMax, 1, kMax, kMax - 1},
        {kMin, -1, kMin, kMin + 1},
        {kMax, -1, kMax - 1, kMax},
        {kMin, 1, kMin + 1, kMin},
        {0, kMin, kMin, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((TickTime(c.a) + TickTime(c.b)).Ticks(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ((TickTime(c.a) - TickTime(c.b)).Ticks(), c.difference) << c.a << " - " << c.b;
    }
}

TEST(TickTimeTest, ConstantsAndComparisons) {
    // Both audio rates used in these tests divide it evenly: by 48000 it is 5292000, by 44100 it
    // is 5760000, so a sample is a whole number of ticks.
    EXPECT_EQ(kTicksPerSecond, 254016000000);
    EXPECT_EQ(qelmediatypes::kTime_Zero.Ticks(), 0);
    // The longest period there is stands for no rate at all.
    EXPECT_TRUE(TickPeriod(kMax).IsZeroRate());
    EXPECT_FALSE(TickPeriod(5292000).IsZeroRate());
    EXPECT_LT(TickTime(-1), qelmediatypes::kTime_Zero);
    EXPECT_EQ(TickTime(7), TickTime(3) + TickTime(4));
}

}  // namespace
