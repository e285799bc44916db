// The audio features' edges and full-scale runs: where a channel falls
// silent and sounds again, and how much of it sits clipped, the same to the
// sample however the signal is cut into calls.
#include "verify/signal_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace host::verify {
namespace {

constexpr int kRate = 48000;

// A 1 kHz cosine at -18 dBFS (its peaks on every boundary below) with the samples [gapFrom, gapTo)
// silent and [clipFrom, clipTo) held at full scale.
std::vector<float> Signal(std::int64_t length, std::int64_t gapFrom, std::int64_t gapTo,
                          std::int64_t clipFrom, std::int64_t clipTo) {
    std::vector<float> samples(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        float x = float(0.125 * std::cos(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
        if (i >= gapFrom && i < gapTo) {
            x = 0.0f;
        } else if (i >= clipFrom && i < clipTo) {
            x = 1.0f;
        }
        samples[std::size_t(i)] = x;
    }
    return samples;
}

struct Fed {
    std::vector<SampleEdge> edges;
    double clipped;
};

Fed Feed(const std::vector<float>& samples, std::int64_t piece) {
    SignalFeatures features(kRate, 1, 0, false);
    for (std::size_t at = 0; at < samples.size(); at += std::size_t(piece)) {
        const float* channel = samples.data() + at;
        features.Add(&channel, std::min<std::int64_t>(piece, std::int64_t(samples.size() - at)));
    }
    features.Finish();
    return {features.Edges(0), features.ClippedShare(0)};
}

TEST(SignalFeaturesTest, EdgesAndClippingDoNotDependOnHowTheSignalIsCut) {
    struct Case {
        const char* what;
        std::int64_t gapFrom, gapTo;
        std::int64_t clipFrom, clipTo;
        std::vector<SampleEdge> edges;
    };
    // A gap begins at its first silent sample and ends at the first
    // sounding one; a sine sample near zero before or after it joins it.
    const std::vector<Case> cases = {
        {"a gap of many blocks", 4800, 14400, 0, 0, {{4800, false}, {14400, true}}},
        {"a gap of exactly two milliseconds", 9600, 9696, 0, 0, {{9600, false}, {9696, true}}},
        {"a gap one sample short of two milliseconds", 9600, 9695, 0, 0, {}},
        {"a gap to the end", 24000, 48000, 0, 0, {{24000, false}}},
        {"silence first, then sound", 0, 4800, 0, 0, {{4800, true}}},
        {"a clipped run", 0, 0, 1000, 1500, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> samples = Signal(kRate, c.gapFrom, c.gapTo, c.clipFrom, c.clipTo);
        const double clipped = double(c.clipTo - c.clipFrom) / kRate;
        for (const std::int64_t piece : {std::int64_t{1}, std::int64_t{7}, std::int64_t{48},
                                         std::int64_t{4096}, std::int64_t{kRate}}) {
            const Fed fed = Feed(samples, piece);
            ASSERT_EQ(fed.edges.size(), c.edges.size()) << c.what << ", pieces of " << piece;
            for (std::size_t e = 0; e < c.edges.size(); ++e) {
                EXPECT_EQ(fed.edges[e].sample, c.edges[e].sample) << c.what << ", edge " << e;
                EXPECT_EQ(fed.edges[e].sounding, c.edges[e].sounding) << c.what << ", edge " << e;
            }
            EXPECT_DOUBLE_EQ(fed.clipped, clipped) << c.what << ", pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace host::verify
