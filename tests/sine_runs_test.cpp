// The oscillator's two inner loops: the portable one is the definition, the
// wide one keeps to it within one unit in the last place.
#include "audio/sine_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

std::int64_t UlpDistance(float a, float b) {
    auto key = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : std::int64_t{bits};
    };
    return std::llabs(key(a) - key(b));
}

struct SineRunCase {
    double phase;
    double increment;
    double gain;
    std::int64_t count;
};

// Small and large phases (ten minutes of a 20 kHz tone reach 7.5e7; a week
// of it 7.6e10), odd counts for the last lanes.
const SineRunCase kRuns[] = {
    {0.0, 0.1308996938995747, 0.25, 4801},
    {3.0, 2.6179938779914944, 1.0, 1001},
    {7.5e7, 2.6179938779914944, 0.5, 999},
    {-12.5, 0.011, 0.125, 7},
    {1.0e9, 0.5, 1.0, 13},
    {-3.0e8, 2.6179938779914944, 0.25, 4001},
    {1.0e15, 0.5, 1.0, 9},
    {0x1p53, 0.0, 1.0, 5},  // beyond what is reduced before the library's sine
};

TEST(SineRunsTest, PortableRunIsTheDoubleSineOfTheRunningPhase) {
    for (const SineRunCase& r : kRuns) {
        std::vector<float> out(std::size_t(r.count));
        testora::SineRunPortable(r.phase, r.increment, r.gain, out.data(), r.count);
        double phase = r.phase;
        for (std::int64_t i = 0; i < r.count; ++i) {
            ASSERT_EQ(out[std::size_t(i)], static_cast<float>(std::sin(phase) * r.gain)) << i;
            phase += r.increment;
        }
    }
}

TEST(SineRunsTest, WideRunKeepsWithinOneUlpAndDependsOnThePhaseAlone) {
    if (!testora::HasWideSine()) {
        GTEST_SKIP() << "this processor runs the portable form only";
    }
    for (const SineRunCase& r : kRuns) {
        std::vector<float> portable(std::size_t(r.count));
        std::vector<float> wide(std::size_t(r.count));
        testora::SineRunPortable(r.phase, r.increment, r.gain, portable.data(), r.count);
        testora::SineRunWide(r.phase, r.increment, r.gain, wide.data(), r.count);
        for (std::size_t i = 0; i < wide.size(); ++i) {
            ASSERT_LE(UlpDistance(wide[i], portable[i]), 1) << r.phase << " [" << i << "]";
        }
        // Shorter runs give the same bits for the samples they share.
        for (const std::int64_t shorter : {1, 2, 3, 5}) {
            if (shorter < r.count) {
                std::vector<float> part(static_cast<std::size_t>(shorter));
                testora::SineRunWide(r.phase, r.increment, r.gain, part.data(), shorter);
                for (std::size_t i = 0; i < part.size(); ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(part[i]),
                              std::bit_cast<std::uint32_t>(wide[i]))
                        << shorter << " [" << i << "]";
                }
            }
        }
    }
}

TEST(SineRunsTest, EmptyRunsWriteNothing) {
    std::vector<float> out(4, 9.0f);
    for (const std::int64_t count : {0, -3}) {
        testora::SineRunPortable(0.0, 0.1, 1.0, out.data(), count);
        testora::SineRun(0.0, 0.1, 1.0, out.data(), count);
    }
    EXPECT_EQ(out, std::vector<float>(4, 9.0f));
}

}  // namespace
