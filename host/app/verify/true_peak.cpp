#include "verify/true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host::verify {
namespace {

constexpr unsigned kTaps = 49;
// libebur128 leaves out coefficients this small.
constexpr double kAlmostZero = 0.000001;
// Samples filtered at once: the phases' sums for a block stay in the cache.
constexpr std::size_t kBlock = 256;

// How many times libebur128 oversamples at a rate (0: it takes the sample
// peak).
unsigned FactorFor(int sampleRate) {
    if (sampleRate < 96000) {
        return 4;
    }
    return sampleRate < 192000 ? 2 : 0;
}

// A running peak as libebur128 keeps it: the larger magnitude wins, NaN
// never does.
void Raise(double& peak, double value) {
    if (value > peak) {
        peak = value;
    } else if (-value > peak) {
        peak = -value;
    }
}

}  // namespace

TruePeakMeter::TruePeakMeter(int sampleRate, std::size_t channels)
    : mSamples(channels), mTruePeak(channels, 0.0), mSamplePeak(channels, 0.0) {
    const unsigned factor = FactorFor(sampleRate);
    if (factor == 0) {
        return;
    }
    // A windowed sinc, each coefficient to the phase of its tap, in tap
    // order: libebur128's arithmetic, term for term.
    std::vector<Phase> phases(factor);
    for (unsigned j = 0; j < kTaps; ++j) {
        const double m = double(j) - double(kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero) {
            c = std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor);
        }
        c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (kTaps - 1)));
        if (std::fabs(c) > kAlmostZero) {
            Phase& phase = phases[j % factor];
            phase.ages.push_back(j / factor);
            phase.coefficients.push_back(c);
        }
    }
    for (const Phase& phase : phases) {
        for (const std::size_t age : phase.ages) {
            mHistory = std::max(mHistory, age);
        }
    }
    // A phase that is one sample as it is gives that sample: the sample
    // peak has it already.
    for (Phase& phase : phases) {
        if (!(phase.coefficients.size() == 1 && phase.coefficients[0] == 1.0)) {
            mPhases.push_back(std::move(phase));
        }
    }
    for (std::vector<float>& samples : mSamples) {
        samples.assign(mHistory, 0.0f);
    }
}

void TruePeakMeter::Add(const float* const* channels, std::int64_t count) {
    if (count <= 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t c = 0; c < mSamples.size(); ++c) {
        const float* in = channels[c];
        for (std::size_t i = 0; i < n; ++i) {
            Raise(mSamplePeak[c], double(in[i]));
        }
        if (mPhases.empty()) {
            continue;
        }
        // The samples of this call after those it needs from the calls before.
        std::vector<float>& samples = mSamples[c];
        samples.resize(mHistory);
        samples.insert(samples.end(), in, in + n);
        const float* now = samples.data() + mHistory;
        double sums[kBlock];
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t length = std::min(kBlock, n - from);
            for (const Phase& phase : mPhases) {
                std::fill_n(sums, length, 0.0);
                for (std::size_t t = 0; t < phase.ages.size(); ++t) {
                    const float* x = now + from - phase.ages[t];
                    const double k = phase.coefficients[t];
                    for (std::size_t i = 0; i < length; ++i) {
                        sums[i] += double(x[i]) * k;
                    }
                }
                for (std::size_t i = 0; i < length; ++i) {
                    Raise(mTruePeak[c], double(float(sums[i])));
                }
            }
        }
        samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(mHistory));
    }
}

double TruePeakMeter::Peak(std::size_t channel) const {
    return mTruePeak[channel] > mSamplePeak[channel] ? mTruePeak[channel] : mSamplePeak[channel];
}

}  // namespace host::verify
