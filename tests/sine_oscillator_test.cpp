// The sine oscillator against the values it must give.
#include "audio/sine_oscillator.h"
#include "hostkit/channel_buffers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using hostkit::ChannelBuffers;

using testora::GenerateSine;
using testora::TickPeriod;
using testora::TickTime;

constexpr TickPeriod k48k(5292000);
constexpr TickPeriod k44k1(5760000);

std::vector<float> Sine(TickPeriod rate, std::int64_t startIndex, float frequency, float amplitude,
                        std::int64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    GenerateSine(rate, TickTime(startIndex * rate.Ticks()), frequency, amplitude, out.data(), count,
                 false);
    return out;
}

// The oscillator's definition, one double sine per sample: the value every
// faster path must reproduce to one unit in the last place of the float.
float ReferenceSample(TickPeriod rate, std::int64_t startIndex, float frequency, float amplitude,
                      std::int64_t i) {
    const double cycles = double(frequency) / testora::TicksToRate(rate.Ticks());
    const double x = double(startIndex) * cycles;
    double phase = (x - double(static_cast<std::int64_t>(x))) * testora::kTwoPi;
    const double increment = cycles * testora::kTwoPi;
    for (std::int64_t n = 0; n < i; ++n) {
        phase += increment;
    }
    return static_cast<float>(std::sin(phase) * double(amplitude));
}

std::int64_t UlpDistance(float a, float b) {
    auto key = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : std::int64_t{bits};
    };
    return std::llabs(key(a) - key(b));
}

TEST(SineOscillatorTest, ValuesOfA1kHzToneAt48kHz) {
    const auto out = Sine(k48k, 0, 1000.0f, 0.25f, 49);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[12], 0.25f);
    EXPECT_EQ(out[36], -0.25f);
    // Not zero: the angle is 2 pi rounded to a float.
    EXPECT_NEAR(out[24], -2.19e-8f, 0.01e-8f);
    EXPECT_NEAR(out[48], 4.37e-8f, 0.01e-8f);
    // A second later the tone starts again from the same phase.
    const auto later = Sine(k48k, 48000, 1000.0f, 0.25f, 13);
    EXPECT_EQ(later[0], 0.0f);
    EXPECT_EQ(later[12], 0.25f);
}

TEST(SineOscillatorTest, StaysWithinOneUlpOfTheDoubleSine) {
    struct Case {
        TickPeriod rate;
        std::int64_t start;
        float frequency;
        float amplitude;
        std::int64_t count;
    };
    const Case cases[] = {
        {k48k, 0, 1000.0f, 0.25f, 4800},
        {k44k1, 123457, 997.0f, 1.0f, 3000},
        {k48k, -96001, 88.5f, 0.125f, 2000},
        {k48k, 28'800'000'000, 20000.0f, 0.5f, 1000},  // a week into the clip
        {k44k1, 5, 19999.5f, 0.0625f, 44100},
    };
    for (const Case& c : cases) {
        const auto out = Sine(c.rate, c.start, c.frequency, c.amplitude, c.count);
        for (std::int64_t i = 0; i < c.count; i += 97) {
            const float expected = ReferenceSample(c.rate, c.start, c.frequency, c.amplitude, i);
            ASSERT_LE(UlpDistance(out[std::size_t(i)], expected), 1)
                << c.frequency << " Hz from " << c.start << " [" << i << "]";
        }
    }
}

TEST(SineOscillatorTest, EnvelopeZeroFrequencyAndEmptyCounts) {
    // The envelope is the amplitude itself, at any frequency and rate.
    for (const TickPeriod rate : {k48k, TickPeriod(1), TickPeriod(TickPeriod::kZeroRateTicks)}) {
        std::vector<float> out(5, 9.0f);
        GenerateSine(rate, TickTime(12345), 440.0f, 0.125f, out.data(), 5, true);
        EXPECT_EQ(out, std::vector<float>(5, 0.125f));
    }
    EXPECT_EQ(Sine(k48k, 777, 0.0f, 0.5f, 100), std::vector<float>(100, 0.0f));

    ChannelBuffers buffers(1, 4);
    for (const std::int64_t count : {0, -1, -100}) {
        for (const bool envelope : {false, true}) {
            GenerateSine(k48k, TickTime(0), 1000.0f, 0.25f, buffers.Pointers()[0], count, envelope);
        }
    }
    EXPECT_TRUE(buffers.ChannelUntouched(0));
}

// There are no samples to take at no rate: silence, not NaN.
TEST(SineOscillatorTest, TheZeroRateWritesSilence) {
    std::vector<float> out(8, 9.0f);
    GenerateSine(TickPeriod(TickPeriod::kZeroRateTicks), TickTime(-5), 1000.0f, 0.25f, out.data(),
                 8, false);
    for (const float sample : out) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(sample), 0u);
    }
}

// Cut anywhere, the tone continues; where a piece starts at the same index
// the values are the same bits.
TEST(SineOscillatorTest, SplitRequestsContinueTheSameSine) {
    const auto whole = Sine(k48k, 0, 1000.0f, 0.25f, 48);
    const auto first = Sine(k48k, 0, 1000.0f, 0.25f, 24);
    const auto second = Sine(k48k, 24, 1000.0f, 0.25f, 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(first[std::size_t(i)], whole[std::size_t(i)]) << i;
        EXPECT_NEAR(second[std::size_t(i)], whole[std::size_t(i + 24)], 1e-7f) << i;
    }
}

}  // namespace
