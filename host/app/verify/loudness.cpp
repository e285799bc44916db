#include "verify/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>

#include "host_error.h"
#include "hostkit/channel_identities.h"

namespace host::verify {
namespace {

// How a channel of each identity counts towards loudness: the LFE not at
// all, the surrounds at +1.5 dB.
int WeightingOf(std::string_view identity) {
    if (identity == "L") {
        return EBUR128_LEFT;
    }
    if (identity == "R") {
        return EBUR128_RIGHT;
    }
    if (identity == "LFE") {
        return EBUR128_UNUSED;
    }
    if (identity == "Ls") {
        return EBUR128_LEFT_SURROUND;
    }
    if (identity == "Rs") {
        return EBUR128_RIGHT_SURROUND;
    }
    return EBUR128_CENTER;
}

// A channel's weighting by the layout's name for it, else by its place in
// the containers' 5.1; any other channel counts once.
int ChannelWeighting(const std::string& name, std::size_t index, std::size_t count) {
    if (const auto identity = hostkit::IdentityOfStoredName(name)) {
        return WeightingOf(*identity);
    }
    if (count == std::size(hostkit::kSurroundChannels)) {
        for (const hostkit::ChannelIdentity& channel : hostkit::kSurroundChannels) {
            if (channel.containerPosition == index) {
                return WeightingOf(channel.identity);
            }
        }
    }
    return index == 0 ? EBUR128_LEFT : (index == 1 ? EBUR128_RIGHT : EBUR128_CENTER);
}

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Short-term loudness is taken every 100 ms, once its 3 s window is full.
constexpr int kShortTermStepsPerSecond = 10;
constexpr int kShortTermSeconds = 3;
constexpr int kStepMs = 1000 / kShortTermStepsPerSecond;
constexpr std::size_t kStepsPerWindow = kShortTermSeconds * kShortTermStepsPerSecond;

// libebur128's loudness of a K-weighted mean square, and back.
double LoudnessOf(double energy) {
    return energy > 0.0 ? 10.0 * (std::log(energy) / std::log(10.0)) - 0.691 : -HUGE_VAL;
}
double EnergyOf(double loudness) {
    return std::pow(10.0, (loudness + 0.691) / 10.0);
}

// Loudness range as EBU Tech 3342 gives it: the spread between the 10th and
// the 95th percentile of the short-term values that pass the absolute gate
// (-70 LUFS) and the relative one (20 LU below their mean power). Taken ten
// times a second, as meters (and FFmpeg's ebur128 filter) take it;
// libebur128's own range takes a value a second, which on a clip of a few
// seconds is a handful of values and reads differently.
double LoudnessRange(std::vector<double> shortTerm) {
    std::erase_if(shortTerm, [](double l) { return !(l > -70.0); });
    if (shortTerm.empty()) {
        return 0.0;
    }
    double power = 0.0;
    for (double l : shortTerm) {
        power += std::pow(10.0, l / 10.0);
    }
    const double gate = 10.0 * std::log10(power / double(shortTerm.size())) - 20.0;
    std::erase_if(shortTerm, [&](double l) { return l < gate; });
    std::sort(shortTerm.begin(), shortTerm.end());
    // The nearest-rank percentile: the value that many of the sorted values reach.
    const auto at = [&](double share) {
        const auto rank = std::lround(share * double(shortTerm.size()));
        return shortTerm[std::size_t(std::max(1L, rank) - 1)];
    };
    return at(0.95) - at(0.10);
}

}  // namespace

struct LoudnessMeter::State {
    std::unique_ptr<ebur128_state, StateDeleter> meter;
    std::size_t channels = 0;
    int sampleRate = 0;
    std::int64_t fed = 0;
    std::int64_t steps = 0;  // short-term steps taken or passed
    std::vector<double> shortTerm;
    // The mean square of each of the last kStepsPerWindow steps, oldest first.
    std::deque<double> stepEnergy;
    std::vector<float> interleaved;

