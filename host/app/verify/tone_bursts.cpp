#include "verify/tone_bursts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace host::verify {
namespace {

// The samples kept of each channel: a burst's run ends a block after its
// last, and its first sample is looked for a few milliseconds around the
// run's start.
constexpr double kKeptSeconds = 0.2;
// The run's first block lies within this of the burst's first sample.
constexpr double kSearchMs = 2.0;

using Complex = std::complex<double>;

struct Found {
    double sample;
    double frequency;
};

}  // namespace

struct ToneBurstFinder::State {
    int rate;
    int channelCount;
    std::vector<double> frequencies;
    std::int64_t block;     // samples a block
    std::int64_t kept;      // samples kept a channel
    std::int64_t next = 0;  // the next sample's index
    // The block being gathered: each frequency's phasor per sample of it.
    std::vector<std::vector<Complex>> phasors;  // [frequency][sample of the block]
    // A frequency of whole Hz repeats its phase every rate / gcd(Hz, rate)
    // samples: its phasors over one such cycle, worked out once (the same
    // values as computed sample by sample); empty for other frequencies.
    std::vector<std::vector<Complex>> cycles;  // [frequency][sample mod its cycle]
    struct Channel {
        std::vector<float> ring;    // sample n at n % kept
        std::vector<Complex> sums;  // per frequency, this block
        double energy = 0.0;
        int runFrequency = -1;      // -1: no run
        std::int64_t runStart = 0;  // its first block
        std::int64_t runBlocks = 0;
        std::vector<Found> found;
    };
    std::vector<Channel> channels;

    double At(const Channel& c, std::int64_t n) const {
        return n < 0 || n >= next || n < next - kept ? 0.0 : c.ring[std::size_t(n % kept)];
    }

    double Omega(int f) const {
        return 2.0 * std::numbers::pi * frequencies[std::size_t(f)] / rate;
    }

    // omega n for sample n, reduced to a turn: exactly, in whole numbers,
    // for a frequency of whole Hz, however far into the stream n is.
    double Phase(int f, std::int64_t n) const {
        const double hz = frequencies[std::size_t(f)];
        if (hz == std::floor(hz)) {
            const std::int64_t turns = (std::int64_t(hz) * (n % rate)) % rate;
            return 2.0 * std::numbers::pi * double(turns) / rate;
        }
        return std::fmod(Omega(f) * double(n), 2.0 * std::numbers::pi);
    }

    void StartBlock(std::int64_t first) {
        for (std::size_t f = 0; f < frequencies.size(); ++f) {
            const std::vector<Complex>& cycle = cycles[f];
            const auto length = std::int64_t(cycle.size());
            for (std::int64_t i = 0; i < block; ++i) {
                phasors[f][std::size_t(i)] = length > 0
                                                 ? cycle[std::size_t((first + i) % length)]
                                                 : std::polar(1.0, -Phase(int(f), first + i));
            }
        }
    }

    void EndBlock(Channel& c, std::int64_t index) {
        int frequency = -1;
        const double meanSquare = c.energy / double(block);
        if (meanSquare > kQuietest) {
            for (std::size_t f = 0; f < frequencies.size(); ++f) {
                const double share =
                    2.0 * std::norm(c.sums[f]) / (double(block) * double(block) * meanSquare);
                if (share > kBurstShare) {
                    frequency = int(f);
                }
            }
        }
        if (frequency >= 0 && frequency == c.runFrequency) {
            ++c.runBlocks;
        } else {
            EndRun(c);
            c.runFrequency = frequency;
            c.runStart = index;
            c.runBlocks = frequency >= 0 ? 1 : 0;
        }
        c.energy = 0.0;
        std::fill(c.sums.begin(), c.sums.end(), Complex{});
    }

    void EndRun(Channel& c) {
        if (c.runFrequency < 0) {
            return;
        }
        const double ms = double(c.runBlocks * block) * 1000.0 / rate;
        if (ms >= kShortestBurstMs && ms <= kLongestBurstMs) {
            c.found.push_back({FirstSample(c), frequencies[std::size_t(c.runFrequency)]});
        }
        c.runFrequency = -1;
    }

