// Tone bursts found to the sample in sound they replace: a frame's worth
// of a sine from phase 0, over silence, a steady tone or another burst's
// frequency, at the rates clips are made at.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "verify/tone_bursts.h"

namespace {

using host::verify::ToneBurst;
using host::verify::ToneBurstFinder;

struct Burst {
    double firstSample;  // may fall between samples (a resampled stream)
    double frequency;
    std::int64_t samples;
};

// channels of a tone (0: silence) with the bursts written over it.
std::vector<std::vector<float>> Sound(int rate, int channels, std::int64_t count, double toneHz,
                                      const std::vector<Burst>& bursts) {
    std::vector<std::vector<float>> sound(static_cast<std::size_t>(channels),
                                          std::vector<float>(static_cast<std::size_t>(count)));
    for (std::int64_t n = 0; n < count; ++n) {
        double value =
            toneHz > 0.0 ? 0.25 * std::sin(2.0 * std::numbers::pi * toneHz * n / rate) : 0.0;
        for (const Burst& b : bursts) {
            const double k = double(n) - b.firstSample;
            if (k >= 0.0 && k < double(b.samples)) {
                value = 0.1 * std::sin(2.0 * std::numbers::pi * b.frequency * k / rate);
            }
        }
        for (auto& channel : sound) {
            channel[std::size_t(n)] = float(value);
        }
    }
    return sound;
}

// Fed in blocks of an awkward size, as a decoder hands them on.
std::vector<ToneBurst> Find(int rate, const std::vector<std::vector<float>>& sound) {
    ToneBurstFinder finder(rate, int(sound.size()), {3000.0, 4500.0, 1000.0});
    const auto count = std::int64_t(sound[0].size());
    for (std::int64_t at = 0; at < count; at += 1001) {
        std::vector<const float*> pointers;
        for (const auto& channel : sound) {
            pointers.push_back(channel.data() + at);
        }
        finder.Add(pointers.data(), std::min<std::int64_t>(1001, count - at));
    }
    return finder.Finish();
}

TEST(ToneBursts, EachIsFoundToTheSample) {
    struct Case {
        int rate;
        double toneHz;
        std::vector<Burst> bursts;
    };
    const std::vector<Case> cases = {
        {48000, 0.0, {{48000, 3000, 1920}, {96000, 4500, 1920}}},
        {48000, 1000.0, {{48000, 3000, 1920}, {96817, 4500, 1920}}},
        {44100, 1000.0, {{44100, 3000, 1764}, {88200 + 37, 3000, 1471}}},
        // Between samples, as a resampler leaves it.
        {48000, 400.0, {{48000.4, 3000, 1920}, {96000.7, 4500, 1920}}},
        // One frame at 60 fps, and pips in silence.
        {48000, 0.0, {{24000, 3000, 800}, {72000, 1000, 1920}}},
    };
    for (const Case& c : cases) {
        const auto found = Find(c.rate, Sound(c.rate, 2, 3 * c.rate, c.toneHz, c.bursts));
        ASSERT_EQ(found.size(), c.bursts.size()) << c.rate << " " << c.toneHz;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].sample, c.bursts[i].firstSample, 0.2) << c.rate << " " << i;
            EXPECT_EQ(found[i].frequency, c.bursts[i].frequency);
            EXPECT_EQ(found[i].channels, 2);
        }
    }
}

TEST(ToneBursts, ASteadyToneAtABurstsFrequencyIsNone) {
    // 1 kHz throughout, and a stretch of 3 kHz far longer than a frame.
    auto sound = Sound(48000, 1, 48000 * 2, 1000.0, {{30000, 3000, 20000}});
    EXPECT_TRUE(Find(48000, sound).empty());
}

TEST(ToneBursts, ChannelsCarryingOneAreOneBurst) {
    auto sound = Sound(48000, 2, 48000 * 2, 0.0, {{48000, 3000, 1920}});
    // The right channel's burst a little later: one burst, the median's.
    auto late = Sound(48000, 1, 48000 * 2, 0.0, {{48010, 3000, 1920}});
    sound[1] = late[0];
    const auto found = Find(48000, sound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].channels, 2);
    EXPECT_NEAR(found[0].sample, 48010, 0.2);
}

}  // namespace