    // The sample count at which step n is taken.
    std::int64_t StepEnd(std::int64_t n) const {
        return (n * sampleRate + kShortTermStepsPerSecond - 1) / kShortTermStepsPerSecond;
    }
    // Feeds samples [from, to) of the buffers.
    void Feed(const float* const* buffers, std::int64_t from, std::int64_t to) {
        const auto count = std::size_t(to - from);
        interleaved.resize(count * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < count; ++i) {
                interleaved[i * channels + c] = buffers[c][std::size_t(from) + i];
            }
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), count) != EBUR128_SUCCESS) {
            throw HostError("loudness: out of memory");
        }
        fed += to - from;
    }
    // At the end of a step, once 3 s are in: the short-term loudness. Where
    // steps are whole 100 ms windows of the meter's (rates in tens of
    // hertz), it is the mean of the last kStepsPerWindow steps' mean
    // squares; asking the meter for it sums its whole 3 s window again at
    // every step.
    void TakeStep() {
        const bool full = fed >= std::int64_t{kShortTermSeconds} * sampleRate;
        double loudness = 0.0;
        if (sampleRate % kShortTermStepsPerSecond != 0) {
            if (full && ebur128_loudness_shortterm(meter.get(), &loudness) == EBUR128_SUCCESS) {
                shortTerm.push_back(loudness);
            }
            return;
        }
        if (ebur128_loudness_window(meter.get(), kStepMs, &loudness) != EBUR128_SUCCESS) {
            stepEnergy.clear();  // no window is whole until 3 s more are in
            return;
        }
        stepEnergy.push_back(EnergyOf(loudness));
        if (stepEnergy.size() > kStepsPerWindow) {
            stepEnergy.pop_front();
        }
        if (full && stepEnergy.size() == kStepsPerWindow) {
            double sum = 0.0;
            for (double e : stepEnergy) {
                sum += e;
            }
            shortTerm.push_back(LoudnessOf(sum / double(kStepsPerWindow)));
        }
    }
};

LoudnessMeter::LoudnessMeter(int sampleRate, const std::vector<std::string>& channelNames)
    : mState(std::make_unique<State>()) {
    State& state = *mState;
    state.channels = channelNames.size();
    state.sampleRate = sampleRate;
    if (sampleRate <= 0 || state.channels == 0) {
        throw HostError("loudness: no channels or no sample rate to measure");
    }
    // The meter keeps as much audio as its longest window: 3 s with the
    // short-term mode (7 MB for 5.1 at 48 kHz, all of it memory the process
    // touches for the first time), 400 ms without. The short-term values are
    // the meter's own only where the steps are not whole 100 ms windows.
    const int shortTerm = sampleRate % kShortTermStepsPerSecond != 0 ? EBUR128_MODE_S : 0;
    state.meter.reset(ebur128_init(static_cast<unsigned>(state.channels),
                                   static_cast<unsigned long>(sampleRate),
                                   EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | shortTerm));
    if (!state.meter) {
        throw HostError("loudness: the meter cannot be set up for " +
                        std::to_string(state.channels) + " channels at " +
                        std::to_string(sampleRate) + " Hz");
    }
    for (std::size_t c = 0; c < state.channels; ++c) {
        ebur128_set_channel(state.meter.get(), static_cast<unsigned>(c),
                            ChannelWeighting(channelNames[c], c, state.channels));
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const float* const* channels, std::int64_t count) {
    State& state = *mState;
    const std::int64_t end = state.fed + count;
    const std::int64_t start = state.fed;
    while (state.fed < end) {
        const std::int64_t stepEnd = state.StepEnd(state.steps + 1);
        const std::int64_t to = std::min(end, stepEnd);
        state.Feed(channels, state.fed - start, to - start);
        if (state.fed == stepEnd) {
            ++state.steps;
            state.TakeStep();
        }
    }
}

LoudnessResult LoudnessMeter::Result() const {
    LoudnessResult result;
    double integrated = 0.0;
    if (ebur128_loudness_global(mState->meter.get(), &integrated) == EBUR128_SUCCESS &&
        std::isfinite(integrated)) {
        result.integratedLufs = integrated;
    }
    result.rangeLu = LoudnessRange(mState->shortTerm);
    double peak = 0.0;
    for (std::size_t c = 0; c < mState->channels; ++c) {
        double channelPeak = 0.0;
        if (ebur128_true_peak(mState->meter.get(), static_cast<unsigned>(c), &channelPeak) ==
            EBUR128_SUCCESS) {
            peak = std::max(peak, channelPeak);
        }
    }
    if (peak > 0.0) {
        result.truePeakDbtp = 20.0 * std::log10(peak);
    }
    return result;
}

}  // namespace host::verify