    // The burst's first sample: the sine's phase and level over the run's
    // inside lock a sine to it; the edge is the sample after the last that
    // sound and sine do not share (by a fifth of its level), and the first
    // sample the start the phase puts nearest the edge. The edge alone can
    // be a few samples early where the sound before happens to run close
    // to the sine (the module's tone and a burst both start at phase 0 on
    // a frame's first sample at 25 fps).
    double FirstSample(const Channel& c) const {
        const double omega = Omega(c.runFrequency);
        const std::int64_t start = c.runStart * block;
        const std::int64_t end = (c.runStart + c.runBlocks) * block;
        const auto margin = std::int64_t(kSearchMs * rate / 1000.0);
        Complex sum{};
        std::int64_t inside = 0;
        for (std::int64_t n = start + margin; n < end - margin; ++n, ++inside) {
            sum += At(c, n) * std::polar(1.0, -Phase(c.runFrequency, n));
        }
        // x[n] = A sin(omega (n - n0)): the sum's phase is -omega n0 - pi / 2,
        // its size A x inside / 2.
        const double theta = std::arg(sum) + std::numbers::pi / 2.0;
        const double level = inside > 0 ? 2.0 * std::abs(sum) / double(inside) : 0.0;
        const double most = 0.2 * level;
        std::int64_t best = start - margin;
        for (std::int64_t n = start - margin; n <= start + margin; ++n) {
            const double apart = At(c, n) - level * std::sin(Phase(c.runFrequency, n) + theta);
            if (std::abs(apart) > most) {
                best = n + 1;
            }
        }
        // Where the phase puts the sine's start, nearest the edge found.
        const double period = 2.0 * std::numbers::pi / omega;
        double phased = -theta / omega;
        phased += std::round((double(best) - phased) / period) * period;
        return phased;
    }
};

ToneBurstFinder::ToneBurstFinder(int sampleRate, int channels, std::vector<double> frequencies)
    : mState(std::make_unique<State>()) {
    State& s = *mState;
    s.rate = std::max(1, sampleRate);
    s.channelCount = std::max(0, channels);
    for (double f : frequencies) {
        if (f > 0.0 && f * 2.0 < s.rate) {
            s.frequencies.push_back(f);
        }
    }
    s.block = std::max<std::int64_t>(1, s.rate / 1000);
    s.kept = std::max<std::int64_t>(s.block * 4, std::int64_t(kKeptSeconds * s.rate));
    s.phasors.assign(s.frequencies.size(), std::vector<Complex>(std::size_t(s.block)));
    s.cycles.resize(s.frequencies.size());
    for (std::size_t f = 0; f < s.frequencies.size(); ++f) {
        const double hz = s.frequencies[f];
        if (hz == std::floor(hz)) {
            const std::int64_t length = s.rate / std::gcd(std::int64_t(hz), std::int64_t{s.rate});
            for (std::int64_t n = 0; n < length; ++n) {
                s.cycles[f].push_back(std::polar(1.0, -s.Phase(int(f), n)));
            }
        }
    }
    s.channels.resize(std::size_t(s.channelCount));
    for (State::Channel& c : s.channels) {
        c.ring.assign(std::size_t(s.kept), 0.0f);
        c.sums.assign(s.frequencies.size(), Complex{});
    }
    s.StartBlock(0);
}

ToneBurstFinder::~ToneBurstFinder() = default;

void ToneBurstFinder::Add(const float* const* channels, std::int64_t count) {
    State& s = *mState;
    if (s.frequencies.empty()) {
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t n = s.next;
        const auto inBlock = std::size_t(n % s.block);
        for (int ch = 0; ch < s.channelCount; ++ch) {
            State::Channel& c = s.channels[std::size_t(ch)];
            const double x = channels[ch][i];
            c.ring[std::size_t(n % s.kept)] = float(x);
            c.energy += x * x;
            for (std::size_t f = 0; f < s.frequencies.size(); ++f) {
                c.sums[f] += x * s.phasors[f][inBlock];
            }
        }
        s.next = n + 1;
        if (inBlock + 1 == std::size_t(s.block)) {
            for (State::Channel& c : s.channels) {
                s.EndBlock(c, n / s.block);
            }
            s.StartBlock(s.next);
        }
    }
}

std::vector<ToneBurst> ToneBurstFinder::Finish() {
    State& s = *mState;
    for (State::Channel& c : s.channels) {
        s.EndRun(c);
    }
    return FoundSoFar();
}

std::size_t ToneBurstFinder::RunsFound() const {
    std::size_t runs = 0;
    for (const State::Channel& c : mState->channels) {
        runs += c.found.size();
    }
    return runs;
}

std::vector<ToneBurst> ToneBurstFinder::FoundSoFar() const {
    const State& s = *mState;
    std::vector<std::pair<double, double>> all;  // first sample, frequency
    for (const State::Channel& c : s.channels) {
        for (const Found& f : c.found) {
            all.emplace_back(f.sample, f.frequency);
        }
    }
    std::sort(all.begin(), all.end());
    std::vector<ToneBurst> bursts;
    const double near = s.rate / 1000.0;
    for (std::size_t i = 0; i < all.size();) {
        std::vector<double> group;
        std::size_t j = i;
        while (j < all.size() && all[j].first - all[i].first <= near &&
               all[j].second == all[i].second) {
            group.push_back(all[j].first);
            ++j;
        }
        bursts.push_back({group[group.size() / 2], all[i].second, int(group.size())});
        i = j;
    }
    return bursts;
}

}  // namespace host::verify
