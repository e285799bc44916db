// The oscillator's two inner loops: the portable one is the definition, the
// wide one keeps to it within one unit in the last place.
#include "audio/sine_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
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

// Samples of each run in kRuns, in its order: the sine of the running phase
// (the phases summed in double precision, as the definition has them) to 60
// digits, times the gain, rounded to the nearest float. The exact sums show:
// sample 2400 of the first run, 100 pi less the sums' rounding, is -1.25e-12.
struct ReferenceSample {
    std::int64_t index;
    float value;
};
const std::vector<ReferenceSample> kReferences[] = {
    {{0, 0.0f},
     {1, 0.0326315463f},
     {4, 0.125f},
     {2400, -1.25006407e-12f},
     {4800, -1.57162235e-11f}},
    {{0, 0.141120002f},
     {1, -0.617209733f},
     {4, 0.786798656f},
     {500, -0.927918673f},
     {1000, 0.786798656f}},
    {{0, -0.496767312f},
     {1, 0.401830673f},
     {4, 0.297543436f},
     {499, -0.401830435f},
     {998, -0.199223101f}},
    {{0, 0.00829023682f},
     {1, 0.00966168102f},
     {3, 0.0124008944f},
     {4, 0.013768333f},
     {6, 0.0164980479f}},
    {{0, 0.545843422f},
     {1, 0.880727232f},
     {4, 0.534737647f},
     {6, -0.422138274f},
     {12, 0.289983988f}},
    {{0, 0.10988801f},
     {1, 0.0171113256f},
     {4, -0.249413714f},
     {2000, 0.139520213f},
     {4000, -0.249414623f}},
    {{0, 0.858272791f}, {1, 0.507167041f}, {4, -0.82381326f}, {8, -0.17261824f}},
    {{0, -0.848925948f}, {1, -0.848925948f}, {2, -0.848925948f}, {4, -0.848925948f}},
};
static_assert(std::size(kReferences) == std::size(kRuns));

TEST(SineRunsTest, PortableRunGivesTheReferenceSinesAndWritesCountSamples) {
    for (std::size_t r = 0; r < std::size(kRuns); ++r) {
        const SineRunCase& run = kRuns[r];
        std::vector<float> out(std::size_t(run.count) + 1, 9.0f);
        testora::SineRunPortable(run.phase, run.increment, run.gain, out.data(), run.count);
        for (const ReferenceSample& sample : kReferences[r]) {
            EXPECT_EQ(out[std::size_t(sample.index)], sample.value)
                << "phase " << run.phase << " [" << sample.index << "]";
        }
        EXPECT_EQ(out.back(), 9.0f) << "phase " << run.phase << ": written past the run";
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
