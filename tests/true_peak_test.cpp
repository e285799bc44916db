#include "verify/true_peak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// libebur128's true peak of each channel, fed interleaved samples a
// tenth of a second at a time.
std::vector<double> LibraryPeaks(int rate, const std::vector<std::vector<float>>& channels) {
    const std::size_t count = channels.front().size();
    std::unique_ptr<ebur128_state, MeterDeleter> meter(ebur128_init(
        unsigned(channels.size()), unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    std::vector<float> interleaved;
    const std::size_t step = std::size_t(rate) / 10;
    for (std::size_t from = 0; from < count; from += step) {
        const std::size_t n = std::min(step, count - from);
        interleaved.clear();
        for (std::size_t i = from; i < from + n; ++i) {
            for (const auto& channel : channels) {
                interleaved.push_back(channel[i]);
            }
        }
        ebur128_add_frames_float(meter.get(), interleaved.data(), n);
    }
    std::vector<double> peaks;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        double peak = 0.0;
        ebur128_true_peak(meter.get(), unsigned(c), &peak);
        peaks.push_back(peak);
    }
    return peaks;
}

// The meter's peaks, fed the samples in pieces of `piece`.
std::vector<double> MeterPeaks(int rate, const std::vector<std::vector<float>>& channels,
                               std::size_t piece) {
    host::verify::TruePeakMeter meter(rate, channels.size());
    const std::size_t count = channels.front().size();
    for (std::size_t from = 0; from < count; from += piece) {
        std::vector<const float*> at;
        for (const auto& channel : channels) {
            at.push_back(channel.data() + from);
        }
        meter.Add(at.data(), std::int64_t(std::min(piece, count - from)));
    }
    std::vector<double> peaks;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        peaks.push_back(meter.Peak(c));
    }
    return peaks;
}

// At each rate libebur128 oversamples differently, signals whose true peak
// lies between samples (sines near a quarter and a half of the rate,
// alternating full-scale samples, a lone impulse at the very end), noise,
// silence and values no decoder makes (NaN, infinity, beyond full scale):
// the same peaks to the bit, in pieces of any size.
TEST(TruePeakMeterTest, PeaksAreLibebur128s) {
    for (const int rate : {44100, 48000, 96000, 192000}) {
        const std::size_t count = std::size_t(rate) / 2 + 37;
        std::vector<std::vector<float>> channels(7, std::vector<float>(count, 0.0f));
        std::uint32_t state = 2024;
        for (std::size_t i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            channels[0][i] =
                float(0.9 * std::sin(2 * std::numbers::pi * (rate / 4.0 - 11.0) * t + 0.3));
            channels[1][i] = float(std::sin(2 * std::numbers::pi * (rate / 2.0 - 101.0) * t + 0.7));
            channels[2][i] = i % 2 == 0 ? 1.0f : -1.0f;
            state = state * 1664525u + 1013904223u;
            channels[3][i] = float(int(state >> 8) - (1 << 23)) / float(1 << 23);
            channels[5][i] = i % 1000 == 999   ? std::numeric_limits<float>::quiet_NaN()
                             : i % 1000 == 500 ? 3.5f
                                               : 0.25f;
        }
        channels[4][count - 1] = -0.75f;  // channel 4 silent but for its last sample
        channels[6][count / 2] = std::numeric_limits<float>::infinity();
        const std::vector<double> library = LibraryPeaks(rate, channels);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4800}, count}) {
            const std::vector<double> ours = MeterPeaks(rate, channels, piece);
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const std::string where = "rate " + std::to_string(rate) + " piece " +
                                          std::to_string(piece) + " channel " + std::to_string(c);
                if (std::isnan(library[c])) {
                    EXPECT_TRUE(std::isnan(ours[c])) << where;
                } else {
                    EXPECT_EQ(ours[c], library[c]) << where;
                }
            }
        }
    }
}

}  // namespace
