#include "verify/audio_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <numeric>

#include "host_error.h"
#include "hostkit/channel_identities.h"
#include "hostkit/identification_signals.h"
#include "module/audio_samples.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_options.h"
#include "sdk/records.h"
#include "verify/loudness.h"
#include "verify/signal_features.h"
#include "verify/wording.h"

namespace host::verify {
namespace {

// A block sounds when it is within 30 dB of the module's identification
// level (0.125, a mean square of 0.0078) and a frame around it holds a tone:
// noise at any level is not a signal.
constexpr double kSoundingPower =
    double{sdk::settings::kIdentificationLevel} * sdk::settings::kIdentificationLevel / 2.0 * 1e-3;
// The module's signals are rendered this long to learn their cycles; the
// longest cycle is under half of it.
constexpr int kReferenceSeconds = 30;
// A fit this close at one speed leaves no other speed to try.
constexpr double kCertainShare = 0.98;
constexpr int kLowestReferenceRate = 8000;
constexpr int kHighestReferenceRate = 768000;
// Tones whose frequencies differ by less than this share are the same tone.
constexpr double kSameTone = 0.03;

// The signals a stream may carry: the module's identification signals.
using Candidate = hostkit::IdentificationSignal;

std::int64_t Mod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Which blocks of a channel sound.
std::vector<char> SoundingBlocks(const SignalFeatures& f, int c) {
    std::vector<char> on(std::size_t(f.BlockCount()), 0);
    for (std::int64_t i = 0; i < f.BlockCount(); ++i) {
        if (f.BlockPower(c, i) <= kSoundingPower) {
            continue;
        }
        const std::int64_t frame = f.BlockStart(i) / kSpectrumWindowSamples - f.FirstFrame();
        for (std::int64_t k = frame - 1; k <= frame + 1; ++k) {
            if (k >= 0 && k < f.FrameCount() && f.Frame(c, k).frequency > 0.0f) {
                on[std::size_t(i)] = 1;
                break;
            }
        }
    }
    return on;
}

// The tone's frequency in the frame that holds the block (0: none).
float BlockFrequency(const SignalFeatures& f, int c, std::int64_t i) {
    const std::int64_t frame = f.BlockStart(i) / kSpectrumWindowSamples - f.FirstFrame();
    return frame >= 0 && frame < f.FrameCount() ? float(f.PreciseFrequency(c, frame)) : 0.0f;
}

// One of the module's identification signals at the stream's rate, as the
// same extractor sees it, one cycle long.
// A fold-down a chain makes of a signal with more channels: each of the
// stream's channels a sum of the signal's, weighted (the ITU downmix's
// -3 dB for the centre and the surrounds; the LFE left out).
struct Fold {
    const char* what;                        // "5.1 folded to stereo"
    std::int32_t from;                       // the signal's channel count
    std::vector<std::vector<float>> weight;  // [stream channel][identity, container order]
    std::vector<std::string> identities;     // what each stream channel carries
};

const std::vector<Fold>& Folds() {
    constexpr float kMinus3Db = 0.7071f;
    static const std::vector<Fold> folds = {
        {"folded from 5.1 to stereo",
         6,
         {{1.0f, 0.0f, kMinus3Db, 0.0f, kMinus3Db, 0.0f},
          {0.0f, 1.0f, kMinus3Db, 0.0f, 0.0f, kMinus3Db}},
         {"L+C+Ls", "R+C+Rs"}},
        // FFmpeg's fold to mono (its -ac 1): the front pair at -3 dB, the
        // surrounds at -6 dB.
        {"folded from 5.1 to mono",
         6,
         {{kMinus3Db, kMinus3Db, 1.0f, 0.0f, 0.5f, 0.5f}},
         {"L+R+C+Ls+Rs"}},
        // A 5.1 stream's front and surround pairs each coded as their mid
        // alone, (L+R)/2 on both of the pair: Opus' coupled pairs at 32
        // kb/s for the six channels.
        {"with each pair summed to mono",
         6,
         {{0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
          {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
          {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
          {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
          {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f},
          {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f}},
         {"L+R", "L+R", "C", "LFE", "Ls+Rs", "Ls+Rs"}},
    };
    return folds;
}

struct Reference {
    std::string name;
    const Fold* fold = nullptr;  // the fold-down the reference is made as, if any
    std::unique_ptr<DescribedClip> clip;
    std::vector<std::size_t> moduleChannel;  // per identity (container order)
    std::vector<std::string> identities;     // L, R, C, LFE, Ls, Rs
    std::int64_t periodMs = 0;
    std::int64_t periodSamples = 0;
    std::vector<std::vector<char>> on;           // [identity][ms of the cycle]
    std::vector<std::vector<float>> power;       // [identity][ms]
    std::vector<std::vector<float>> frequency;   // [identity][ms], 0 where unknown
    std::vector<std::vector<SampleEdge>> edges;  // [identity], samples within one cycle
    std::vector<float> tones;                    // the distinct frequencies it uses
    std::vector<float> loudest;                  // [identity] the largest frame mean square
    std::vector<float> identificationTone;       // [identity] the tone it first sounds in the cycle
};

void RenderModuleAudio(const ModuleSession& session, const DescribedClip& clip, std::int64_t start,
                       std::int64_t count, std::vector<std::vector<float>>& out) {
    const auto channels = static_cast<std::size_t>(clip.Info().channelCount);
    // The buffers of the last call are filled again (a second of 5.1 is
    // 1.1 MB, allocated and touched anew otherwise).
    out.resize(channels);
    for (std::vector<float>& channel : out) {
        channel.assign(std::size_t(count), 0.0f);
    }
    std::vector<float*> pointers(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        pointers[c] = out[c].data();
    }
    session.RequestAudio(clip.Settings(), start, static_cast<std::uint32_t>(count),
                         pointers.data());
}

// The smallest shift that maps every edge onto an edge of the same kind on
// the same channel: the signal's cycle, in samples; 0 when it has none.
std::int64_t FindPeriod(const std::vector<std::vector<SampleEdge>>& edges, std::int64_t length) {
    const std::vector<SampleEdge>* first = nullptr;
    for (const auto& channel : edges) {
        if (!channel.empty() && (first == nullptr || channel[0].sample < (*first)[0].sample)) {
            first = &channel;
        }
    }
    if (first == nullptr) {
        return 0;
    }
    const SampleEdge e0 = (*first)[0];
    auto has = [&](const std::vector<SampleEdge>& channel, std::int64_t sample, bool sounding) {
        return std::any_of(channel.begin(), channel.end(), [&](const SampleEdge& e) {
            return e.sounding == sounding && std::abs(e.sample - sample) <= 1;
        });
    };
    for (const SampleEdge& candidate : *first) {
        const std::int64_t period = candidate.sample - e0.sample;
        if (candidate.sounding != e0.sounding || period <= 0 || period * 2 > length) {
            continue;
        }
        bool fits = true;
        for (const auto& channel : edges) {
            for (const SampleEdge& e : channel) {
                if (e.sample + period < length - kSpectrumWindowSamples &&
                    !has(channel, e.sample + period, e.sounding)) {
                    fits = false;
                }
            }
        }
        if (fits) {
            return period;
        }
    }
    return 0;
}

std::optional<Reference> RenderReference(const ModuleSession& session, const Candidate& candidate,
                                         int sampleRate, const Fold* fold = nullptr) {
    ToneOptions options;
    const std::int32_t made = candidate.channelCount;
    const auto channels = fold != nullptr ? std::int32_t(fold->weight.size()) : made;
    options.ident = std::string(candidate.name);
    options.channels = channels;
    options.rate = float(sampleRate);
    Reference ref;
    ref.name = std::string(candidate.name);
    ref.fold = fold;
    options.channels = made;
    ref.clip = std::make_unique<DescribedClip>(session, options);
    if (ref.clip->Info().channelCount != made) {
        return std::nullopt;
    }
    const std::vector<std::size_t> order = ContainerChannelOrder(made);
    if (fold != nullptr) {
        ref.identities = fold->identities;
    } else {
        ref.moduleChannel = order;
        for (std::size_t m : ref.moduleChannel) {
            ref.identities.push_back(ChannelName(channels, std::int32_t(m)));
        }
    }
    const std::int64_t length = std::int64_t{kReferenceSeconds} * sampleRate;
    SignalFeatures features(sampleRate, channels, 0, false);
    // A fold keeps the signal's cycle but not always its pattern's: summed,
    // channels that sound in turn repeat long before the cycle does. Its
    // cycle is found on the signal as made.
    std::unique_ptr<SignalFeatures> asMade;
    std::vector<const float*> madeOrder(static_cast<std::size_t>(made));
    if (fold != nullptr) {
        asMade = std::make_unique<SignalFeatures>(sampleRate, made, 0, false);
    }
    std::vector<std::vector<float>> chunk;
    std::vector<std::vector<float>> mixed;
    std::vector<const float*> ordered(static_cast<std::size_t>(channels));
    // Rendered a second at a time until two cycles and a second more are in.
    std::int64_t period = 0;
    for (std::int64_t done = 0; done < length;) {
        const std::int64_t count = std::min<std::int64_t>(sampleRate, length - done);
        RenderModuleAudio(session, *ref.clip, done, count, chunk);
        if (fold != nullptr) {
            mixed.assign(fold->weight.size(), std::vector<float>(std::size_t(count), 0.0f));
            for (std::size_t c = 0; c < mixed.size(); ++c) {
                for (std::size_t i = 0; i < order.size(); ++i) {
                    const float w = fold->weight[c][i];
                    const std::vector<float>& in = chunk[order[i]];
                    for (std::size_t k = 0; w != 0.0f && k < in.size(); ++k) {
                        mixed[c][k] += w * in[k];
                    }
                }
                ordered[c] = mixed[c].data();
            }
            for (std::size_t i = 0; i < order.size(); ++i) {
                madeOrder[i] = chunk[order[i]].data();
            }
            asMade->Add(madeOrder.data(), count);
        } else {
            for (std::size_t c = 0; c < ordered.size(); ++c) {
                ordered[c] = chunk[ref.moduleChannel[c]].data();
            }
        }
        features.Add(ordered.data(), count);
        done += count;
        if (period == 0) {
            const SignalFeatures& cycle = asMade ? *asMade : features;
            std::vector<std::vector<SampleEdge>> edges;
            for (int c = 0; c < cycle.ChannelCount(); ++c) {
                edges.push_back(cycle.Edges(c));
            }
            period = FindPeriod(edges, done);
        }
        if (period > 0 && done >= 2 * period + sampleRate) {
            break;
        }
    }
    features.Finish();

    ref.periodSamples = period;
    if (ref.periodSamples == 0 || (ref.periodSamples * 1000) % sampleRate != 0) {
        return std::nullopt;
    }
    ref.periodMs = ref.periodSamples * 1000 / sampleRate;
    for (int c = 0; c < channels; ++c) {
        const std::vector<char> on = SoundingBlocks(features, c);
        // The second cycle: the first has no edges where it begins.
        const std::int64_t from = ref.periodMs;
        ref.on.emplace_back(on.begin() + from, on.begin() + from + ref.periodMs);
        std::vector<float> power;
        std::vector<float> frequency;
        for (std::int64_t i = from; i < from + ref.periodMs; ++i) {
            power.push_back(features.BlockPower(c, i));
            frequency.push_back(on[std::size_t(i)] ? BlockFrequency(features, c, i) : 0.0f);
        }
        ref.power.push_back(std::move(power));
        ref.frequency.push_back(std::move(frequency));
        std::vector<SampleEdge> cycle;
        for (const SampleEdge& e : features.Edges(c)) {
            if (e.sample >= ref.periodSamples && e.sample < 2 * ref.periodSamples) {
                cycle.push_back({e.sample - ref.periodSamples, e.sounding});
            }
        }
        ref.edges.push_back(std::move(cycle));
        float loudest = 0.0f;
        for (std::int64_t k = 0; k < features.FrameCount(); ++k) {
            loudest = std::max(loudest, features.Frame(c, k).power);
        }
        ref.loudest.push_back(loudest);
        const auto& made = ref.frequency.back();
        const auto first = std::find_if(made.begin(), made.end(), [](float f) { return f > 0.0f; });
        ref.identificationTone.push_back(first != made.end() ? *first : 0.0f);
        for (std::int64_t k = 0; k < features.FrameCount(); ++k) {
            const float f = features.Frame(c, k).frequency;
            if (f > 0.0f && std::none_of(ref.tones.begin(), ref.tones.end(), [&](float t) {
                    return std::abs(t - f) < kSameTone * t;
                })) {
                ref.tones.push_back(f);
            }
        }
    }
    return ref;
}

// Circular cross-correlations through FFTW: out[d] = sum over u of a[u] b[u - d].
class Correlator {
  public:
    explicit Correlator(int size) : mSize(size), mBins(size / 2 + 1) {
        mReal = fftwf_alloc_real(std::size_t(size));
        mComplex = fftwf_alloc_complex(std::size_t(mBins));
        if (mReal == nullptr || mComplex == nullptr) {
            throw HostError("out of memory");
        }
        mForward = fftwf_plan_dft_r2c_1d(size, mReal, mComplex, FFTW_ESTIMATE);
        mBackward = fftwf_plan_dft_c2r_1d(size, mComplex, mReal, FFTW_ESTIMATE);
    }
    ~Correlator() {
        fftwf_destroy_plan(mForward);
        fftwf_destroy_plan(mBackward);
        fftwf_free(mReal);
        fftwf_free(mComplex);
    }
    Correlator(const Correlator&) = delete;
    Correlator& operator=(const Correlator&) = delete;

    std::vector<std::complex<float>> Spectrum(const std::vector<float>& x) {
        std::copy(x.begin(), x.end(), mReal);
        fftwf_execute(mForward);
        std::vector<std::complex<float>> out(static_cast<std::size_t>(mBins));
        for (int k = 0; k < mBins; ++k) {
            out[std::size_t(k)] = {mComplex[k][0], mComplex[k][1]};
        }
        return out;
    }
    std::vector<float> Correlate(const std::vector<std::complex<float>>& a,
                                 const std::vector<std::complex<float>>& b) {
        for (int k = 0; k < mBins; ++k) {
            const std::complex<float> v = a[std::size_t(k)] * std::conj(b[std::size_t(k)]);
            mComplex[k][0] = v.real();
            mComplex[k][1] = v.imag();
        }
        fftwf_execute(mBackward);
        std::vector<float> out(mReal, mReal + mSize);
        for (float& v : out) {
            v /= float(mSize);
        }
        return out;
    }

  private:
    int mSize;
    int mBins;
    float* mReal;
    fftwf_complex* mComplex;
    fftwf_plan mForward;
    fftwf_plan mBackward;
};

struct Alignment {
    double ratio = 1.0;      // the stream's frequencies against the module's
    std::int64_t lagMs = 0;  // stream block t holds the signal's ms t * ratio - lag
    double score = 0.0;
};

// The ms of the cycle that stream block t holds.
std::int64_t CycleMs(std::int64_t t, const Alignment& a, std::int64_t period) {
    const auto scaled = a.ratio == 1.0 ? t : std::int64_t(std::floor(double(t) * a.ratio));
    return Mod(scaled - a.lagMs, period);
}

// leftOut: blocks that carry something else (a sync mark's burst), which
// count neither way.
Alignment Align(const std::vector<std::vector<char>>& on, const std::vector<int>& sounding,
                const std::vector<char>& leftOut, const Reference& ref, double ratio) {
    const auto period = ref.periodMs;
    const auto blocks = std::int64_t(on.empty() ? 0 : on[0].size());
    Correlator correlator(static_cast<int>(period));
    std::vector<float> present(std::size_t(period), 0.0f);
    std::vector<std::vector<float>> folded(sounding.size(),
                                           std::vector<float>(std::size_t(period)));
    std::vector<double> total(sounding.size(), 0.0);
    const Alignment unshifted{ratio, 0, 0.0};
    for (std::int64_t t = 0; t < blocks; ++t) {
        if (!leftOut.empty() && leftOut[std::size_t(t)] != 0) {
            continue;
        }
        const auto u = std::size_t(CycleMs(t, unshifted, period));
        present[u] += 1.0f;
        for (std::size_t s = 0; s < sounding.size(); ++s) {
            if (on[std::size_t(sounding[s])][std::size_t(t)]) {
                folded[s][u] += 1.0f;
                total[s] += 1.0;
            }
        }
    }
    const auto presentSpectrum = correlator.Spectrum(present);
    std::vector<std::vector<float>> refCount;
    std::vector<std::vector<std::complex<float>>> refSpectra;
    for (const auto& identity : ref.on) {
        refSpectra.push_back(
            correlator.Spectrum(std::vector<float>(identity.begin(), identity.end())));
        refCount.push_back(correlator.Correlate(presentSpectrum, refSpectra.back()));
    }
    std::vector<double> score(std::size_t(period), 0.0);
    std::vector<double> best;
    for (std::size_t s = 0; s < sounding.size(); ++s) {
        const auto spectrum = correlator.Spectrum(folded[s]);
        best.assign(std::size_t(period), 0.0);
        for (std::size_t r = 0; r < refSpectra.size(); ++r) {
            const std::vector<float> both = correlator.Correlate(spectrum, refSpectra[r]);
            for (std::size_t d = 0; d < std::size_t(period); ++d) {
                const double inter = std::max(0.0, double(both[d]));
                const double either = total[s] + double(refCount[r][d]) - inter;
                best[d] = std::max(best[d], either > 0.5 ? inter / either : 0.0);
            }
        }
        for (std::size_t d = 0; d < std::size_t(period); ++d) {
            score[d] += best[d];
        }
    }
    Alignment a{ratio, 0, -1.0};
    for (std::int64_t d = 0; d < period; ++d) {
        const std::int64_t signedLag = d * 2 > period ? d - period : d;
        const double s = score[std::size_t(d)] / double(std::max<std::size_t>(1, sounding.size()));
        // Near-equal scores (a clip too short to pin the cycle) keep the smaller shift.
        if (s > a.score + 1e-6 || (s > a.score - 1e-6 && std::abs(signedLag) < std::abs(a.lagMs))) {
            a.score = std::max(a.score, s);
            a.lagMs = signedLag;
        }
    }
    return a;
}

}  // namespace

struct AudioAnalysis::State {
    State(const ModuleSession& moduleSession, const AudioStreamInfo& stream, double videoStart,
          std::optional<std::string> likely)
        : session(moduleSession),
          info(stream),
          videoStartSeconds(videoStart),
          likelySignal(std::move(likely)),
          features(stream.sampleRate, stream.channelCount, 0, true),
          loudness(stream.sampleRate, stream.channelNames) {}

    const ModuleSession& session;
    AudioStreamInfo info;
    double videoStartSeconds;
    std::optional<std::string> likelySignal;
    SignalFeatures features;
    LoudnessMeter loudness;
    std::vector<std::pair<std::int64_t, std::int64_t>> leftOut;  // first sample, count
};

AudioAnalysis::AudioAnalysis(const ModuleSession& session, const AudioStreamInfo& stream,
                             double videoStartSeconds, std::optional<std::string> likelySignal)
    : mState(std::make_unique<State>(session, stream, videoStartSeconds, std::move(likelySignal))) {
}

AudioAnalysis::~AudioAnalysis() = default;

void AudioAnalysis::AddSamples(const float* const* channels, std::int64_t count) {
    mState->features.Add(channels, count);
    mState->loudness.Add(channels, count);
}

void AudioAnalysis::LeaveOut(std::int64_t firstSample, std::int64_t count) {
    mState->leftOut.emplace_back(firstSample, count);
}

namespace {

// The identity a position of the stream's layout should carry.
std::optional<std::string> ExpectedIdentity(const std::string& layoutName, int index,
                                            int channelCount) {
    if (const auto identity = hostkit::IdentityOfStoredName(layoutName)) {
        return std::string(*identity);
    }
    if (channelCount == 2 || channelCount == 6) {
        const auto order = ContainerChannelOrder(channelCount);
        return ChannelName(channelCount, std::int32_t(order[std::size_t(index)]));
    }
    return std::nullopt;
}

std::string ChannelLabel(const AudioChannelResult& c) {
    return "channel " + std::to_string(c.index + 1) +
           (c.layoutName.empty() ? std::string() : " (" + c.layoutName + ")");
}

struct MatchedEdge {
    std::int64_t sample;  // in the stream
    std::int64_t shift;   // stream sample minus the signal's sample
    int channel;
    bool sounding = true;  // a rise; false: a fall
};

// Runs of edges that agree on the shift to a millisecond; single edges
// that agree with nothing are dropped when others agree.
std::vector<std::vector<MatchedEdge>> ShiftRuns(std::vector<MatchedEdge> edges, int sampleRate) {
    std::sort(edges.begin(), edges.end(),
              [](const MatchedEdge& a, const MatchedEdge& b) { return a.sample < b.sample; });
    std::vector<std::vector<MatchedEdge>> runs;
    for (const MatchedEdge& e : edges) {
        if (runs.empty() || std::abs(e.shift - runs.back().front().shift) * 1000 > sampleRate) {
            runs.push_back({e});
        } else {
            runs.back().push_back(e);
        }
    }
    const bool agreement =
        std::any_of(runs.begin(), runs.end(), [](auto& r) { return r.size() > 1; });
    if (agreement) {
        std::erase_if(runs, [](auto& r) { return r.size() < 2; });
    }
    // Neighbours left equal once strays are gone are one run.
    std::vector<std::vector<MatchedEdge>> merged;
    for (auto& run : runs) {
        if (!merged.empty() &&
            std::abs(run.front().shift - merged.back().front().shift) * 1000 <= sampleRate) {
            merged.back().insert(merged.back().end(), run.begin(), run.end());
        } else {
            merged.push_back(std::move(run));
        }
    }
    return merged;
}

double RunShift(const std::vector<MatchedEdge>& run) {
    std::vector<double> shifts;
    for (const MatchedEdge& e : run) {
        shifts.push_back(double(e.shift));
    }
    return Median(shifts);
}

// Heard and made power summed over one window of kLevelWindowMs blocks.
struct LevelWindow {
    double heard = 0.0;
    double made = 0.0;
    int blocks = 0;
};

// Window w holds the stream's blocks from w * kLevelWindowMs.
void AddToWindow(std::vector<LevelWindow>& windows, std::int64_t block, double heard, double made) {
    const auto w = std::size_t(block / kLevelWindowMs);
    if (windows.size() <= w) {
        windows.resize(w + 1);
    }
    windows[w].heard += heard;
    windows[w].made += made;
    windows[w].blocks += 1;
}

// A channel's level: its gain, and a ramp where its level changes over time.
struct LevelFacts {
    std::optional<double> gainDb;  // outside the ramp
    std::optional<LevelRamp> ramp;
    std::vector<std::optional<double>> fullWindows;  // each window's gain, where measured whole
};

// A window tells its gain when a fifth of it was measured.
std::optional<double> WindowGain(const LevelWindow& window) {
    if (window.blocks * 5 < kLevelWindowMs || !(window.heard > 0.0) || !(window.made > 0.0)) {
        return std::nullopt;
    }
    return 10.0 * std::log10(window.heard / window.made);
}

// A window measured whole: its gain.
std::optional<double> WholeWindowGain(const LevelWindow& window) {
    return window.blocks == kLevelWindowMs ? WindowGain(window) : std::nullopt;
}

// Whether the level moves from first to last as a fade does: one way only
// (up or down, to kGainToleranceDb) and further than that in all.
bool Fade(const std::vector<LevelWindow>& windows, std::size_t first, std::size_t last) {
    bool falls = false;
    bool rises = false;
    std::optional<double> low;
    std::optional<double> high;
    for (std::size_t w = first; w <= last; ++w) {
        const auto gain = WindowGain(windows[w]);
        if (!gain) {
            continue;
        }
        falls = falls || (high && *gain < *high - kGainToleranceDb);
        rises = rises || (low && *gain > *low + kGainToleranceDb);
        low = std::min(low.value_or(*gain), *gain);
        high = std::max(high.value_or(*gain), *gain);
    }
    const double moved = *WindowGain(windows[last]) - *WindowGain(windows[first]);
    return !(falls && rises) && std::abs(moved) > kGainToleranceDb;
}

// The windows measured whole in stretches: a window more than
// kLevelStretchDb from the median of the stretch before it starts another;
// a stretch of one window joins the one before it (a window away alone is
// no change of level, as below), and neighbours left within kLevelStretchDb
// are one.
template <typename Seconds>
std::vector<LevelStretch> LevelStretches(const std::vector<LevelWindow>& windows,
                                         const Seconds& seconds) {
    struct Run {
        std::size_t first;
        std::size_t end;
        std::vector<double> gains;
    };
    std::vector<Run> runs;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const auto gain = WholeWindowGain(windows[w]);
        if (!gain) {
            continue;
        }
        if (runs.empty() || std::abs(*gain - Median(runs.back().gains)) > kLevelStretchDb) {
            runs.push_back({w, w + 1, {*gain}});
        } else {
            runs.back().end = w + 1;
            runs.back().gains.push_back(*gain);
        }
    }
    std::vector<Run> joined;
    for (Run& run : runs) {
        const bool alone = run.gains.size() == 1 && !joined.empty();
        const bool near =
            !joined.empty() &&
            std::abs(Median(run.gains) - Median(joined.back().gains)) <= kLevelStretchDb;
        if (alone || near) {
            joined.back().end = run.end;
            joined.back().gains.insert(joined.back().gains.end(), run.gains.begin(),
                                       run.gains.end());
        } else {
            joined.push_back(std::move(run));
        }
    }
    // A first stretch of one window joins the next.
    if (joined.size() > 1 && joined.front().gains.size() == 1) {
        joined[1].first = joined[0].first;
        joined[1].gains.push_back(joined[0].gains.front());
        joined.erase(joined.begin());
    }
    std::vector<LevelStretch> stretches;
    for (const Run& run : joined) {
        const auto [low, high] = std::minmax_element(run.gains.begin(), run.gains.end());
        // No "-0.00 dB".
        const auto shown = [](double db) { return std::abs(db) < 0.005 ? 0.0 : db; };
        stretches.push_back({seconds(run.first), seconds(run.end), shown(*low), shown(*high)});
    }
    return stretches;
}

// The ramp spans the runs of at least two windows in a row (windows not
// measured, a pause of the signal, do not break a run) away from the steady
// level. A window away alone is not a change over time: a lossy codec's
// first and last frames (AAC's at 64 kb/s: a few tenths of a dB in the first
// and last 100 ms) code the stream's edges so, and a level a chain changes
// changes for longer than a window.
LevelFacts JudgeLevels(const std::vector<LevelWindow>& windows, std::int64_t firstBlock) {
    std::vector<double> gains;
    for (const LevelWindow& window : windows) {
        if (const auto gain = WindowGain(window)) {
            gains.push_back(*gain);
        }
    }
    const double steady = Median(gains);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    std::optional<std::size_t> runStart;
    int run = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const auto gain = WindowGain(windows[w]);
        if (!gain) {
            continue;
        }
        if (std::abs(*gain - steady) <= kGainToleranceDb) {
            run = 0;
            continue;
        }
        runStart = run == 0 ? w : runStart;
        if (++run >= 2) {
            first = first.value_or(*runStart);
            last = w;
        }
    }
    LevelFacts facts;
    if (first) {
        const auto seconds = [&](std::size_t w) {
            return double(firstBlock + std::int64_t(w) * kLevelWindowMs) / 1000.0;
        };
        facts.ramp = LevelRamp{seconds(*first),
                               seconds(last + 1),
                               *WindowGain(windows[*first]),
                               *WindowGain(windows[last]),
                               {}};
        if (!Fade(windows, *first, last)) {
            facts.ramp->stretches = LevelStretches(windows, seconds);
        }
    }
    double heard = 0.0;
    double made = 0.0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (!facts.ramp || w < *first || w > last) {
            heard += windows[w].heard;
            made += windows[w].made;
        }
        facts.fullWindows.push_back(windows[w].blocks == kLevelWindowMs ? WindowGain(windows[w])
                                                                        : std::nullopt);
    }
    if (heard > 0.0 && made > 0.0) {
        facts.gainDb = 10.0 * std::log10(heard / made);
    }
    return facts;
}

// Whether two channels' ramps are one change made to both (a fade over the
// stream): their stretches overlap, and every window both measured whole
// has the same level on each. A channel's ramp stops short where its signal
// pauses (the stereo identification's L), which is no difference.
bool SameRamp(const AudioChannelResult& a, const AudioChannelResult& b) {
    if (!a.ramp || !b.ramp || a.ramp->toSeconds <= b.ramp->fromSeconds ||
        b.ramp->toSeconds <= a.ramp->fromSeconds) {
        return false;
    }
    const std::size_t n = std::min(a.levelWindows.size(), b.levelWindows.size());
    for (std::size_t w = 0; w < n; ++w) {
        if (a.levelWindows[w] && b.levelWindows[w] &&
            std::abs(*a.levelWindows[w] - *b.levelWindows[w]) > kGainToleranceDb) {
            return false;
        }
    }
    return true;
}

// Level changes, one per change: channels whose ramps are one change share
// its stretch (from the first start to the last end) and are named together.
void DescribeRamps(AudioReport& report) {
    const bool tone = report.signal == "tone";
    std::vector<std::vector<AudioChannelResult*>> changes;
    for (AudioChannelResult& channel : report.channels) {
        if (!channel.ramp) {
            continue;
        }
        auto same = std::find_if(changes.begin(), changes.end(), [&](const auto& change) {
            return std::all_of(change.begin(), change.end(),
                               [&](const AudioChannelResult* c) { return SameRamp(*c, channel); });
        });
        if (same == changes.end()) {
            changes.push_back({&channel});
        } else {
            same->push_back(&channel);
        }
    }
    // A level that wavers is told channel by channel, stretch by stretch;
    // channels whose stretches read alike share a line.
    std::vector<std::pair<std::string, std::string>> wavering;  // who, what
    for (auto& change : changes) {
        const bool wavers = std::any_of(change.begin(), change.end(), [](const auto* c) {
            return c->ramp->stretches.size() > 1;
        });
        if (!wavers) {
            continue;
        }
        for (const AudioChannelResult* c : change) {
            const auto& stretches = c->ramp->stretches;
            if (stretches.empty()) {
                continue;  // no window of it measured whole
            }
            std::string what;
            for (std::size_t i = 0; i < stretches.size(); ++i) {
                const LevelStretch& s = stretches[i];
                const char* unit = tone ? "dBFS" : "dB";
                what += std::string(i == 0 ? "" : (i + 1 == stretches.size() ? " and " : ", ")) +
                        (s.highDb - s.lowDb < 0.005
                             ? Printf("%+.2f ", s.lowDb) + unit
                             : Printf("%+.2f to %+.2f ", s.lowDb, s.highDb) + unit) +
                        (i == 0 && !tone ? " against the module's level" : "") +
                        Printf(" from %.3f s to %.3f s", s.fromSeconds, s.toSeconds);
            }
            auto same = std::find_if(wavering.begin(), wavering.end(),
                                     [&](const auto& w) { return w.second == what; });
            if (same == wavering.end()) {
                wavering.emplace_back(ChannelLabel(*c), what);
            } else {
                same->first += ", " + ChannelLabel(*c);
            }
        }
        change.clear();
    }
    for (const auto& [who, what] : wavering) {
        const bool several = who.find(", ") != std::string::npos;
        report.faults.push_back(
            {FaultCode::kLevelChanges, who + (several ? " are " : " is ") + what});
    }
    for (const auto& change : changes) {
        if (change.empty()) {
            continue;
        }
        LevelRamp ramp = *change.front()->ramp;
        std::string who;
        for (const AudioChannelResult* c : change) {
            if (c->ramp->fromSeconds < ramp.fromSeconds) {
                ramp.fromSeconds = c->ramp->fromSeconds;
                ramp.fromDb = c->ramp->fromDb;
            }
            if (c->ramp->toSeconds > ramp.toSeconds) {
                ramp.toSeconds = c->ramp->toSeconds;
                ramp.toDb = c->ramp->toDb;
            }
            who += (who.empty() ? "" : ", ") + ChannelLabel(*c);
        }
        for (AudioChannelResult* c : change) {
            c->ramp = ramp;
        }
        const AudioChannelResult& channel = *change.front();
        const double steady = (tone ? channel.levelDbfs : channel.gainDb).value_or(0.0);
        report.faults.push_back(
            {FaultCode::kLevelChanges,
             who + (change.size() == 1 ? " changes" : " change") +
                 Printf(" level from %.3f s to %.3f s: ", ramp.fromSeconds, ramp.toSeconds) +
                 Printf(tone ? "%+.2f dBFS, then %+.2f dBFS" : "%+.2f dB, then %+.2f dB",
                        ramp.fromDb, ramp.toDb) +
                 Printf(tone ? " (%+.2f dBFS elsewhere)" : " (%+.2f dB elsewhere)", steady)});
    }
}

// What the samples themselves show, whatever the signal: clipping, a DC
// offset, a level that changes over time.
void DescribeSamples(AudioReport& report) {
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.clippedShare > 0.0) {
            report.faults.push_back(
                {FaultCode::kClipped, ChannelLabel(channel) + " is clipped: " +
                                          Printf("%.2f %% of its samples are at full scale",
                                                 channel.clippedShare * 100.0)});
        }
        if (std::abs(channel.dcOffset) > kDcTolerance) {
            report.faults.push_back(
                {FaultCode::kDcOffset,
                 ChannelLabel(channel) + Printf(" carries a DC offset of %+.4f (%.1f dBFS); its "
                                                "level is measured without it",
                                                channel.dcOffset,
                                                20.0 * std::log10(std::abs(channel.dcOffset)))});
        }
    }
    DescribeRamps(report);
}

// The line-up level: the loudest of the channels' levels.
void ReportLineUp(AudioReport& report) {
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.levelDbfs) {
            report.lineUpDbfs =
                std::max(report.lineUpDbfs.value_or(*channel.levelDbfs), *channel.levelDbfs);
        }
    }
}

void ReportTone(const SignalFeatures& f, const std::vector<std::vector<char>>& on,
                AudioReport& report) {
    report.signal = "tone";
    for (AudioChannelResult& c : report.channels) {
        std::vector<double> frequencies;
        for (std::int64_t k = 0; k < f.FrameCount(); ++k) {
            if (f.Frame(c.index, k).frequency > 0.0f) {
                frequencies.push_back(f.PreciseFrequency(c.index, k));
            }
        }
        // Levels as a sine's peak: each block's power against half full scale.
        std::vector<LevelWindow> windows;
        for (std::int64_t i = 0; i < f.BlockCount(); ++i) {
            if (on[std::size_t(c.index)][std::size_t(i)]) {
                AddToWindow(windows, i, f.BlockPower(c.index, i), 0.5);
            }
        }
        const LevelFacts level = JudgeLevels(windows, f.FirstBlock());
        if (frequencies.empty() || !level.gainDb) {
            report.faults.push_back({FaultCode::kNoTone, ChannelLabel(c) + " carries no tone"});
            continue;
        }
        c.frequencyHz = Median(frequencies);
        c.levelDbfs = level.gainDb;
        c.ramp = level.ramp;
        c.levelWindows = level.fullWindows;
        c.polarity = Polarity::kNormal;
        if (c.index > 0) {
            std::vector<double> correlation;
            for (std::int64_t k = 0; k < f.FrameCount(); ++k) {
                if (f.Frame(0, k).frequency > 0.0f && f.Frame(c.index, k).frequency > 0.0f) {
                    correlation.push_back(f.PairCorrelation(0, c.index, k));
                }
            }
            if (!correlation.empty() && Median(correlation) < -0.5) {
                c.polarity = Polarity::kInverted;
                report.faults.push_back(
                    {FaultCode::kInverted, ChannelLabel(c) + " is inverted against channel 1"});
            }
        }
    }
    const AudioChannelResult* first = nullptr;
    for (const AudioChannelResult& c : report.channels) {
        if (!c.frequencyHz) {
            continue;
        }
        if (first == nullptr) {
            first = &c;
            continue;
        }
        if (std::abs(*c.frequencyHz / *first->frequencyHz - 1.0) > kRatioTolerance) {
            report.faults.push_back(
                {FaultCode::kFrequency,
                 ChannelLabel(c) + Printf(" carries %.1f Hz, ", *c.frequencyHz) +
                     ChannelLabel(*first) + Printf(" %.1f Hz", *first->frequencyHz)});
        }
        if (std::abs(*c.levelDbfs - *first->levelDbfs) > kGainToleranceDb) {
            report.faults.push_back(
                {FaultCode::kGain,
                 ChannelLabel(c) +
                     Printf(" is %+.2f dB against ", *c.levelDbfs - *first->levelDbfs) +
                     ChannelLabel(*first)});
        }
    }
}

// The shortest pause an identification's pattern has, in blocks (ms).
constexpr std::int64_t kShortestPauseMs = 50;

// Which blocks of each channel sound, and whether the stream has the pauses
// an identification's pattern needs.
struct SoundingFacts {
    std::vector<std::vector<char>> on;  // [channel][block]
    std::vector<int> sounding;          // the channels with some block sounding
    bool structured = false;            // some channel both sounds and pauses
    std::vector<char> leftOut;          // [block] carries something else (a sync mark's burst)
    bool LeftOut(std::int64_t t) const { return !leftOut.empty() && leftOut[std::size_t(t)] != 0; }
    std::vector<std::vector<char>> leaked;  // [channel][block] another's leak (none: empty)
    bool Leaked(int c, std::int64_t t) const {
        return !leaked.empty() && t >= 0 && t < std::int64_t(leaked[std::size_t(c)].size()) &&
               leaked[std::size_t(c)][std::size_t(t)] != 0;
    }
    std::int64_t Count(int channel) const {
        const auto& blocks = on[std::size_t(channel)];
        return std::count(blocks.begin(), blocks.end(), 1);
    }
};

SoundingFacts FindSounding(const SignalFeatures& features) {
    SoundingFacts facts;
    for (int channel = 0; channel < features.ChannelCount(); ++channel) {
        facts.on.push_back(SoundingBlocks(features, channel));
        if (facts.Count(channel) > 0) {
            facts.sounding.push_back(channel);
        }
        // A pause is at least kShortestPauseMs, not a codec's or a delay's ragged start.
        std::int64_t run = 0;
        bool sounded = false;
        for (char block : facts.on.back()) {
            run = block ? 0 : run + 1;
            sounded = sounded || block;
            facts.structured = facts.structured || (sounded && run >= kShortestPauseMs);
        }
    }
    return facts;
}

// A channel's tone this far under the same tone on another channel at the
// same time is the other's leak into it (crosstalk), not a sound of its own:
// Opus at 64 kb/s for six channels codes each pair (L and R, Ls and Rs)
// together and leaks one of a pair into the other 15 to 35 dB under it. No
// signal of the module's sounds one tone on two channels this far apart.
constexpr double kLeakDb = 10.0;

// One channel's leak into another: how far under the other it is, block by
// block.
struct Leak {
    int into = 0;
    int from = 0;
    std::vector<double> underDb;
};

struct LeakFacts {
    SoundingFacts sounding;  // with the leaks' blocks silent
    std::vector<Leak> leaks;
};

// The stream's sounding blocks without the leaks, when it has any.
std::optional<LeakFacts> WithoutLeaks(const SignalFeatures& f, const SoundingFacts& sounding) {
    LeakFacts facts{sounding, {}};
    facts.sounding.leaked.assign(sounding.on.size(), std::vector<char>(sounding.on[0].size(), 0));
    const double ratio = std::pow(10.0, kLeakDb / 10.0);
    for (int c : sounding.sounding) {
        for (std::int64_t t = 0; t < f.BlockCount(); ++t) {
            if (!sounding.on[std::size_t(c)][std::size_t(t)]) {
                continue;
            }
            const float tone = BlockFrequency(f, c, t);
            for (int d : sounding.sounding) {
                const float other = BlockFrequency(f, d, t);
                if (d == c || !sounding.on[std::size_t(d)][std::size_t(t)] ||
                    f.BlockPower(d, t) < f.BlockPower(c, t) * ratio || tone <= 0.0f ||
                    std::abs(other - tone) > kSameTone * tone) {
                    continue;
                }
                auto leak = std::find_if(facts.leaks.begin(), facts.leaks.end(),
                                         [&](const Leak& l) { return l.into == c && l.from == d; });
                if (leak == facts.leaks.end()) {
                    facts.leaks.push_back({c, d, {}});
                    leak = facts.leaks.end() - 1;
                }
                leak->underDb.push_back(10.0 * std::log10(f.BlockPower(d, t) / f.BlockPower(c, t)));
                facts.sounding.on[std::size_t(c)][std::size_t(t)] = 0;
                facts.sounding.leaked[std::size_t(c)][std::size_t(t)] = 1;
                break;
            }
        }
    }
    if (facts.leaks.empty()) {
        return std::nullopt;
    }
    return facts;
}

// The stream's most common tone over its sounding channels (0: none), in
// the frames clear of anything left out (a sync mark's burst, which sounds
// on every channel at once: in a signal whose channels sound in turn it
// would outnumber each channel's own tone).
double DominantTone(const SignalFeatures& features, const SoundingFacts& sounding) {
    const auto blocks = std::int64_t(sounding.leftOut.size());
    std::map<long, std::vector<double>> histogram;
    for (std::int64_t k = 0; k < features.FrameCount(); ++k) {
        const std::int64_t first = (features.FirstFrame() + k) * kSpectrumWindowSamples;
        bool clear = true;
        for (std::int64_t t = std::max<std::int64_t>(0, features.BlockOf(first));
             clear && t <= std::min(blocks - 1, features.BlockOf(first + kSpectrumWindowSamples));
             ++t) {
            clear = !sounding.LeftOut(t);
        }
        if (!clear) {
            continue;
        }
        for (int channel : sounding.sounding) {
            const float hz = features.Frame(channel, k).frequency;
            if (hz > 20.0f) {
                histogram[std::lround(std::log(hz) / std::log(1.005))].push_back(hz);
            }
        }
    }
    double dominant = 0.0;
    std::size_t most = 0;
    for (const auto& [key, values] : histogram) {
        if (values.size() > most) {
            most = values.size();
            dominant = Median(values);
        }
    }
    return dominant;
}

// Piecewise alignment: the stream as stretches of the signal, each at its
// own lag, and stretches that are not the signal (inserted material, or
// material put in the signal's place). A switch costs as much as
// kSwitchCost milliseconds of one channel sounding where the signal does not
// (or silent where it sounds): more than a lossy codec's smeared edges add
// up to, less than the 250 ms pause of the stereo identification, the
// shortest pattern that pins a lag.
constexpr double kSwitchCost = 100.0;
// A block that is not the signal costs a quarter of one channel wrong: a
// stretch the signal's lags explain no better is cheaper as foreign.
constexpr double kForeignCost = 0.25;
// A channel silent where its identity sounds, while another channel keeps
// to the signal at the lag, costs this a block: it has dropped out, which
// the channel's own gap reports, and is no reason to leave the lag. Where
// no channel keeps to it the stream is silent, or other, in its place.
constexpr double kDropoutCost = 0.1;
// The lags tried: the whole stream's, zero, and the lags that most edges
// of the stream agree on with an edge of the signal (to kLagSlackMs: a lossy
// codec's smear), at most kMostLags of them.
constexpr std::size_t kMostLags = 24;
constexpr std::int64_t kLagSlackMs = 2;
// A channel takes part in the pieces' costs when its blocks fit an identity
// at some lag this well (intersection over union): a stretch of a clip
// pins its identity even when the rest of the clip lies elsewhere.
constexpr double kPieceIdentityShare = 0.4;
// Pieces explain a stream when at most this share of it is foreign.
constexpr double kMostForeign = 0.5;
// A fit in pieces counts this much less for each claim it makes (below)
// than the same fit at one lag: a signal that fits the whole stream (a
// fold-down) is what the stream is, before another signal cut to fit, and
// fewer breaks before more.
constexpr double kPieceMargin = 0.02;
// An edge within this of a piece's lag is the signal's edge.
constexpr std::int64_t kPieceEdgeMs = 20;
// Two pieces' shifts closer than this are the same: a piece fixed by no
// edge is known to its lag's slack and a millisecond.
constexpr double kBreakToleranceMs = double(kLagSlackMs) + 1.0;

// A stretch of the stream's blocks: the signal at a lag, or not the signal.
struct Piece {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::optional<std::int64_t> lagMs;  // nullopt: not the signal
};

// The lags to try, the best supported first.
std::vector<std::int64_t> CandidateLags(const SignalFeatures& f, const Reference& ref,
                                        std::int64_t wholeLag) {
    const std::int64_t period = ref.periodMs;
    std::vector<int> support(std::size_t(period), 0);
    std::vector<std::int64_t> seen(std::size_t(period), -1);  // the edge that last counted a lag
    std::int64_t edgeId = 0;
    for (int c = 0; c < f.ChannelCount(); ++c) {
        for (const SampleEdge& e : f.Edges(c)) {
            for (const auto& identity : ref.edges) {
                for (const SampleEdge& made : identity) {
                    if (made.sounding != e.sounding) {
                        continue;
                    }
                    const auto lag = std::size_t(
                        Mod(std::llround(double(e.sample - made.sample) * 1000.0 / f.SampleRate()),
                            period));
                    if (seen[lag] != edgeId) {
                        seen[lag] = edgeId;
                        ++support[lag];
                    }
                }
            }
            ++edgeId;
        }
    }
    std::vector<std::pair<int, std::int64_t>> ranked;  // support within the slack, lag
    for (std::int64_t lag = 0; lag < period; ++lag) {
        int near = 0;
        for (std::int64_t d = -kLagSlackMs; d <= kLagSlackMs; ++d) {
            near += support[std::size_t(Mod(lag + d, period))];
        }
        if (support[std::size_t(lag)] > 0 && near >= 2) {
            ranked.emplace_back(near, lag);
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::int64_t> lags{Mod(wholeLag, period)};
    if (Mod(wholeLag, period) != 0) {
        lags.push_back(0);
    }
    for (const auto& candidate : ranked) {
        if (lags.size() >= kMostLags) {
            break;
        }
        const std::int64_t lag = candidate.second;
        const bool near = std::any_of(lags.begin(), lags.end(), [&](std::int64_t other) {
            const std::int64_t d = Mod(lag - other, period);
            return std::min(d, period - d) <= kLagSlackMs;
        });
        if (!near) {
            lags.push_back(lag);
        }
    }
    // Signed, the nearer to zero of the two ways round the cycle.
    for (std::int64_t& lag : lags) {
        lag = lag * 2 > period ? lag - period : lag;
    }
    return lags;
}

// Each sounding channel's identity for the pieces, with the others it fits
// nearly as well. A channel fits an identity at a lag by the share of its
// sounding blocks where the identity sounds too: the rest of the clip may
// lie at another lag, which an intersection over union would count
// against it. The lags are taken the best first: at each, the channels
// left whose blocks fit an identity not yet taken by kIdentityShare take it
// (ties to the identity the channel's position expects), so a clip in
// pieces gives each stretch's channels the identities of its own lag. As
// for the whole stream, blocks count as both sounding only when both sound
// the same tone: a lag that moves one identity's burst onto another's
// fits only where their tones agree.
struct LikelyIdentities {
    std::vector<std::optional<std::size_t>> chosen;  // per channel
    std::vector<std::vector<std::size_t>> others;    // per channel, at the lag it was chosen at
};

// The tone of each sounding block: [channel][block] Hz, 0 where unknown.
using HeardTones = std::vector<std::vector<float>>;

HeardTones HearTones(const SoundingFacts& sounding, const SignalFeatures& f) {
    HeardTones heard(sounding.on.size());
    for (int c : sounding.sounding) {
        heard[std::size_t(c)].resize(sounding.on[std::size_t(c)].size(), 0.0f);
        for (std::size_t t = 0; t < heard[std::size_t(c)].size(); ++t) {
            if (sounding.on[std::size_t(c)][t]) {
                heard[std::size_t(c)][t] = BlockFrequency(f, c, std::int64_t(t));
            }
        }
    }
    return heard;
}

bool SameTone(float heard, float made) {
    return heard == 0.0f || made == 0.0f || std::abs(heard - made) <= kSameTone * made;
}

LikelyIdentities PieceIdentities(const SoundingFacts& sounding, const HeardTones& heard,
                                 const Reference& ref, const std::vector<std::int64_t>& lags,
                                 const std::vector<std::optional<std::string>>& expected) {
    const std::int64_t period = ref.periodMs;
    const std::size_t identities = ref.on.size();
    // share[k][c][i]: the share of channel c's sounding blocks where
    // identity i sounds the same tone at lag k.
    std::vector<std::vector<std::vector<double>>> share(
        lags.size(),
        std::vector<std::vector<double>>(sounding.on.size(), std::vector<double>(identities, 0.0)));
    for (std::size_t k = 0; k < lags.size(); ++k) {
        for (int c : sounding.sounding) {
            const std::vector<char>& on = sounding.on[std::size_t(c)];
            for (std::size_t i = 0; i < identities; ++i) {
                std::int64_t both = 0;
                std::int64_t mine = 0;
                for (std::size_t t = 0; t < on.size(); ++t) {
                    if (!on[t] || sounding.LeftOut(std::int64_t(t))) {
                        continue;
                    }
                    const auto u = std::size_t(Mod(std::int64_t(t) - lags[k], period));
                    const bool same = SameTone(heard[std::size_t(c)][t], ref.frequency[i][u]);
                    both += ref.on[i][u] != 0 && same ? 1 : 0;
                    ++mine;
                }
                share[k][std::size_t(c)][i] = mine > 0 ? double(both) / double(mine) : 0.0;
            }
        }
    }
    LikelyIdentities likely{std::vector<std::optional<std::size_t>>(sounding.on.size()),
                            std::vector<std::vector<std::size_t>>(sounding.on.size())};
    std::vector<bool> taken(identities, false);
    std::vector<int> left = sounding.sounding;
    // The best free identity of a channel at a lag.
    auto bestFree = [&](std::size_t k, int c) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < identities; ++i) {
            const double x = share[k][std::size_t(c)][i];
            const double y = best ? share[k][std::size_t(c)][*best] : -1.0;
            if (!taken[i] && (x > y + 1e-9 || (x > y - 1e-9 && expected[std::size_t(c)] &&
                                               ref.identities[i] == *expected[std::size_t(c)]))) {
                best = i;
            }
        }
        return best;
    };
    // A channel takes its identity at the lag where it fits best.
    auto fitAt = [&](std::size_t k, int c) {
        const auto i = bestFree(k, c);
        return i ? share[k][std::size_t(c)][*i] : 0.0;
    };
    while (!left.empty()) {
        std::vector<double> bestFit;
        for (int c : left) {
            double best = 0.0;
            for (std::size_t k = 0; k < lags.size(); ++k) {
                best = std::max(best, fitAt(k, c));
            }
            bestFit.push_back(best);
        }
        auto takes = [&](std::size_t k, std::size_t n) {
            const double x = fitAt(k, left[n]);
            return x >= kIdentityShare && x > bestFit[n] - 1e-9;
        };
        std::optional<std::size_t> bestLag;
        double bestScore = 0.0;
        for (std::size_t k = 0; k < lags.size(); ++k) {
            double score = 0.0;
            for (std::size_t n = 0; n < left.size(); ++n) {
                score += takes(k, n) ? fitAt(k, left[n]) : 0.0;
            }
            if (score > bestScore + 1e-9) {
                bestScore = score;
                bestLag = k;
            }
        }
        if (!bestLag) {
            break;
        }
        std::vector<std::pair<int, std::size_t>> chosen;
        for (std::size_t n = 0; n < left.size(); ++n) {
            if (takes(*bestLag, n)) {
                chosen.emplace_back(left[n], *bestFree(*bestLag, left[n]));
            }
        }
        for (const auto& [c, i] : chosen) {
            likely.chosen[std::size_t(c)] = i;
            taken[i] = true;
            std::erase(left, c);
        }
    }
    // The others: those the channel fits at some lag, the best three.
    for (int c : sounding.sounding) {
        std::vector<std::pair<double, std::size_t>> ranked;
        for (std::size_t i = 0; i < identities; ++i) {
            double best = 0.0;
            for (std::size_t k = 0; k < lags.size(); ++k) {
                best = std::max(best, share[k][std::size_t(c)][i]);
            }
            if (best >= kPieceIdentityShare && likely.chosen[std::size_t(c)] != i) {
                ranked.emplace_back(best, i);
            }
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (std::size_t k = 0; k < std::min<std::size_t>(3, ranked.size()); ++k) {
            likely.others[std::size_t(c)].push_back(ranked[k].second);
        }
    }
    return likely;
}

// The pieces that explain the stream at the least cost, and how well they
// fit (the mean over the sounding channels of intersection over union, as
// the whole stream's alignment scores); empty when one lag explains it.
struct PieceFit {
    std::vector<Piece> pieces;
    double score = 0.0;
};

// The cheapest path through the states (the lags, then the foreign state)
// block by block, with each channel taken as the identity given (none:
// left out), and its cost.
struct PiecePath {
    std::vector<std::size_t> states;  // per block
    double cost = 0.0;
};

PiecePath CheapestPath(const SoundingFacts& sounding, const HeardTones& heard, const Reference& ref,
                       const std::vector<std::int64_t>& lags,
                       const std::vector<std::optional<std::size_t>>& identities) {
    const std::int64_t period = ref.periodMs;
    const auto blocks = std::int64_t(sounding.on.empty() ? 0 : sounding.on[0].size());
    const std::size_t foreign = lags.size();
    const std::size_t states = lags.size() + 1;
    PiecePath path;
    if (blocks == 0) {
        return path;
    }
    // Best cost so far per state, and the state each block came from.
    std::vector<double> cost(states, 0.0);
    std::vector<double> next(states, 0.0);
    std::vector<std::uint8_t> from(std::size_t(blocks) * states, 0);
    // Blocks left out carry nothing of the signal, nor of anything else.
    auto wrong = [&](std::size_t s, std::int64_t t) {
        if (sounding.LeftOut(t)) {
            return 0.0;
        }
        if (s == foreign) {
            return kForeignCost;
        }
        // A channel is wrong where it sounds and the identity does not, or
        // the other way round, or both sound different tones; one silent
        // where its identity sounds while another keeps to the signal has
        // dropped out, at the lag.
        double count = 0.0;
        bool keeps = false;
        std::size_t dropped = 0;
        for (std::size_t c = 0; c < identities.size(); ++c) {
            if (identities[c]) {
                const auto u = std::size_t(Mod(t - lags[s], period));
                const bool theirs = ref.on[*identities[c]][u] != 0;
                const bool mine = sounding.on[c][std::size_t(t)] != 0;
                const bool same =
                    !mine || !theirs ||
                    SameTone(heard[c][std::size_t(t)], ref.frequency[*identities[c]][u]);
                keeps = keeps || (mine && theirs && same);
                dropped += theirs && !mine ? 1 : 0;
                count += mine != theirs || !same ? 1.0 : 0.0;
            }
        }
        return keeps ? count - double(dropped) * (1.0 - kDropoutCost) : count;
    };
    for (std::size_t s = 0; s < states; ++s) {
        // Ties go to the lag nearest zero: the signal starts with the pictures.
        cost[s] = wrong(s, 0) + (s == foreign ? 0.0 : 1e-6 * double(std::abs(lags[s])));
    }
    for (std::int64_t t = 1; t < blocks; ++t) {
        const auto best = std::size_t(std::min_element(cost.begin(), cost.end()) - cost.begin());
        for (std::size_t s = 0; s < states; ++s) {
            const bool stay = cost[s] <= cost[best] + kSwitchCost;
            next[s] = (stay ? cost[s] : cost[best] + kSwitchCost) + wrong(s, t);
            from[std::size_t(t) * states + s] = std::uint8_t(stay ? s : best);
        }
        std::swap(cost, next);
    }
    path.states.resize(std::size_t(blocks));
    const auto last = std::min_element(cost.begin(), cost.end());
    path.cost = *last;
    path.states.back() = std::size_t(last - cost.begin());
    for (std::int64_t t = blocks - 1; t > 0; --t) {
        path.states[std::size_t(t - 1)] =
            from[std::size_t(t) * states + path.states[std::size_t(t)]];
    }
    return path;
}

// How many channels' blocks from first to end a lag does not explain,
// where the stream sounds: a channel that sounds where the signal at the
// lag does not (or another tone), or is silent where it sounds while
// another channel sounds. Where every channel is silent, any lag at which
// the signal pauses explains the stream, and a dropout at any other does.
std::int64_t MisfitsWhereSounding(const SoundingFacts& sounding, const HeardTones& heard,
                                  const Reference& ref, std::int64_t lag,
                                  const std::vector<std::optional<std::size_t>>& identities,
                                  std::int64_t first, std::int64_t end) {
    std::int64_t misfits = 0;
    for (std::int64_t t = first; t < end; ++t) {
        if (sounding.LeftOut(t)) {
            continue;
        }
        const auto u = std::size_t(Mod(t - lag, ref.periodMs));
        bool any = false;
        std::int64_t here = 0;
        for (std::size_t c = 0; c < identities.size(); ++c) {
            if (!identities[c]) {
                continue;
            }
            const bool mine = sounding.on[c][std::size_t(t)] != 0;
            const bool theirs = ref.on[*identities[c]][u] != 0;
            any = any || mine;
            here += mine != theirs || (mine && !SameTone(heard[c][std::size_t(t)],
                                                         ref.frequency[*identities[c]][u]))
                        ? 1
                        : 0;
        }
        misfits += any ? here : 0;
    }
    return misfits;
}

// The index of a lag of the path (of the lags, then the foreign state)
// that explains one of its stretches no better than the lag of the signal
// next to it but where the stream is silent (above); none when none does.
std::optional<std::size_t> SilenceOnlyLag(const SoundingFacts& sounding, const HeardTones& heard,
                                          const Reference& ref,
                                          const std::vector<std::int64_t>& lags,
                                          const std::vector<std::optional<std::size_t>>& identities,
                                          const std::vector<std::size_t>& path) {
    const std::size_t foreign = lags.size();
    struct Run {
        std::int64_t first;
        std::int64_t end;
        std::size_t state;
    };
    std::vector<Run> runs;  // the signal's stretches
    for (std::size_t t = 0; t < path.size(); ++t) {
        if (path[t] == foreign) {
            continue;
        }
        if (!runs.empty() && runs.back().state == path[t] && runs.back().end == std::int64_t(t)) {
            runs.back().end = std::int64_t(t) + 1;
        } else {
            runs.push_back({std::int64_t(t), std::int64_t(t) + 1, path[t]});
        }
    }
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        const std::size_t next = runs[i + 1].state;
        const bool between = i > 0 && runs[i - 1].state == next;
        if (runs[i].state == next || (i > 0 && !between)) {
            continue;
        }
        const std::int64_t own = MisfitsWhereSounding(sounding, heard, ref, lags[runs[i].state],
                                                      identities, runs[i].first, runs[i].end);
        const std::int64_t other = MisfitsWhereSounding(sounding, heard, ref, lags[next],
                                                        identities, runs[i].first, runs[i].end);
        if (other <= own + kPieceEdgeMs) {
            return runs[i].state;
        }
    }
    return std::nullopt;
}

PieceFit FindPieces(const SoundingFacts& sounding, const SignalFeatures& f, const Reference& ref,
                    std::int64_t wholeLag,
                    const std::vector<std::optional<std::string>>& expected) {
    const std::int64_t period = ref.periodMs;
    const auto blocks = std::int64_t(sounding.on.empty() ? 0 : sounding.on[0].size());
    std::vector<std::int64_t> lags = CandidateLags(f, ref, wholeLag);
    const HeardTones heard = HearTones(sounding, f);
    const LikelyIdentities likely = PieceIdentities(sounding, heard, ref, lags, expected);
    std::vector<std::optional<std::size_t>> identities = likely.chosen;
    // A channel taken as another identity than its position expects costs
    // a switch: a stream's damage in pieces (a channel's dropout lined up
    // with another identity's pause at some lag) is no reason to read its
    // channels as moved.
    auto misplaced = [&](const std::vector<std::optional<std::size_t>>& trial) {
        double count = 0.0;
        for (std::size_t c = 0; c < trial.size(); ++c) {
            count += trial[c] && expected[c] && ref.identities[*trial[c]] != *expected[c]
                         ? kSwitchCost
                         : 0.0;
        }
        return count;
    };
    PiecePath best = CheapestPath(sounding, heard, ref, lags, identities);
    best.cost += misplaced(identities);
    // Each channel's other likely identities, and each two channels'
    // identities exchanged, kept where they cost less.
    auto tryIdentities = [&](std::vector<std::optional<std::size_t>> trial) {
        PiecePath path = CheapestPath(sounding, heard, ref, lags, trial);
        path.cost += misplaced(trial);
        if (path.cost < best.cost - 1e-9) {
            best = std::move(path);
            identities = std::move(trial);
        }
    };
    for (std::size_t c = 0; c < likely.others.size(); ++c) {
        for (std::size_t other : likely.others[c]) {
            std::vector<std::optional<std::size_t>> trial = identities;
            trial[c] = other;
            tryIdentities(std::move(trial));
        }
    }
    for (std::size_t c = 0; c < identities.size(); ++c) {
        for (std::size_t d = c + 1; d < identities.size(); ++d) {
            if (identities[c] && identities[d] && identities[c] != identities[d]) {
                std::vector<std::optional<std::size_t>> trial = identities;
                std::swap(trial[c], trial[d]);
                tryIdentities(std::move(trial));
            }
        }
    }
    // A stretch at a lag of its own, between two at another lag (or before
    // one), that the other lag fits as well wherever the stream sounds owes
    // its lag to where the stream is silent alone: a pause of the signal at
    // its lag, a dropout at the other's. With one channel, or one sounding
    // at a time, the dropout costs a block for each block, and two breaks
    // (or an offset and a break) cost less than a long one; but a dropout is
    // one fault where they are two. The lag is left out and the path found
    // again.
    while (const auto spare = SilenceOnlyLag(sounding, heard, ref, lags, identities, best.states)) {
        lags.erase(lags.begin() + std::ptrdiff_t(*spare));
        best = CheapestPath(sounding, heard, ref, lags, identities);
    }
    const std::size_t foreign = lags.size();
    const std::vector<std::size_t>& path = best.states;
    if (path.empty()) {
        return {};
    }
    PieceFit fit;
    std::int64_t foreignBlocks = 0;
    for (std::int64_t t = 0; t < blocks; ++t) {
        const std::size_t s = path[std::size_t(t)];
        foreignBlocks += s == foreign ? 1 : 0;
        if (t == 0 || s != path[std::size_t(t - 1)]) {
            fit.pieces.push_back(
                {t, t + 1, s == foreign ? std::nullopt : std::optional<std::int64_t>(lags[s])});
        } else {
            fit.pieces.back().end = t + 1;
        }
    }
    const auto signalPieces = std::count_if(fit.pieces.begin(), fit.pieces.end(),
                                            [](const Piece& p) { return p.lagMs.has_value(); });
    if (signalPieces < 2 || double(foreignBlocks) > kMostForeign * double(blocks)) {
        return {};
    }
    // The fit over the signal's pieces.
    double total = 0.0;
    for (int c : sounding.sounding) {
        const std::optional<std::size_t>& identity = identities[std::size_t(c)];
        std::int64_t both = 0;
        std::int64_t either = 0;
        for (const Piece& piece : fit.pieces) {
            for (std::int64_t t = piece.first; piece.lagMs && t < piece.end; ++t) {
                if (sounding.LeftOut(t)) {
                    continue;
                }
                const bool mine = sounding.on[std::size_t(c)][std::size_t(t)] != 0;
                const bool theirs =
                    identity && ref.on[*identity][std::size_t(Mod(t - *piece.lagMs, period))] != 0;
                both += mine && theirs ? 1 : 0;
                either += mine || theirs ? 1 : 0;
            }
        }
        total += either > 0 ? double(both) / double(either) : 0.0;
    }
    fit.score = total / double(std::max<std::size_t>(1, sounding.sounding.size()));
    return fit;
}

// What a reading in pieces claims beyond the signal itself: a break
// between each two stretches of the signal (with whatever lies between
// them), and an offset where the first stretch is not at lag zero.
std::int64_t PieceClaims(const std::vector<Piece>& pieces) {
    std::int64_t claims = -1;
    std::optional<std::int64_t> first;
    for (const Piece& piece : pieces) {
        if (piece.lagMs) {
            first = first ? first : piece.lagMs;
            ++claims;
        }
    }
    return std::max<std::int64_t>(1, claims + (first && std::abs(*first) > kLagSlackMs ? 1 : 0));
}

// The identification the stream's pattern fits best, and how it lies: at
// one lag, or in pieces.
struct SignalChoice {
    std::optional<Reference> reference;
    Alignment alignment;
    std::vector<Piece> pieces;  // empty: the alignment's lag holds throughout
    double score = 0.0;         // the alignment's, or the pieces' when they fit better
    bool followed = false;      // a fold-down whose level steps the stream follows
};

// The rates audio is made and played at: a stream resampled and played at
// the wrong rate holds its tones at the ratio of two of them, to the
// dominant tone's bin (half a percent).
constexpr std::array<int, 12> kAudioRates = {8000,  11025, 16000, 22050, 24000,  32000,
                                             44100, 48000, 88200, 96000, 176400, 192000};
constexpr double kRateRatioTolerance = 0.005;

bool IsRateRatio(double ratio) {
    for (int played : kAudioRates) {
        for (int made : kAudioRates) {
            if (std::abs(double(played) / double(made) / ratio - 1.0) < kRateRatioTolerance) {
                return true;
            }
        }
    }
    return false;
}

// The sounding channels' fit at an alignment counting only blocks where
// both sound the same tone (each channel against the identity it fits
// best, intersection over union, the mean over the channels): a stream
// that sounds nearly throughout, as a steady tone with a gap, fits the
// pattern of any signal that mostly sounds, whatever its tones.
double ToneShare(const SoundingFacts& sounding, const HeardTones& heard, const Reference& ref,
                 const Alignment& alignment) {
    const auto blocks = std::int64_t(sounding.on.empty() ? 0 : sounding.on[0].size());
    double total = 0.0;
    for (int c : sounding.sounding) {
        double best = 0.0;
        for (std::size_t i = 0; i < ref.on.size(); ++i) {
            std::int64_t both = 0;
            std::int64_t either = 0;
            for (std::int64_t t = 0; t < blocks; ++t) {
                if (sounding.LeftOut(t)) {
                    continue;
                }
                const auto u = std::size_t(CycleMs(t, alignment, ref.periodMs));
                const bool mine = sounding.on[std::size_t(c)][std::size_t(t)] != 0;
                const bool theirs = ref.on[i][u] != 0;
                either += mine || theirs ? 1 : 0;
                both +=
                    mine && theirs &&
                            SameTone(float(heard[std::size_t(c)][std::size_t(t)] / alignment.ratio),
                                     ref.frequency[i][u])
                        ? 1
                        : 0;
            }
            best = std::max(best, either > 0 ? double(both) / double(either) : 0.0);
        }
        total += best;
    }
    return total / double(std::max<std::size_t>(1, sounding.sounding.size()));
}

bool FollowsLevelSteps(const SignalFeatures& f, const SoundingFacts& sounding, const Reference& ref,
                       const Alignment& alignment, const std::vector<Piece>& pieces);

// The module's signals of the stream's channel count, each tried at the
// speed ratios its tones give against the stream's most common tone (its
// own, or a ratio of two rates audio is made at); the likely signal first,
// as made, and a fit beyond doubt ends the search.
SignalChoice ChooseSignal(const ModuleSession& session, const SignalFeatures& features,
                          const SoundingFacts& sounding,
                          const std::vector<std::optional<std::string>>& expected,
                          const std::optional<std::string>& likely) {
    SignalChoice choice;
    const int rate = features.SampleRate();
    const double dominant = DominantTone(features, sounding);
    // The module's signals are rendered at the stream's rate, within the
    // rates a host asks for.
    const bool renderable = rate >= kLowestReferenceRate && rate <= kHighestReferenceRate;
    if (!sounding.structured || dominant <= 0.0 || !renderable) {
        return choice;
    }
    const HeardTones heard = HearTones(sounding, features);
    // Each signal as made, then as folded down to the stream's channels,
    // then a signal of another channel count as made: some of its channels
    // alone, or its channels on as many of the stream's (the rest silent).
    const int channels = features.ChannelCount();
    std::vector<std::pair<const Candidate*, const Fold*>> tried;
    for (const Candidate& candidate : hostkit::kIdentificationSignals) {
        if (candidate.channelCount == channels) {
            tried.emplace_back(&candidate, nullptr);
        }
    }
    for (const Fold& fold : Folds()) {
        for (const Candidate& candidate : hostkit::kIdentificationSignals) {
            if (candidate.channelCount == fold.from && int(fold.weight.size()) == channels) {
                tried.emplace_back(&candidate, &fold);
            }
        }
    }
    for (const Candidate& candidate : hostkit::kIdentificationSignals) {
        if (candidate.channelCount > channels ||
            (candidate.channelCount < channels &&
             std::ssize(sounding.sounding) <= candidate.channelCount)) {
            tried.emplace_back(&candidate, nullptr);
        }
    }
    // Each signal's reference costs seconds of the module's sound rendered
    // and measured.
    std::stable_partition(tried.begin(), tried.end(), [&](const auto& t) {
        return t.second == nullptr && likely && t.first->name == *likely;
    });
    for (const auto& [candidate, fold] : tried) {
        // A signal as made that fits this well leaves no fold-down, and no
        // other signal, to try.
        if (choice.pieces.empty() && choice.score >= kCertainShare) {
            break;
        }
        std::optional<Reference> ref = RenderReference(session, *candidate, rate, fold);
        if (!ref) {
            continue;
        }
        std::vector<double> ratios;
        for (float tone : ref->tones) {
            const double ratio = dominant / tone;
            if (std::abs(ratio - 1.0) < kRatioTolerance) {
                ratios.push_back(1.0);
            } else if (ratio >= 0.5 && ratio <= 2.0 && IsRateRatio(ratio)) {
                ratios.push_back(ratio);
            }
        }
        // The stream's own speed first: a near-perfect fit there ends the search.
        std::sort(ratios.begin(), ratios.end(),
                  [](double a, double b) { return std::abs(a - 1.0) < std::abs(b - 1.0); });
        bool better = false;
        for (double ratio : ratios) {
            const Alignment alignment =
                Align(sounding.on, sounding.sounding, sounding.leftOut, *ref, ratio);
            // Cut or inserted material leaves no one lag that fits well:
            // the stream is tried in pieces (at the module's own speed).
            PieceFit fit;
            if (ratio == 1.0 && alignment.score < kCertainShare) {
                fit = FindPieces(sounding, features, *ref, alignment.lagMs, expected);
            }
            // Pieces fit what one lag cannot: they win only by a margin.
            const double margin = kPieceMargin * double(PieceClaims(fit.pieces));
            const bool pieces = !fit.pieces.empty() && fit.score - margin > alignment.score;
            const double score = pieces ? fit.score - margin : alignment.score;
            // Pieces are fitted by their tones already; one lag, here. A
            // fold-down whose level steps the stream follows is what the
            // stream is, before a signal as made (some of its channels
            // alone) that fits its pauses a little better: its level
            // would step nowhere.
            const std::vector<Piece>& kept = pieces ? fit.pieces : std::vector<Piece>{};
            const bool followed = fold != nullptr && score >= kSignalShare && !choice.followed &&
                                  FollowsLevelSteps(features, sounding, *ref, alignment, kept);
            if ((followed || (score > choice.score + 1e-6 && !choice.followed)) &&
                (pieces || ToneShare(sounding, heard, *ref, alignment) >= kSignalShare)) {
                choice.alignment = alignment;
                choice.pieces = kept;
                choice.score = score;
                choice.followed = followed;
                better = true;
            }
            if (alignment.score >= kCertainShare) {
                break;
            }
        }
        if (better) {
            choice.reference = std::move(ref);
        }
    }
    return choice;
}

// A clip shorter than a signal's cycle may hold too little of it to show
// its pattern (EBU 5.1 sounds every full-range channel at once for its
// first 3 s, as a steady tone does; BLITS' LFE sounds for a tenth of a
// second before a 2.5 s clip ends, too briefly to measure its tone). When
// the signal's own first stretch, as long as the clip, fits what each
// channel holds in its place, the clip is that stretch: nothing in it tells
// the signal from what else it might be.
std::optional<SignalChoice> OpeningFit(const ModuleSession& session, const SignalFeatures& features,
                                       const SoundingFacts& sounding,
                                       const std::vector<std::optional<std::string>>& expected,
                                       const Candidate& candidate) {
    const int rate = features.SampleRate();
    if (candidate.channelCount != features.ChannelCount() || rate < kLowestReferenceRate ||
        rate > kHighestReferenceRate) {
        return std::nullopt;
    }
    std::optional<Reference> ref = RenderReference(session, candidate, rate);
    const auto blocks = std::int64_t(sounding.on.empty() ? 0 : sounding.on[0].size());
    if (!ref || blocks >= ref->periodMs) {
        return std::nullopt;
    }
    const HeardTones heard = HearTones(sounding, features);
    double total = 0.0;
    for (std::size_t c = 0; c < sounding.on.size(); ++c) {
        const auto named =
            std::find(ref->identities.begin(), ref->identities.end(), expected[c].value_or(""));
        if (named == ref->identities.end()) {
            return std::nullopt;
        }
        const auto identity = std::size_t(named - ref->identities.begin());
        // A sound that stops less than a pause before the stream ends stops
        // with the clip (a lossy codec pads its last frame with silence).
        const std::vector<char>& on = sounding.on[c];
        auto end = std::find(on.rbegin(), on.rend(), char{1}).base() - on.begin();
        if (end == 0 || blocks - end >= kShortestPauseMs) {
            end = blocks;
        }
        std::int64_t both = 0;
        std::int64_t either = 0;
        for (std::int64_t t = 0; t < end; ++t) {
            if (sounding.LeftOut(t)) {
                continue;
            }
            const bool mine = sounding.on[c][std::size_t(t)] != 0;
            const bool theirs = ref->on[identity][std::size_t(t)] != 0;
            either += mine || theirs ? 1 : 0;
            both +=
                mine && theirs &&
                        SameTone(heard[c][std::size_t(t)], ref->frequency[identity][std::size_t(t)])
                    ? 1
                    : 0;
        }
        // A channel silent where its identity is too fits it. The stretch
        // is read as the signal only when it fits beyond doubt.
        const double share = either > 0 ? double(both) / double(either) : 1.0;
        if (share < kSignalShare) {
            return std::nullopt;
        }
        total += share;
    }
    const double score = total / double(std::max<std::size_t>(1, sounding.on.size()));
    if (score < kCertainShare) {
        return std::nullopt;
    }
    SignalChoice choice;
    choice.reference = std::move(ref);
    choice.alignment = Alignment{1.0, 0, score};
    choice.score = score;
    return choice;
}

// A stereo identification summed to mono: L+R on one channel, or on every
// channel alike. The sum pauses nowhere (R sounds through L's gap), so its
// pattern is its level: a block is in a dip kDipDb under the stream's
// median level, where the sum of two equal tones loses one of them (6 dB).
constexpr double kDipDb = 3.0;

struct SummedMatch {
    std::string name;
    std::int64_t lagMs = 0;
};

std::optional<SummedMatch> MatchSummed(const ModuleSession& session, const SignalFeatures& f,
                                       const SoundingFacts& sounding) {
    const int rate = f.SampleRate();
    const int channels = f.ChannelCount();
    bool alike = channels >= 1 && int(sounding.sounding.size()) == channels;
    for (int c = 1; c < channels && alike; ++c) {
        alike = f.Identical(0, c);
    }
    if (!alike || rate < kLowestReferenceRate || rate > kHighestReferenceRate) {
        return std::nullopt;
    }
    std::vector<double> powers;
    for (std::int64_t t = 0; t < f.BlockCount(); ++t) {
        powers.push_back(f.BlockPower(0, t));
    }
    const double dipBelow = Median(powers) * std::pow(10.0, -kDipDb / 10.0);
    std::vector<char> dip(powers.size(), 0);
    std::vector<std::int64_t> dipStarts;
    for (std::size_t t = 0; t < powers.size(); ++t) {
        dip[t] = powers[t] > kSoundingPower && powers[t] < dipBelow ? 1 : 0;
        if (dip[t] && (t == 0 || !dip[t - 1])) {
            dipStarts.push_back(std::int64_t(t));
        }
    }
    const double dominant = DominantTone(f, sounding);
    if (dipStarts.empty() || dominant <= 0.0) {
        return std::nullopt;
    }
    std::optional<SummedMatch> best;
    double bestShare = kSignalShare;
    for (const Candidate& candidate : hostkit::kIdentificationSignals) {
        if (candidate.channelCount != 2) {
            continue;
        }
        std::optional<Reference> ref = RenderReference(session, candidate, rate);
        if (!ref || ref->on.size() != 2 ||
            std::none_of(ref->tones.begin(), ref->tones.end(), [&](float tone) {
                return std::abs(dominant - tone) < kSameTone * tone;
            })) {
            continue;
        }
        // The sum dips where one identity sounds and the other does not.
        const std::int64_t period = ref->periodMs;
        std::vector<char> made(std::size_t(period), 0);
        std::vector<std::int64_t> madeStarts;
        for (std::int64_t u = 0; u < period; ++u) {
            made[std::size_t(u)] = ref->on[0][std::size_t(u)] != ref->on[1][std::size_t(u)];
        }
        for (std::int64_t u = 0; u < period; ++u) {
            if (made[std::size_t(u)] && !made[std::size_t(Mod(u - 1, period))]) {
                madeStarts.push_back(u);
            }
        }
        for (std::int64_t start : dipStarts) {
            for (std::int64_t madeStart : madeStarts) {
                std::int64_t lag = Mod(start - madeStart, period);
                lag = lag * 2 > period ? lag - period : lag;
                std::int64_t both = 0;
                std::int64_t either = 0;
                for (std::size_t t = 0; t < dip.size(); ++t) {
                    const bool theirs = made[std::size_t(Mod(std::int64_t(t) - lag, period))] != 0;
                    both += dip[t] && theirs ? 1 : 0;
                    either += dip[t] || theirs ? 1 : 0;
                }
                const double share = either > 0 ? double(both) / double(either) : 0.0;
                if (share > bestShare) {
                    bestShare = share;
                    best = SummedMatch{std::string(candidate.name), lag};
                }
            }
        }
    }
    return best;
}

// A summed identification: each channel L+R at the sum's level, the
// stream's offset from where its dips fall.
void ReportSummed(const SummedMatch& summed, const SignalFeatures& f, double startDifferenceSeconds,
                  AudioReport& report) {
    report.signal = summed.name;
    std::string sums;
    for (AudioChannelResult& channel : report.channels) {
        channel.carries = "L+R";
        channel.expected = "L+R";
        sums += (sums.empty() ? "" : ", ") + std::string("channel ") +
                std::to_string(channel.index + 1) + " L+R";
        std::vector<double> frequencies;
        for (std::int64_t k = 0; k < f.FrameCount(); ++k) {
            if (f.Frame(channel.index, k).frequency > 0.0f) {
                frequencies.push_back(f.PreciseFrequency(channel.index, k));
            }
        }
        if (!frequencies.empty()) {
            channel.frequencyHz = Median(frequencies);
        }
        std::vector<double> powers;
        for (std::int64_t t = 0; t < f.BlockCount(); ++t) {
            powers.push_back(f.BlockPower(channel.index, t));
        }
        const double power = Median(powers);
        if (power > 0.0) {
            channel.levelDbfs = 10.0 * std::log10(2.0 * power);
        }
    }
    report.faults.push_back(
        {FaultCode::kFoldDown, "the stream is " + summed.name + " summed to mono (" + sums + ")"});
    report.offsetMs = double(summed.lagMs) + startDifferenceSeconds * 1000.0;
}

// Channels that carry the same samples throughout, each set said once.
void DescribeIdentical(const SignalFeatures& f, const SoundingFacts& sounding,
                       AudioReport& report) {
    std::vector<bool> said(report.channels.size(), false);
    for (std::size_t a = 0; a < sounding.sounding.size(); ++a) {
        const int first = sounding.sounding[a];
        if (said[std::size_t(first)]) {
            continue;
        }
        std::vector<int> same{first};
        for (std::size_t b = a + 1; b < sounding.sounding.size(); ++b) {
            const int other = sounding.sounding[b];
            // Identities the clip is too short to tell apart are identical
            // as the module makes them.
            const auto& alike = report.channels[std::size_t(first)].alike;
            const auto& carries = report.channels[std::size_t(other)].carries;
            const bool made = carries && carries != report.channels[std::size_t(first)].carries &&
                              std::find(alike.begin(), alike.end(), *carries) != alike.end();
            if (!made && f.Identical(first, other)) {
                same.push_back(other);
            }
        }
        if (same.size() < 2) {
            continue;
        }
        std::string names;
        for (std::size_t i = 0; i < same.size(); ++i) {
            said[std::size_t(same[i])] = true;
            names += (i == 0 ? "" : (i + 1 == same.size() ? " and " : ", ")) +
                     std::to_string(same[i] + 1);
        }
        report.faults.push_back(
            {FaultCode::kIdentical, "channels " + names + " are identical, sample for sample"});
    }
}

// A steady tone with gaps: every sounding channel holds one tone and sounds
// at least half the stream, and the channels sound and pause together (but
// for a hundredth of the blocks: a lossy codec's edges). No signal's
// pattern is that, but one lag of the stereo identification's with L on
// every channel: its pattern read in pieces, or not exactly, is a tone's.
bool SteadyToneWithGaps(const SignalFeatures& f, const SoundingFacts& sounding) {
    const double dominant = DominantTone(f, sounding);
    if (!sounding.structured || dominant <= 0.0) {
        return false;
    }
    const std::vector<char>& first = sounding.on[std::size_t(sounding.sounding.front())];
    for (int c : sounding.sounding) {
        for (std::int64_t k = 0; k < f.FrameCount(); ++k) {
            const float hz = f.Frame(c, k).frequency;
            if (hz > 0.0f && std::abs(hz - dominant) > kSameTone * dominant) {
                return false;
            }
        }
        const std::vector<char>& on = sounding.on[std::size_t(c)];
        std::int64_t differ = 0;
        for (std::size_t t = 0; t < on.size(); ++t) {
            differ += on[t] != first[t] ? 1 : 0;
        }
        if (differ * 100 > std::int64_t(on.size()) || sounding.Count(c) * 2 < f.BlockCount()) {
            return false;
        }
    }
    return true;
}

// A signal whose sounding channels are summed (a fold-down to mono) may
// hold one tone and pause only where all of them do, as a steady tone with
// gaps does; its level, though, steps as its channels sound and pause. A
// stream that follows the signal's steps at its lag (the signal's level
// more than kLevelStepDb off its median on kSteppedShare of the blocks
// where both sound, the stream's level against it within kLevelFollowDb on
// all but a tenth of them: a lossy codec's edges) is the signal.
constexpr double kLevelStepDb = kDipDb;
constexpr double kSteppedShare = 0.1;
constexpr double kLevelFollowDb = 1.0;

bool FollowsLevelSteps(const SignalFeatures& f, const SoundingFacts& sounding, const Reference& ref,
                       const Alignment& alignment, const std::vector<Piece>& pieces) {
    if (alignment.ratio != 1.0 || ref.on.size() != sounding.on.size()) {
        return false;
    }
    auto lagAt = [&](std::int64_t t) -> std::optional<std::int64_t> {
        for (const Piece& piece : pieces) {
            if (t >= piece.first && t < piece.end) {
                return piece.lagMs;
            }
        }
        return alignment.lagMs;
    };
    auto db = [](double power) { return 10.0 * std::log10(power); };
    for (int c : sounding.sounding) {
        std::vector<double> made;
        std::vector<double> against;
        for (std::int64_t t = 0; t < f.BlockCount(); ++t) {
            const auto lag = lagAt(t);
            if (!lag || sounding.LeftOut(t) || !sounding.on[std::size_t(c)][std::size_t(t)]) {
                continue;
            }
            const auto u = std::size_t(Mod(t - *lag, ref.periodMs));
            const double power = ref.power[std::size_t(c)][u];
            if (ref.on[std::size_t(c)][u] && power > 0.0 && f.BlockPower(c, t) > 0.0f) {
                made.push_back(db(power));
                against.push_back(db(f.BlockPower(c, t)) - db(power));
            }
        }
        if (made.empty()) {
            return false;
        }
        const double level = Median(made);
        const double gain = Median(against);
        const auto stepped = std::count_if(
            made.begin(), made.end(), [&](double x) { return std::abs(x - level) > kLevelStepDb; });
        const auto off = std::count_if(against.begin(), against.end(), [&](double x) {
            return std::abs(x - gain) > kLevelFollowDb;
        });
        if (double(stepped) < kSteppedShare * double(made.size()) ||
            double(off) > 0.1 * double(made.size())) {
            return false;
        }
    }
    return true;
}

// The gaps of a steady tone, from where it first sounds to where it last
// does: silence in its place or inserted, which a sine (no edge of its own
// where it is cut) cannot tell apart.
void DescribeToneGaps(const SoundingFacts& sounding, AudioReport& report) {
    const std::vector<char>& on = sounding.on[std::size_t(sounding.sounding.front())];
    const auto firstOn = std::find(on.begin(), on.end(), char{1}) - on.begin();
    const auto lastOn = std::find(on.rbegin(), on.rend(), char{1}).base() - on.begin();
    std::int64_t runStart = -1;
    for (std::int64_t t = firstOn; t <= lastOn; ++t) {
        const bool silent = t < lastOn && on[std::size_t(t)] == 0;
        if (silent && runStart < 0) {
            runStart = t;
        } else if (!silent && runStart >= 0) {
            // A pause is 50 ms or more, as the pattern's are.
            if (t - runStart >= 50) {
                report.faults.push_back(
                    {FaultCode::kCut,
                     Printf("the tone pauses from %.3f s to %.3f s on every channel: ",
                            runStart / 1000.0, t / 1000.0) +
                         "silence in its place or inserted, which a steady tone cannot tell"});
            }
            runStart = -1;
        }
    }
}

// A stream that carries none of the identifications: a steady tone (with
// gaps), or no signal of the module's.
void ReportUnmatched(const SignalFeatures& features, const SoundingFacts& sounding,
                     AudioReport& report) {
    bool tonal = true;
    for (int channel : sounding.sounding) {
        tonal = tonal && sounding.Count(channel) > features.BlockCount() * 9 / 10;
    }
    const bool gaps = SteadyToneWithGaps(features, sounding);
    if ((!sounding.structured && tonal) || gaps) {
        ReportTone(features, sounding.on, report);
        ReportLineUp(report);
        DescribeSamples(report);
        if (gaps) {
            DescribeToneGaps(sounding, report);
        }
        report.verdict = report.faults.empty() ? AudioVerdict::kIntact : AudioVerdict::kFaults;
    } else {
        report.verdict = AudioVerdict::kFaults;
        report.faults.push_back(
            {FaultCode::kNoSignal,
             "no Testora signal: the channels' tones and pauses match none of the module's"});
    }
}

// What the phases after the choice of signal read: the stream's features,
// the identification found and where the stream lies in its cycle.
struct SignalMatch {
    const SignalFeatures& features;
    const SoundingFacts& sounding;
    const Reference& ref;
    const Alignment& alignment;
    const std::vector<Piece>& pieces;  // empty: the alignment's lag holds throughout

    int Rate() const { return features.SampleRate(); }
    std::int64_t Period() const { return ref.periodMs; }
    // The piece that holds stream block t (blocks outside the stream: the
    // first or the last piece).
    const Piece* PieceAt(std::int64_t t) const {
        if (pieces.empty()) {
            return nullptr;
        }
        const auto after =
            std::upper_bound(pieces.begin(), pieces.end(), t,
                             [](std::int64_t x, const Piece& p) { return x < p.first; });
        return after == pieces.begin() ? &pieces.front() : &*(after - 1);
    }
    // Whether block t holds something other than the signal.
    bool Foreign(std::int64_t t) const {
        const Piece* piece = PieceAt(t);
        return piece != nullptr && !piece->lagMs;
    }
    // The lag at block t: its piece's, or, in a foreign piece, the lag of
    // the signal before it (after it, at the stream's start).
    std::int64_t LagAt(std::int64_t t) const {
        const Piece* piece = PieceAt(t);
        if (piece == nullptr) {
            return alignment.lagMs;
        }
        for (const Piece* p = piece; p >= pieces.data(); --p) {
            if (p->lagMs) {
                return *p->lagMs;
            }
        }
        for (const Piece* p = piece; p < pieces.data() + pieces.size(); ++p) {
            if (p->lagMs) {
                return *p->lagMs;
            }
        }
        return alignment.lagMs;
    }
    // The ms of the cycle that stream block t holds.
    std::int64_t CycleAt(std::int64_t t) const {
        return pieces.empty() ? CycleMs(t, alignment, ref.periodMs)
                              : Mod(t - LagAt(t), ref.periodMs);
    }
    bool RefSounds(std::size_t identity, std::int64_t cycleMs) const {
        return ref.on[identity][std::size_t(Mod(cycleMs, ref.periodMs))] != 0;
    }
    bool Sounds(int channel, std::int64_t t) const {
        return sounding.on[std::size_t(channel)][std::size_t(t)] != 0;
    }
    // The position of an identity in the reference.
    std::optional<std::size_t> IdentityIndex(const std::optional<std::string>& identity) const {
        const auto found =
            std::find(ref.identities.begin(), ref.identities.end(), identity.value_or(""));
        if (!identity || found == ref.identities.end()) {
            return std::nullopt;
        }
        return std::size_t(found - ref.identities.begin());
    }
};

// Intersection over union of the blocks where a channel and an identity
// sound, counting only blocks where both sound the same tone.
double IdentityShare(const SignalMatch& match, int channel, std::size_t identity) {
    std::int64_t both = 0;
    std::int64_t either = 0;
    for (std::int64_t t = 0; t < match.features.BlockCount(); ++t) {
        if (match.Foreign(t)) {
            continue;
        }
        const auto u = std::size_t(match.CycleAt(t));
        const bool mine = match.Sounds(channel, t);
        const bool theirs = match.ref.on[identity][u] != 0;
        if (!mine && !theirs) {
            continue;
        }
        ++either;
        if (mine && theirs) {
            const double heard = BlockFrequency(match.features, channel, t) / match.alignment.ratio;
            const double made = match.ref.frequency[identity][u];
            if (heard == 0.0 || made == 0.0 || std::abs(heard - made) <= kSameTone * made) {
                ++both;
            }
        }
    }
    return either > 0 ? double(both) / double(either) : 0.0;
}

// Each channel's identity, from both the pattern and the tones.
void MatchIdentities(const SignalMatch& match, AudioReport& report) {
    for (AudioChannelResult& channel : report.channels) {
        double bestShare = 0.0;
        std::optional<std::size_t> best;
        for (std::size_t identity = 0; identity < match.ref.identities.size(); ++identity) {
            const double share = IdentityShare(match, channel.index, identity);
            // Ties (a clip too short to tell) go to the identity the position should carry.
            if (share > bestShare + 1e-9 || (share > bestShare - 1e-9 && best &&
                                             channel.expected == match.ref.identities[identity])) {
                bestShare = std::max(bestShare, share);
                best = identity;
            }
        }
        if (best && bestShare >= kIdentityShare) {
            channel.carries = match.ref.identities[*best];
            for (std::size_t identity = 0; identity < match.ref.identities.size(); ++identity) {
                // A fold's one sum on two channels (a pair summed to mono) is one identity.
                const std::string& name = match.ref.identities[identity];
                if (IdentityShare(match, channel.index, identity) > bestShare - 1e-9 &&
                    std::find(channel.alike.begin(), channel.alike.end(), name) ==
                        channel.alike.end()) {
                    channel.alike.push_back(name);
                }
            }
            if (channel.alike.size() < 2) {
                channel.alike.clear();
            }
        }
    }
}

// Identities the clip is too short to tell apart: channels whose pattern
// and tones fit several identities equally, each set said once.
void DescribeAlike(AudioReport& report) {
    std::vector<std::vector<std::string>> said;
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.alike.empty() ||
            std::find(said.begin(), said.end(), channel.alike) != said.end()) {
            continue;
        }
        said.push_back(channel.alike);
        std::string names;
        for (std::size_t i = 0; i < channel.alike.size(); ++i) {
            names +=
                (i == 0 ? "" : (i + 1 == channel.alike.size() ? " and " : ", ")) + channel.alike[i];
        }
        std::string channels;
        for (const AudioChannelResult& other : report.channels) {
            if (other.alike == channel.alike) {
                channels += (channels.empty() ? "" : ", ") + std::to_string(other.index + 1);
            }
        }
        const bool one = channels.find(',') == std::string::npos;
        report.notes.push_back(
            names + Printf(" sound alike over the clip's %.2f s: ", report.seconds) +
            (one ? "channel " : "channels ") + channels +
            (one ? " is named as its position expects" : " are named as their positions expect") +
            ", which the clip cannot confirm");
    }
}

// Silent channels whose identities do not sound within the clip (BLITS
// sounds its channels in turn over its first 5 s: a 4 s clip ends before
// Rs sounds): what they carry cannot be told, said once in a note.
void DescribeUnheard(const SignalMatch& match, const std::vector<bool>& heardInClip,
                     AudioReport& report) {
    std::vector<std::string> names;
    std::vector<std::string> channels;
    bool inPadding = false;
    bool pastEnd = false;
    for (AudioChannelResult& channel : report.channels) {
        const auto identity = match.IdentityIndex(channel.expected);
        if (channel.carries || !identity || heardInClip[*identity] ||
            match.sounding.Count(channel.index) > 0) {
            continue;
        }
        channel.unheard = true;
        std::int64_t first = 0;
        while (first < match.Period() && !match.RefSounds(*identity, first)) {
            ++first;
        }
        names.push_back(*channel.expected + Printf(" (at %.2f s)", double(first) / 1000.0));
        channels.push_back(std::to_string(channel.index + 1));
        // Due before the stream's end, in what a lossy codec padded it with.
        (double(first) < report.seconds * 1000.0 ? inPadding : pastEnd) = true;
    }
    // "A", "A and B", "A, B and C".
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i) {
            text += (i == 0 ? "" : (i + 1 == items.size() ? " and " : ", ")) + items[i];
        }
        return text;
    };
    if (!names.empty()) {
        const bool one = names.size() == 1;
        const char* when = !inPadding ? "before "
                           : pastEnd  ? "before or less than a pause after "
                                      : "less than a pause after ";
        const char* sounds =
            !inPadding ? (one ? " first sounds" : " first sound") : (one ? " is due" : " are due");
        report.notes.push_back(Printf("the clip ends at %.2f s, ", report.seconds) + when +
                               list(names) + sounds + (one ? ": channel " : ": channels ") +
                               list(channels) +
                               (one ? " is silent, and what it carries cannot be told"
                                    : " are silent, and what they carry cannot be told"));
    }
}

// Per identity: whether it sounds anywhere within the clip (a short clip of
// a long cycle may never reach it). Less than a pause before the stream
// ends is past the clip: a lossy codec pads its last frame (AAC's 1024
// samples), and a 4 s BLITS clip in MP4 would hear Rs, due at 4.00 s, in
// the padding.
std::vector<bool> HeardInClip(const SignalMatch& match) {
    std::vector<bool> heard(match.ref.identities.size(), false);
    const std::int64_t end = match.features.BlockCount() - kShortestPauseMs;
    for (std::size_t identity = 0; identity < heard.size(); ++identity) {
        for (std::int64_t t = 0; t < end && !heard[identity]; ++t) {
            heard[identity] = !match.Foreign(t) && match.RefSounds(identity, match.CycleAt(t));
        }
    }
    return heard;
}

// Gain against the module's rendering, over the blocks where the identity
// sounds steadily (2 ms clear of its edges), window by window.
void MeasureLevel(const SignalMatch& match, std::size_t identity, AudioChannelResult& channel) {
    std::vector<LevelWindow> windows;
    for (std::int64_t t = 0; t < match.features.BlockCount(); ++t) {
        const std::int64_t u = match.CycleAt(t);
        bool steady = match.Sounds(channel.index, t) && !match.Foreign(t);
        for (std::int64_t k = -2; k <= 2 && steady; ++k) {
            steady = match.RefSounds(identity, u + k);
        }
        if (steady) {
            AddToWindow(windows, t, match.features.BlockPower(channel.index, t),
                        match.ref.power[identity][std::size_t(u)]);
        }
    }
    const LevelFacts level = JudgeLevels(windows, match.features.FirstBlock());
    channel.ramp = level.ramp;
    channel.levelWindows = level.fullWindows;
    if (level.gainDb) {
        channel.gainDb = level.gainDb;
        // As a sine's peak where the identity is loudest (BLITS' last
        // section is 6 dB down).
        channel.levelDbfs = 10.0 * std::log10(2.0 * match.ref.loudest[identity]) + *channel.gainDb;
    }
}

// The channel's tone, and its ratio to the module's in frames where the
// identity holds one tone throughout; its identification tone, in the
// frames where the identity holds the tone it first sounds.
void MeasureFrequency(const SignalMatch& match, std::size_t identity, AudioChannelResult& channel) {
    const SignalFeatures& features = match.features;
    const int rate = match.Rate();
    const float own = match.ref.identificationTone[identity];
    std::vector<double> frequencies;
    std::vector<double> ratios;
    std::vector<double> tones;
    const double half = double(kSpectrumWindowSamples) * 500.0 / rate + 2.0;
    for (std::int64_t k = 0; k < features.FrameCount(); ++k) {
        const double hz = features.PreciseFrequency(channel.index, k);
        if (hz <= 0.0) {
            continue;
        }
        frequencies.push_back(hz);
        // The stream's last frame is padded with silence, which bends its
        // tone and the phase the frame before turns to: a clip that ends
        // soon after a tone begins (BLITS' LFE in a 2.5 s clip) has no
        // frame of it whole but those.
        const std::int64_t frames = k + 1 < features.FrameCount() ? 2 : 1;
        const bool whole =
            (k + features.FirstFrame() + frames) * kSpectrumWindowSamples <= features.End();
        const double centre =
            (double(k + features.FirstFrame()) + 0.5) * kSpectrumWindowSamples * 1000.0 / rate;
        const auto from = std::int64_t(centre - half);
        const auto to = std::int64_t(centre + half);
        const float madeFrom = match.ref.frequency[identity][std::size_t(match.CycleAt(from))];
        const float madeTo = match.ref.frequency[identity][std::size_t(match.CycleAt(to))];
        bool steady =
            whole && madeFrom > 0.0f && std::abs(madeTo - madeFrom) < kSameTone * madeFrom;
        for (std::int64_t t = from; t <= to && steady; ++t) {
            steady = !match.Foreign(t) && match.RefSounds(identity, match.CycleAt(t));
        }
        if (steady) {
            ratios.push_back(hz / madeFrom);
            if (std::abs(madeFrom - own) < kSameTone * own) {
                tones.push_back(hz);
            }
        }
    }
    channel.frequencyHz = Median(frequencies);
    if (!tones.empty()) {
        channel.toneHz = Median(tones);
    }
    if (!ratios.empty()) {
        channel.frequencyRatio = Median(ratios);
    }
}

// A sound that stops less than a pause before the stream ends stops with
// the clip, not with the signal: no pause shows there, a lossy codec pads
// its last frame with silence (AAC's 1024 samples), and a short clip ends
// where the signal sounds on.
bool EndsTheStream(const SoundingFacts& sounding, int channel, const SampleEdge& edge,
                   std::int64_t block) {
    const auto blocks = std::ssize(sounding.on[std::size_t(channel)]);
    return !edge.sounding && blocks - block < kShortestPauseMs;
}

std::vector<MatchedEdge> MatchEdges(const SignalMatch& match, const AudioReport& report) {
    std::vector<MatchedEdge> matched;
    const int rate = match.Rate();
    const std::int64_t period = match.ref.periodSamples;
    // In pieces, each piece's lag is known to a block or two: an edge
    // further from the signal's is the piece's border, not the signal's.
    const std::int64_t window = match.pieces.empty() ? rate : kPieceEdgeMs * rate / 1000;
    for (const AudioChannelResult& channel : report.channels) {
        const auto identity = match.IdentityIndex(channel.carries);
        if (!identity) {
            continue;
        }
        for (const SampleEdge& edge : match.features.Edges(channel.index)) {
            const std::int64_t block = match.features.BlockOf(edge.sample);
            // An edge of another channel's leak into this one is none of its own.
            const std::int64_t side = edge.sounding ? block + 1 : block - 1;
            if (match.Foreign(block) || match.sounding.Leaked(channel.index, side) ||
                EndsTheStream(match.sounding, channel.index, edge, block)) {
                continue;
            }
            const std::int64_t coarse = match.LagAt(block) * rate / 1000;
            std::optional<std::int64_t> nearest;
            for (const SampleEdge& made : match.ref.edges[*identity]) {
                if (made.sounding != edge.sounding) {
                    continue;
                }
                std::int64_t distance = Mod(edge.sample - coarse - made.sample, period);
                if (distance * 2 > period) {
                    distance -= period;
                }
                if (!nearest || std::abs(distance) < std::abs(*nearest)) {
                    nearest = distance;
                }
            }
            if (nearest && std::abs(*nearest) <= window) {
                matched.push_back({edge.sample, coarse + *nearest, channel.index, edge.sounding});
            }
        }
    }
    return matched;
}

// Each channel's own shift, when its edges agree on one (a channel whose
// edges jump has a cut, not an offset of its own).
std::map<int, double> ChannelShifts(const std::vector<MatchedEdge>& matched, int rate) {
    std::map<int, std::vector<MatchedEdge>> byChannel;
    for (const MatchedEdge& edge : matched) {
        byChannel[edge.channel].push_back(edge);
    }
    std::map<int, double> shifts;
    for (auto& [channel, edges] : byChannel) {
        const auto runs = ShiftRuns(std::move(edges), rate);
        if (runs.size() == 1) {
            shifts[channel] = RunShift(runs.front());
        }
    }
    return shifts;
}

// The drift of a stream at another speed: the line through the matched
// edges' shifts (samples of shift per sample of stream).
struct Drift {
    double startShift = 0.0;  // at the stream's first sample
    double slope = 0.0;
};

std::optional<Drift> FitLine(const std::vector<MatchedEdge>& matched) {
    if (matched.size() < 2) {
        return std::nullopt;
    }
    double meanX = 0.0;
    double meanY = 0.0;
    for (const MatchedEdge& edge : matched) {
        meanX += double(edge.sample);
        meanY += double(edge.shift);
    }
    meanX /= double(matched.size());
    meanY /= double(matched.size());
    double xx = 0.0;
    double xy = 0.0;
    for (const MatchedEdge& edge : matched) {
        xx += (double(edge.sample) - meanX) * (double(edge.sample) - meanX);
        xy += (double(edge.sample) - meanX) * (double(edge.shift) - meanY);
    }
    if (!(xx > 0.0)) {
        return std::nullopt;
    }
    const double slope = xy / xx;
    return Drift{meanY - slope * meanX, slope};
}

// An edge further than kPieceEdgeMs from the line is not the signal's (a
// channel's dropout, matched to the nearest edge of its kind): the
// furthest is left out and the line fitted again, until every edge lies
// near it.
std::optional<Drift> FitDrift(std::vector<MatchedEdge> matched, int rate) {
    while (true) {
        const std::optional<Drift> line = FitLine(matched);
        if (!line) {
            return line;
        }
        auto off = [&](const MatchedEdge& e) {
            return std::abs(double(e.shift) - line->startShift - line->slope * double(e.sample));
        };
        const auto worst = std::max_element(
            matched.begin(), matched.end(),
            [&](const MatchedEdge& a, const MatchedEdge& b) { return off(a) < off(b); });
        if (off(*worst) * 1000.0 <= double(kPieceEdgeMs) * rate) {
            return line;
        }
        matched.erase(worst);
    }
}

// Where the stream lies against the signal, to the sample: the shift of
// each run of edges that agree, in the stream's order; or the drift of a
// stream at another speed; or each channel's shift, when the channels are
// offset against each other.
// A stretch of a stream in pieces: the signal at one shift (to the sample
// where its edges fix it, else its piece's lag), or not the signal.
struct Stretch {
    std::int64_t firstBlock = 0;
    std::int64_t endBlock = 0;
    std::optional<double> shift;     // samples; nullopt: not the signal
    std::int64_t lagMs = 0;          // the piece's
    std::vector<MatchedEdge> edges;  // the signal's edges that fix the shift
};

struct SyncFacts {
    std::vector<MatchedEdge> matched;
    std::vector<std::vector<MatchedEdge>> runs;
    double shiftSamples = 0.0;  // the first run's, or the alignment's when no edge matched
    std::optional<double> speedRatio;
    std::optional<Drift> drift;
    std::map<int, double> channelShifts;
    std::vector<Stretch> stretches;  // a stream in pieces, in order; empty otherwise

    // Past a cut, the shift of the run of edges the sample lies in; at
    // another speed, on the drift's line.
    std::int64_t ShiftAt(std::int64_t sample, int channel, int rate) const {
        if (drift) {
            return std::int64_t(std::llround(drift->startShift + drift->slope * double(sample)));
        }
        if (const auto own = channelShifts.find(channel); own != channelShifts.end()) {
            return std::int64_t(std::llround(own->second));
        }
        if (!stretches.empty()) {
            const std::int64_t block = sample * 1000 / rate;
            double shift = shiftSamples;
            for (const Stretch& stretch : stretches) {
                if (stretch.firstBlock <= block && stretch.shift) {
                    shift = *stretch.shift;
                }
            }
            return std::int64_t(std::llround(shift));
        }
        double shift = shiftSamples;
        for (const auto& run : runs) {
            if (run.front().sample <= sample) {
                shift = RunShift(run);
            }
        }
        return std::int64_t(std::llround(shift));
    }
};

// The stream's speed against the module's, when every channel's tones run
// fast or slow alike by more than kSpeedTolerance (and less than a rate
// change, which the alignment has found already).
std::optional<double> SpeedRatio(const AudioReport& report) {
    std::vector<double> ratios;
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.frequencyRatio) {
            ratios.push_back(*channel.frequencyRatio);
        }
    }
    const double ratio = Median(ratios);
    const bool alike = std::all_of(ratios.begin(), ratios.end(), [&](double r) {
        return std::abs(r - ratio) < kSpeedTolerance / 2.0;
    });
    if (ratios.empty() || !alike || std::abs(ratio - 1.0) <= kSpeedTolerance) {
        return std::nullopt;
    }
    return ratio;
}

// A stream in pieces: each piece's edges, split where they disagree by
// more than a millisecond (a cut too short for the pieces to show).
std::vector<Stretch> PieceStretches(const SignalMatch& match,
                                    const std::vector<MatchedEdge>& matched) {
    const int rate = match.Rate();
    std::vector<Stretch> stretches;
    for (const Piece& piece : match.pieces) {
        if (!piece.lagMs) {
            stretches.push_back({piece.first, piece.end, std::nullopt, 0, {}});
            continue;
        }
        std::vector<MatchedEdge> inside;
        for (const MatchedEdge& edge : matched) {
            const std::int64_t block = match.features.BlockOf(edge.sample);
            if (block >= piece.first && block < piece.end) {
                inside.push_back(edge);
            }
        }
        const auto runs = ShiftRuns(std::move(inside), rate);
        if (runs.empty()) {
            stretches.push_back(
                {piece.first, piece.end, double(*piece.lagMs) * rate / 1000.0, *piece.lagMs, {}});
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::int64_t first =
                i == 0 ? piece.first : match.features.BlockOf(runs[i].front().sample);
            stretches.push_back({first, piece.end, RunShift(runs[i]), *piece.lagMs, runs[i]});
            if (i > 0) {
                stretches[stretches.size() - 2].endBlock = first;
            }
        }
    }
    return stretches;
}

// A lossy codec at a low bitrate rings on after a sound ends (Opus at 32
// kb/s in 5.1: for 10 to 60 ms, above an eighth of the tone for 8 or more),
// so its sounds come out longer than made, each by its own amount: their
// falls do not time the stream. A stream whose sounds are mostly longer by
// more than a millisecond (each fall against its own sound's rise, on the
// same channel) is timed by its rises alone. A cut or an insertion moves a
// sound's fall against its rise once, and the sounds after it not at all;
// a delay, a speed change, a limiter move both alike.
void LeaveOutRingingFalls(std::vector<MatchedEdge>& matched, int rate) {
    std::map<int, std::vector<const MatchedEdge*>> byChannel;
    for (const MatchedEdge& edge : matched) {
        byChannel[edge.channel].push_back(&edge);
    }
    std::vector<double> longer;  // samples, per sound
    for (auto& [channel, edges] : byChannel) {
        std::sort(edges.begin(), edges.end(),
                  [](const MatchedEdge* a, const MatchedEdge* b) { return a->sample < b->sample; });
        for (std::size_t i = 1; i < edges.size(); ++i) {
            if (!edges[i]->sounding && edges[i - 1]->sounding) {
                longer.push_back(double(edges[i]->shift - edges[i - 1]->shift));
            }
        }
    }
    if (longer.size() >= 2 && Median(longer) * 1000.0 > double(rate)) {
        std::erase_if(matched, [](const MatchedEdge& e) { return !e.sounding; });
    }
}

SyncFacts MeasureSync(const SignalMatch& match, const AudioReport& report) {
    SyncFacts sync;
    // Edges are matched only at the module's own speed, or near it.
    if (match.alignment.ratio == 1.0) {
        sync.matched = MatchEdges(match, report);
        LeaveOutRingingFalls(sync.matched, match.Rate());
        sync.runs = ShiftRuns(sync.matched, match.Rate());
    }
    if (!match.pieces.empty()) {
        sync.stretches = PieceStretches(match, sync.matched);
        sync.runs.clear();
        for (const Stretch& stretch : sync.stretches) {
            if (stretch.shift) {
                sync.shiftSamples = *stretch.shift;
                break;
            }
        }
        return sync;
    }
    sync.shiftSamples = sync.runs.empty() ? double(match.alignment.lagMs) * match.Rate() / 1000.0
                                          : RunShift(sync.runs.front());
    if (match.alignment.ratio != 1.0) {
        return sync;
    }
    if ((sync.speedRatio = SpeedRatio(report))) {
        sync.drift = FitDrift(sync.matched, match.Rate());
        if (sync.drift) {
            sync.shiftSamples = sync.drift->startShift;
        }
        sync.runs.clear();
        return sync;
    }
    if (sync.runs.size() > 1) {
        sync.channelShifts = ChannelShifts(sync.matched, match.Rate());
        std::size_t withEdges = 0;
        for (const AudioChannelResult& channel : report.channels) {
            const bool has =
                std::any_of(sync.matched.begin(), sync.matched.end(),
                            [&](const MatchedEdge& e) { return e.channel == channel.index; });
            withEdges += has ? 1 : 0;
        }
        // Every channel with edges holds one shift: the channels are offset
        // against each other, the stream is not cut.
        if (sync.channelShifts.size() == withEdges) {
            std::vector<double> shifts;
            for (const auto& [channel, shift] : sync.channelShifts) {
                shifts.push_back(shift);
            }
            sync.shiftSamples = Median(shifts);
            sync.runs.clear();
        } else {
            sync.channelShifts.clear();
        }
    }
    return sync;
}

// The offset against the video, and a cut between each two runs; a stream
// at another speed, its ratio and drift; channels offset against each
// other, each one's offset.
// A cut or an insertion between two edges of the signal.
AudioCut EdgeBreak(std::int64_t before, std::int64_t after, double missingSamples, int rate) {
    const double missingMs = missingSamples * 1000.0 / rate;
    return AudioCut{missingMs > 0.0 ? CutKind::kCut : CutKind::kInsertion,
                    double(before) / rate,
                    double(after) / rate,
                    missingMs,
                    std::abs(missingMs),
                    std::nullopt};
}

// Whether every channel that carries an identity sounds, or not, as the
// signal does at block t under a lag.
bool FitsAt(const SignalMatch& match, const AudioReport& report, std::int64_t lagMs,
            std::int64_t t) {
    if (match.sounding.LeftOut(t)) {
        return true;
    }
    for (const AudioChannelResult& channel : report.channels) {
        if (const auto identity = match.IdentityIndex(channel.carries)) {
            if (match.Sounds(channel.index, t) != match.RefSounds(*identity, t - lagMs)) {
                return false;
            }
        }
    }
    return true;
}

// The break between two stretches of the signal, with what lies between
// them (foreign stretches): where the blocks stop fitting the first's lag
// and start fitting the second's, to the sample where an edge of the
// stream marks it; what was cut, inserted or replaced, from the shifts.
AudioCut PieceBreak(const SignalMatch& match, const AudioReport& report, const Stretch& a,
                    const Stretch& b, bool foreign) {
    const int rate = match.Rate();
    const std::int64_t first = match.features.FirstBlock();
    // Without foreign stretches between them, the break lies where every
    // block before it fits the first lag and every block after it the
    // second: after the last block (of three in a row, past a lossy
    // codec's smeared edge) the second lag does not explain, and before the
    // first the first lag does not, of those nearest the switch. Inserted
    // material of the signal's own look (silence in its pause) widens that
    // by its length. A foreign stretch between them is the break itself.
    auto misfit = [&](std::int64_t lag, std::int64_t t) {
        for (std::int64_t k = t; k < t + 3; ++k) {
            if (k >= b.endBlock || FitsAt(match, report, lag, k)) {
                return false;
            }
        }
        return true;
    };
    std::int64_t lastA = a.endBlock - 1;
    std::int64_t firstB = b.firstBlock;
    double delta = (*b.shift - *a.shift) * 1000.0 / rate;  // ms; positive: the second later
    if (!foreign) {
        // The misfits nearest the switch between the pieces: a channel's
        // dropout further off misfits either lag, and is not the break.
        const std::int64_t p = b.firstBlock;
        std::int64_t notA = p;
        if (misfit(a.lagMs, p)) {
            while (notA > a.firstBlock && misfit(a.lagMs, notA - 1)) {
                --notA;
            }
        } else {
            while (notA < b.endBlock && !misfit(a.lagMs, notA)) {
                ++notA;
            }
            notA = notA < b.endBlock ? notA : p;
        }
        std::int64_t notB = p - 1;
        if (p - 3 >= a.firstBlock && misfit(b.lagMs, p - 3)) {
            std::int64_t t = p - 3;
            while (misfit(b.lagMs, t + 1)) {
                ++t;
            }
            notB = t + 2;
        } else {
            for (std::int64_t t = p - 4; t >= a.firstBlock; --t) {
                if (misfit(b.lagMs, t)) {
                    notB = t + 2;
                    break;
                }
            }
        }
        const auto inserted = std::int64_t(std::max(0.0, std::round(delta)));
        lastA = std::min(notA, notB + 1 - inserted) - 1;
        firstB = std::max(notB + 1, notA + inserted);
    } else {
        // The pieces switch where a spectrum frame's tone stops fitting,
        // and a low tone's frame is long (85 ms for the 88.5 Hz LFE): each
        // stretch of the signal runs on, block by block, while every
        // channel sounds or pauses as it does, to where a channel stops
        // (before the foreign stretch) or starts (after it).
        const std::int64_t frameMs = std::int64_t{kSpectrumWindowSamples} * 1000 / rate + 1;
        auto changes = [&](std::int64_t t, bool starts) {
            for (int c = 0; c < match.features.ChannelCount(); ++c) {
                if (match.Sounds(c, t) == starts && match.Sounds(c, t - 1) != starts) {
                    return true;
                }
            }
            return false;
        };
        std::int64_t t = lastA + 1;
        while (t < firstB && t - lastA <= frameMs && FitsAt(match, report, a.lagMs, t)) {
            ++t;
        }
        if (t < firstB && t > lastA + 1 && changes(t, false)) {
            lastA = t - 1;
        }
        t = firstB - 1;
        while (t > lastA && firstB - t <= frameMs && FitsAt(match, report, b.lagMs, t)) {
            --t;
        }
        if (t > lastA && t < firstB - 1 && changes(t + 1, true)) {
            firstB = t + 1;
        }
    }
    auto sample = [&](std::int64_t block) { return ((block + first) * rate + 999) / 1000; };
    std::int64_t from = sample(lastA + 1);
    std::int64_t to = sample(firstB);
    // An edge of the stream within a block of either end is the end itself.
    for (int c = 0; c < match.features.ChannelCount(); ++c) {
        for (const SampleEdge& edge : match.features.Edges(c)) {
            if (!edge.sounding && std::abs(edge.sample - from) * 1000 <= rate) {
                from = std::min(from, edge.sample);
            }
            if (edge.sounding && std::abs(edge.sample - to) * 1000 <= rate) {
                to = std::max(to, edge.sample);
            }
        }
    }
    to = std::max(to, from);
    const double period = double(match.ref.periodMs);
    const double between = double(to - from) * 1000.0 / rate;
    if (foreign) {
        // The shifts are known round the cycle: an insertion as long as
        // the foreign stretch, or nothing, whichever is nearer.
        const double turns = std::round((between - delta) / period);
        delta +=
            std::abs(delta + turns * period - between) < std::abs(delta) ? turns * period : 0.0;
    }
    AudioCut cut{CutKind::kCut, double(from) / rate, double(to) / rate,
                 -delta,        std::abs(delta),     std::nullopt};
    if (delta > kBreakToleranceMs) {
        cut.kind = CutKind::kInsertion;
    } else if (delta >= -kBreakToleranceMs) {
        cut.kind = CutKind::kDropout;
        cut.missingMs = 0.0;
        cut.lengthMs = between;
    }
    if (foreign) {
        bool silent = true;
        for (std::int64_t t = lastA + 1; t < firstB && silent; ++t) {
            for (int c = 0; c < match.features.ChannelCount() && silent; ++c) {
                silent = match.features.BlockPower(c, t) <= kSoundingPower;
            }
        }
        cut.material = silent ? CutMaterial::kSilence : CutMaterial::kOther;
    }
    return cut;
}

void ReportSync(const SignalMatch& match, const SyncFacts& sync, double startDifferenceSeconds,
                AudioReport& report) {
    const int rate = match.Rate();
    const double startMs = startDifferenceSeconds * 1000.0;
    report.offsetMs = sync.shiftSamples * 1000.0 / rate + startMs;
    for (std::size_t i = 1; i < sync.runs.size(); ++i) {
        const auto& before = sync.runs[i - 1];
        const auto& after = sync.runs[i];
        report.cuts.push_back(EdgeBreak(before.back().sample, after.front().sample,
                                        RunShift(before) - RunShift(after), rate));
    }
    const Stretch* previous = nullptr;
    bool foreign = false;
    for (const Stretch& stretch : sync.stretches) {
        if (!stretch.shift) {
            foreign = previous != nullptr;
            continue;
        }
        if (previous != nullptr && !foreign && previous->lagMs == stretch.lagMs &&
            !previous->edges.empty() && !stretch.edges.empty()) {
            // Within a piece: edges that disagree by a little.
            report.cuts.push_back(EdgeBreak(previous->edges.back().sample,
                                            stretch.edges.front().sample,
                                            *previous->shift - *stretch.shift, rate));
        } else if (previous != nullptr) {
            report.cuts.push_back(PieceBreak(match, report, *previous, stretch, foreign));
        }
        previous = &stretch;
        foreign = false;
    }
    if (sync.speedRatio) {
        report.speedRatio = sync.speedRatio;
        // From the tones' ratio, finer than the edges' line.
        report.driftMs = (1.0 / *sync.speedRatio - 1.0) * report.seconds * 1000.0;
    }
    for (const auto& [channel, shift] : sync.channelShifts) {
        report.channels[std::size_t(channel)].offsetMs = shift * 1000.0 / rate + startMs;
    }
}

// An early offset read at one lag is measured from the signal's first edge
// in the stream: where the stream sounds a steady stretch before it (the
// stereo identification's first 2.75 s), a stretch cut from there leaves
// the same samples as audio that starts early, and the clip's timing (the
// stream's length against the pictures', as short either way) cannot tell
// them apart.
void NoteFirstEdge(const SignalMatch& match, const SyncFacts& sync, AudioReport& report) {
    if (!sync.stretches.empty() || sync.speedRatio || sync.matched.empty() || !report.offsetMs ||
        *report.offsetMs >= -kOffsetToleranceMs) {
        return;
    }
    const int rate = match.Rate();
    std::int64_t firstEdge = sync.matched.front().sample;
    for (const MatchedEdge& edge : sync.matched) {
        firstEdge = std::min(firstEdge, edge.sample);
    }
    std::int64_t firstSound = match.features.BlockCount();
    for (const auto& on : match.sounding.on) {
        const auto found = std::find(on.begin(), on.end(), char{1});
        firstSound = std::min<std::int64_t>(firstSound, found - on.begin());
    }
    // Past a codec's or a delay's ragged start.
    constexpr std::int64_t kSteadyMs = 100;
    if (firstEdge * 1000 / rate - firstSound <= kSteadyMs) {
        return;
    }
    report.notes.push_back(
        Printf("the offset holds from %.3f s, the signal's first edge in the stream: ",
               double(firstEdge) / rate) +
        "before it the stream shows none, and a stretch cut from there reads as the audio "
        "starting early");
}

// Polarity: the stream's spectrum against the module's at the same samples,
// in up to four frames where the identity sounds throughout.
void MeasurePolarity(const ModuleSession& session, const SignalMatch& match, const SyncFacts& sync,
                     std::size_t identity, AudioChannelResult& channel) {
    const SignalFeatures& features = match.features;
    const int rate = match.Rate();
    double agreement = 0.0;
    int frames = 0;
    std::vector<std::vector<float>> rendered;
    for (std::int64_t k = 0; k < features.FrameCount() && frames < 4; ++k) {
        const FrameFeature& frame = features.Frame(channel.index, k);
        if (frame.frequency <= 0.0f) {
            continue;
        }
        const std::int64_t first = (k + features.FirstFrame()) * kSpectrumWindowSamples;
        const std::int64_t shift = sync.ShiftAt(first, channel.index, rate);
        const std::int64_t from = first * 1000 / rate - 3;
        const std::int64_t to = (first + kSpectrumWindowSamples) * 1000 / rate + 3;
        bool steady = true;
        for (std::int64_t t = from; t <= to && steady; ++t) {
            steady = match.RefSounds(identity, t - shift * 1000 / rate);
        }
        if (!steady) {
            continue;
        }
        RenderModuleAudio(session, *match.ref.clip, Mod(first - shift, match.ref.periodSamples),
                          kSpectrumWindowSamples, rendered);
        const std::complex<float> made =
            FrameBin(rendered[match.ref.moduleChannel[identity]].data(), frame.bin);
        const float size = std::abs(frame.value) * std::abs(made);
        if (size > 0.0f) {
            agreement += (frame.value * std::conj(made)).real() / size;
            ++frames;
        }
    }
    // The cosine of the phase between the stream and the module: a shift
    // known only to a quarter of the tone's period (a lossy codec's smeared
    // edges) tells nothing, and is taken as normal.
    if (frames > 0) {
        channel.polarity = agreement / frames < -0.5 ? Polarity::kInverted : Polarity::kNormal;
    }
}

// Pairs of channels that carry each other's identity.
void DescribeExchanges(AudioReport& report, std::vector<bool>& explained) {
    const auto& channels = report.channels;
    for (std::size_t a = 0; a < channels.size(); ++a) {
        for (std::size_t b = a + 1; b < channels.size(); ++b) {
            const AudioChannelResult& x = channels[a];
            const AudioChannelResult& y = channels[b];
            if (!explained[a] && !explained[b] && x.carries && y.carries && x.expected &&
                y.expected && x.carries != x.expected && x.carries == y.expected &&
                y.carries == x.expected) {
                report.faults.push_back({FaultCode::kExchanged,
                                         "channels " + std::to_string(a + 1) + " and " +
                                             std::to_string(b + 1) + " exchanged: " + *x.carries +
                                             " is on " + std::to_string(a + 1) + ", " + *y.carries +
                                             " on " + std::to_string(b + 1)});
                explained[a] = explained[b] = true;
            }
        }
    }
}

// Rotations: each channel of a ring carries the identity the next should.
void DescribeRotations(AudioReport& report, std::vector<bool>& explained) {
    const auto& channels = report.channels;
    for (std::size_t start = 0; start < channels.size(); ++start) {
        std::vector<std::size_t> ring{start};
        while (ring.size() <= channels.size()) {
            const AudioChannelResult& channel = channels[ring.back()];
            if (explained[ring.back()] || !channel.carries || channel.carries == channel.expected) {
                break;
            }
            const auto next = std::find_if(
                channels.begin(), channels.end(),
                [&](const AudioChannelResult& other) { return other.expected == channel.carries; });
            if (next == channels.end() || std::size_t(next - channels.begin()) == start) {
                break;
            }
            ring.push_back(std::size_t(next - channels.begin()));
        }
        const AudioChannelResult& last = channels[ring.back()];
        if (ring.size() < 3 || !last.carries || !channels[start].expected ||
            last.carries != channels[start].expected ||
            std::any_of(ring.begin(), ring.end(), [&](std::size_t i) { return explained[i]; })) {
            continue;
        }
        std::string members;
        std::string where;
        for (std::size_t i : ring) {
            members += (members.empty() ? "" : ", ") + std::to_string(i + 1);
            where +=
                (where.empty() ? "" : ", ") + *channels[i].carries + " on " + std::to_string(i + 1);
            explained[i] = true;
        }
        report.faults.push_back(
            {FaultCode::kRotated, "channels " + members + " rotated: " + where});
    }
}

// Channels left unexplained that carry another identity or none. A silent
// channel whose identity never sounds within the clip is no fault.
void DescribeMisplaced(const SignalMatch& match, const std::vector<bool>& heardInClip,
                       const std::vector<bool>& explained, AudioReport& report) {
    for (std::size_t i = 0; i < report.channels.size(); ++i) {
        const AudioChannelResult& channel = report.channels[i];
        if (explained[i] || channel.carries == channel.expected) {
            continue;
        }
        const auto expected = match.IdentityIndex(channel.expected);
        const bool unheard = !channel.carries && expected && !heardInClip[*expected] &&
                             match.sounding.Count(channel.index) == 0;
        if (unheard) {
            continue;
        }
        if (!channel.carries) {
            report.faults.push_back(
                {FaultCode::kWrongIdentity,
                 ChannelLabel(channel) + " carries no identity" +
                     (channel.expected ? ": " + *channel.expected + " is missing"
                                       : std::string())});
        } else {
            report.faults.push_back(
                {FaultCode::kWrongIdentity,
                 ChannelLabel(channel) + " carries " + *channel.carries +
                     (channel.expected ? ", expected " + *channel.expected : std::string())});
        }
    }
}

// Identities on more than one channel, and identities heard in the clip
// that some position should carry but no channel does (a silent channel
// has said so already).
void DescribeDuplicates(const SignalMatch& match, const std::vector<bool>& heardInClip,
                        AudioReport& report) {
    for (std::size_t identity = 0; identity < match.ref.identities.size(); ++identity) {
        const std::string& name = match.ref.identities[identity];
        // A fold may put one sum on several channels (a pair summed to mono):
        // the identity is read once, and is on more channels than it should
        // be only past those.
        if (std::find(match.ref.identities.begin(), match.ref.identities.begin() + identity,
                      name) != match.ref.identities.begin() + identity) {
            continue;
        }
        std::string carriers;
        int carrying = 0;
        int places = 0;
        bool expected = false;
        for (const AudioChannelResult& channel : report.channels) {
            if (channel.carries == name) {
                carriers += (carriers.empty() ? "" : ", ") + std::to_string(channel.index + 1);
                ++carrying;
            }
            places += channel.expected == name ? 1 : 0;
            expected = expected || (channel.expected == name && channel.carries);
        }
        if (carrying > std::max(1, places)) {
            report.faults.push_back({FaultCode::kDuplicated, name + " is on channels " + carriers});
        }
        if (carriers.empty() && expected && heardInClip[identity]) {
            report.faults.push_back({FaultCode::kMissing, name + " is on no channel"});
        }
    }
}

void DescribeLevels(AudioReport& report) {
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.polarity == Polarity::kInverted) {
            report.faults.push_back({FaultCode::kInverted, ChannelLabel(channel) + " is inverted"});
        }
        if (channel.gainDb && std::abs(*channel.gainDb) > GainToleranceDb(report.codec)) {
            report.faults.push_back(
                {FaultCode::kGain,
                 ChannelLabel(channel) +
                     Printf(" is %+.2f dB against the module's level", *channel.gainDb)});
        }
    }
}

// A stream played at another speed, or channels whose tones are off.
void DescribeSpeed(const Alignment& alignment, int rate, AudioReport& report) {
    if (alignment.ratio != 1.0) {
        // The channels' own ratios are finer than the one the search used.
        std::vector<double> ratios;
        for (const AudioChannelResult& channel : report.channels) {
            if (channel.frequencyRatio) {
                ratios.push_back(*channel.frequencyRatio);
            }
        }
        const double ratio = ratios.empty() ? alignment.ratio : Median(ratios);
        report.faults.push_back({FaultCode::kResampled,
                                 Printf("the tones are %.4f x the module's: audio made at %.0f Hz ",
                                        ratio, rate / ratio) +
                                     Printf("is played at %.0f Hz", double(rate))});
        return;
    }
    for (const AudioChannelResult& channel : report.channels) {
        if (!report.speedRatio && channel.frequencyRatio &&
            std::abs(*channel.frequencyRatio - 1.0) > kRatioTolerance) {
            report.faults.push_back(
                {FaultCode::kFrequency,
                 ChannelLabel(channel) +
                     Printf(" plays %.4f x the module's frequency", *channel.frequencyRatio)});
        }
    }
}

// Channels offset against the stream's offset, grouped by how far.
void DescribeChannelOffsets(AudioReport& report) {
    std::vector<std::pair<double, std::string>> groups;  // offset against the stream's, channels
    for (const AudioChannelResult& channel : report.channels) {
        if (!channel.offsetMs ||
            std::abs(*channel.offsetMs - *report.offsetMs) <= kOffsetToleranceMs) {
            continue;
        }
        const double against = *channel.offsetMs - *report.offsetMs;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return std::abs(g.first - against) <= kOffsetToleranceMs;
        });
        if (group == groups.end()) {
            groups.push_back({against, ChannelLabel(channel)});
        } else {
            group->second += ", " + ChannelLabel(channel);
        }
    }
    for (const auto& [against, channels] : groups) {
        report.faults.push_back(
            {FaultCode::kChannelOffset, channels + Printf(" %.2f ms ", std::abs(against)) +
                                            (against > 0 ? "late" : "early") +
                                            " against the other channels"});
    }
}

void DescribeOffset(AudioReport& report) {
    if (report.offsetMs && std::abs(*report.offsetMs) > kOffsetToleranceMs) {
        report.faults.push_back(
            {FaultCode::kOffset, Printf("the audio is %.2f ms ", std::abs(*report.offsetMs)) +
                                     (*report.offsetMs > 0 ? "late" : "early")});
    }
}

// The samples a sine of this frequency and peak level starting at phase 0,
// as the module's tone does, spends before the features place its start: a
// low, quiet tone's start reads as a gap of its own (and one below 20 Hz
// rises to an eighth of its peak after it, as the edges are placed).
std::int64_t QuietStart(double hz, double levelDbfs, const SignalFeatures& f) {
    const double peak = std::pow(10.0, levelDbfs / 20.0);
    const auto halfPeriod = std::int64_t(f.SampleRate() / (2.0 * hz));
    auto sample = [&](std::int64_t n) {
        return float(
            std::abs(peak * std::sin(2.0 * std::numbers::pi * hz * double(n) / f.SampleRate())));
    };
    for (std::int64_t n = 0; n < halfPeriod; ++n) {
        if (sample(n) >= kQuietLevel) {
            std::vector<float> heard(std::size_t(RiseWindowSamples(f.SampleRate())));
            for (std::size_t i = 0; i < heard.size(); ++i) {
                heard[i] = sample(n + std::int64_t(i));
            }
            return n + RiseWithin(heard.data(), std::int64_t(heard.size()), f.SampleRate());
        }
    }
    return 0;
}

// A steady tone's one edge is its start: the module's sounds from the first
// picture's sample on, so silence before it in the stream, or a stream that
// starts after the pictures, is the audio late by that much (each channel's
// start to the sample; the stream's is the earliest). Samples cut from the
// start of a tone that sounds from the stream's first sample cannot be told.
void TimeTone(const SignalFeatures& f, double startDifferenceSeconds, AudioReport& report) {
    for (AudioChannelResult& channel : report.channels) {
        if (!channel.frequencyHz) {
            continue;
        }
        const std::vector<SampleEdge>& edges = f.Edges(channel.index);
        const std::int64_t onset =
            !edges.empty() && edges.front().sounding
                ? edges.front().sample -
                      QuietStart(*channel.frequencyHz, channel.levelDbfs.value_or(0.0), f)
                : 0;
        channel.offsetMs =
            double(onset) * 1000.0 / f.SampleRate() + startDifferenceSeconds * 1000.0;
        report.offsetMs = std::min(report.offsetMs.value_or(*channel.offsetMs), *channel.offsetMs);
    }
    if (!report.offsetMs) {
        return;
    }
    DescribeChannelOffsets(report);
    // A channel's own offset is said only where it is not the stream's.
    for (AudioChannelResult& channel : report.channels) {
        if (channel.offsetMs &&
            std::abs(*channel.offsetMs - *report.offsetMs) <= kOffsetToleranceMs) {
            channel.offsetMs.reset();
        }
    }
    DescribeOffset(report);
}

std::string CutSentence(const AudioCut& cut) {
    const std::string material =
        cut.material == CutMaterial::kSilence ? "silence" : "sound that is not the signal";
    const std::string between =
        Printf(" between %.3f s and %.3f s", cut.fromSeconds, cut.toSeconds);
    switch (cut.kind) {
        case CutKind::kInsertion:
            if (cut.material) {
                return Printf("%.1f ms of ", cut.lengthMs) + material +
                       Printf(" are inserted at %.3f s: the audio after it is %.1f ms later",
                              cut.fromSeconds, cut.lengthMs);
            }
            return Printf("%.1f ms of audio are inserted", cut.lengthMs) + between;
        case CutKind::kDropout:
            return Printf("%.1f ms of the signal are replaced by ", cut.lengthMs) + material +
                   Printf(" at %.3f s; the audio after it is on time", cut.fromSeconds);
        case CutKind::kCut:
            break;
    }
    return Printf("%.1f ms of audio are missing", cut.lengthMs) + between +
           (cut.material ? ", where " + material + " stands" : std::string());
}

void DescribeTiming(AudioReport& report) {
    if (report.speedRatio) {
        report.faults.push_back(
            {FaultCode::kSpeed, Printf("the audio plays at %.4f x the module's speed (%+.2f %%)",
                                       *report.speedRatio, (*report.speedRatio - 1.0) * 100.0) +
                                    Printf(": it drifts %+.2f ms over its %.2f s",
                                           report.driftMs.value_or(0.0), report.seconds)});
    }
    DescribeChannelOffsets(report);
    DescribeOffset(report);
    for (const AudioCut& cut : report.cuts) {
        report.faults.push_back({FaultCode::kCut, CutSentence(cut)});
    }
}

// The faults, the most telling first.
// A channel that leaves the signal for a stretch while the stream keeps to
// it: silent where its identity sounds (a dropout on that channel), or
// sounding where it pauses. Around the signal's own edges a codec's smear
// and a low tone's detection (a spectrum frame: about 85 ms for the 88.5 Hz
// LFE) blur where a channel starts and stops, and around a sync mark's burst
// the channel carries the burst: blocks that near either are not counted.
// Elsewhere a run of kChannelGapMs is the channel's own fault.
constexpr std::int64_t kGapEdgeMarginMs = 100;
constexpr std::int64_t kChannelGapMs = 50;

// Whether each ms of a cycle lies within margin of an edge of on (cyclic).
std::vector<char> NearEdges(const std::vector<char>& on, std::int64_t margin) {
    const auto period = std::int64_t(on.size());
    std::vector<char> near(on.size(), 0);
    for (std::int64_t u = 0; u < period; ++u) {
        if (on[std::size_t(u)] == on[std::size_t(Mod(u - 1, period))]) {
            continue;
        }
        for (std::int64_t d = -margin; d <= margin; ++d) {
            near[std::size_t(Mod(u + d, period))] = 1;
        }
    }
    return near;
}

void DescribeChannelGaps(const SignalMatch& match, const SyncFacts& sync, AudioReport& report) {
    if (match.Period() <= 0) {
        return;
    }
    const int rate = match.Rate();
    const std::int64_t blocks = match.features.BlockCount();
    const std::int64_t first = match.features.FirstBlock();
    // The shift the edges fix at a block, in ms: the stream's, a piece's,
    // the channel's own, or on the drift's line of a stream at another speed.
    auto shiftMs = [&](std::int64_t t, int channel) {
        const std::int64_t sample = ((t + first) * rate + 999) / 1000;
        return std::int64_t(
            std::llround(double(sync.ShiftAt(sample, channel, rate)) * 1000.0 / rate));
    };
    // The ms of the cycle block t holds, the stream's time scaled by the
    // ratio of a stream resampled and played at another rate.
    auto cycleMs = [&](std::int64_t t, int channel) {
        const auto scaled = match.alignment.ratio == 1.0
                                ? t
                                : std::int64_t(std::floor(double(t) * match.alignment.ratio));
        return Mod(scaled - shiftMs(t, channel), match.Period());
    };
    // Blocks near a left-out burst, near a break between stretches (or in
    // what is not the signal), before the signal starts or near the
    // stream's end, where the cycle says nothing of what the stream holds.
    std::vector<char> skip(std::size_t(std::max<std::int64_t>(blocks, 0)), 0);
    auto skipAround = [&](std::int64_t from, std::int64_t to) {
        from = std::max<std::int64_t>(from - kGapEdgeMarginMs, 0);
        to = std::min(to + kGapEdgeMarginMs, blocks);
        if (from < to) {
            std::fill(skip.begin() + from, skip.begin() + to, char{1});
        }
    };
    skipAround(0, std::max<std::int64_t>(shiftMs(0, -1), 0));
    skipAround(blocks, blocks);
    for (std::int64_t t = 0; t < blocks; ++t) {
        if (match.sounding.LeftOut(t)) {
            skipAround(t, t + 1);
        }
    }
    for (const Stretch& stretch : sync.stretches) {
        if (stretch.shift) {
            skipAround(stretch.firstBlock, stretch.firstBlock);
        } else {
            skipAround(stretch.firstBlock, stretch.endBlock);
        }
    }
    for (const AudioChannelResult& channel : report.channels) {
        const std::optional<std::size_t> identity = match.IdentityIndex(channel.carries);
        if (!identity || channel.index < 0 ||
            std::size_t(channel.index) >= match.sounding.on.size() ||
            match.ref.on[*identity].size() != std::size_t(match.Period())) {
            continue;
        }
        const std::vector<char> near = NearEdges(match.ref.on[*identity], kGapEdgeMarginMs);
        std::int64_t runStart = -1;
        bool runSilent = false;
        std::vector<std::pair<std::int64_t, std::int64_t>> silent;
        std::vector<std::pair<std::int64_t, std::int64_t>> sounding;
        auto close = [&](std::int64_t end) {
            if (runStart >= 0 && end - runStart >= kChannelGapMs) {
                (runSilent ? silent : sounding).emplace_back(runStart, end);
            }
            runStart = -1;
        };
        for (std::int64_t t = 0; t < blocks; ++t) {
            const std::int64_t u = cycleMs(t, channel.index);
            const bool counted = skip[std::size_t(t)] == 0 && near[std::size_t(u)] == 0;
            const bool made = match.RefSounds(*identity, u);
            const bool wrong = counted && match.Sounds(channel.index, t) != made;
            if (!wrong || (runStart >= 0 && runSilent != made)) {
                close(t);
            }
            if (wrong && runStart < 0) {
                runStart = t;
                runSilent = made;
            }
        }
        close(blocks);
        const std::string name = "channel " + std::to_string(channel.index + 1) + " (" +
                                 match.ref.identities[*identity] + ")";
        for (const auto& [from, to] : silent) {
            report.faults.push_back(
                {FaultCode::kCut,
                 name + Printf(" is silent from %.3f s to %.3f s", from / 1000.0, to / 1000.0) +
                     " where the signal sounds"});
        }
        for (const auto& [from, to] : sounding) {
            report.faults.push_back(
                {FaultCode::kCut,
                 name + Printf(" sounds from %.3f s to %.3f s", from / 1000.0, to / 1000.0) +
                     " where the signal pauses"});
        }
    }
}

// Each channel's leak into another: how far under it, as the median of its
// blocks and at its loudest.
void DescribeCrosstalk(const std::vector<Leak>& leaks, AudioReport& report) {
    for (const Leak& leak : leaks) {
        // A few blocks are a codec's edges, not a leak.
        if (std::int64_t(leak.underDb.size()) < kChannelGapMs) {
            continue;
        }
        const double loudest = *std::min_element(leak.underDb.begin(), leak.underDb.end());
        report.faults.push_back(
            {FaultCode::kCrosstalk,
             ChannelLabel(report.channels[std::size_t(leak.into)]) + " carries " +
                 ChannelLabel(report.channels[std::size_t(leak.from)]) +
                 Printf("'s tone %.1f dB under it (%.1f dB at its loudest) over %.3f s where only ",
                        Median(leak.underDb), loudest, double(leak.underDb.size()) / 1000.0) +
                 "the other sounds"});
    }
}

void DescribeFaults(const SignalMatch& match, const SyncFacts& sync,
                    const std::vector<bool>& heardInClip, AudioReport& report) {
    std::vector<bool> explained(report.channels.size(), false);
    DescribeExchanges(report, explained);
    DescribeRotations(report, explained);
    DescribeMisplaced(match, heardInClip, explained, report);
    DescribeDuplicates(match, heardInClip, report);
    DescribeChannelGaps(match, sync, report);
    DescribeSamples(report);
    DescribeLevels(report);
    DescribeSpeed(match.alignment, match.Rate(), report);
    DescribeTiming(report);
}

// The report's frame: the stream as read, each channel's place and what
// every stream has measured, whether or not it carries a signal.
AudioReport StreamReport(const AudioStreamInfo& info, const SignalFeatures& features) {
    AudioReport report;
    report.stream = info.index;
    report.streams = info.members.empty() ? std::vector<int>{info.index} : std::vector<int>{};
    for (int track : info.members) {
        if (track >= 0) {
            report.streams.push_back(track);
        }
    }
    report.codec = info.codec;
    report.sampleRate = info.sampleRate;
    report.layout = info.layoutName;
    report.seconds = double(features.End()) / info.sampleRate;
    for (int index = 0; index < info.channelCount; ++index) {
        AudioChannelResult channel;
        channel.index = index;
        channel.layoutName = info.channelNames[std::size_t(index)];
        channel.expected = ExpectedIdentity(channel.layoutName, index, info.channelCount);
        if (std::size_t(index) < info.members.size()) {
            channel.track = info.members[std::size_t(index)];
        }
        channel.dcOffset = features.Mean(index);
        channel.clippedShare = features.ClippedShare(index);
        report.channels.push_back(channel);
    }
    return report;
}

// Samples that belong to something else (a sync mark's burst), with the
// block either side their edges touch, are not the signal's.
void LeaveOutOfSounding(const std::vector<std::pair<std::int64_t, std::int64_t>>& leftOut,
                        const SignalFeatures& features, SoundingFacts& sounding) {
    for (const auto& [first, count] : leftOut) {
        const std::int64_t from = features.BlockOf(first) - 1;
        const std::int64_t to = features.BlockOf(first + count) + 2;
        for (auto& blocks : sounding.on) {
            sounding.leftOut.resize(blocks.size(), 0);
            for (std::int64_t i = std::max<std::int64_t>(0, from);
                 i < std::min<std::int64_t>(to, std::int64_t(blocks.size())); ++i) {
                blocks[std::size_t(i)] = 0;
                sounding.leftOut[std::size_t(i)] = 1;
            }
        }
    }
    // A channel that sounds only where the bursts are does not sound the
    // signal (BLITS' last channels before their turn comes).
    std::erase_if(sounding.sounding, [&sounding](int c) { return sounding.Count(c) == 0; });
}

// A signal of another channel count than the stream's, as made: each
// channel is expected to carry its place's identity where the signal has
// it (a mono stream's one channel has no place among a signal's).
void ExpectChannelSet(const Reference& ref, AudioReport& report) {
    for (AudioChannelResult& channel : report.channels) {
        const bool has = channel.expected && std::find(ref.identities.begin(), ref.identities.end(),
                                                       *channel.expected) != ref.identities.end();
        if (!has || report.channels.size() == 1) {
            channel.expected.reset();
        }
    }
}

// What a signal of another channel count is on: some of its channels
// alone, or all of them on some of the stream's, the rest silent.
void ReportChannelSet(const SignalMatch& match, AudioReport& report) {
    std::string names;
    std::string carried;
    std::string silent;
    for (const AudioChannelResult& channel : report.channels) {
        if (channel.carries) {
            names += (names.empty() ? "" : ", ") + *channel.carries;
            carried += (carried.empty() ? "" : ", ") + *channel.carries + " on channel " +
                       std::to_string(channel.index + 1);
        } else if (match.sounding.Count(channel.index) == 0) {
            silent += (silent.empty() ? "" : ", ") + std::to_string(channel.index + 1);
        }
    }
    const std::string& signal = match.ref.name;
    std::string sentence =
        report.channels.size() < match.ref.identities.size()
            ? "the stream carries " + names + " of " + signal + " alone (" + carried + ")"
            : "the stream carries " + signal + " on " +
                  std::to_string(match.ref.identities.size()) + " of its " +
                  std::to_string(report.channels.size()) + " channels (" + carried + ")";
    if (!silent.empty()) {
        sentence += (silent.find(',') == std::string::npos ? "; channel " : "; channels ") +
                    silent + (silent.find(',') == std::string::npos ? " is" : " are") + " silent";
    }
    report.faults.push_back({FaultCode::kChannelSet, sentence});
}

// A signal folded to fewer channels: each channel is expected to carry its
// place's sum.
void ReportFoldDown(const std::string& signal, const Fold& fold, AudioReport& report) {
    std::string sums;
    for (AudioChannelResult& channel : report.channels) {
        channel.expected = fold.identities[std::size_t(channel.index)];
        sums += (sums.empty() ? "" : ", ") + std::string("channel ") +
                std::to_string(channel.index + 1) + " " + *channel.expected;
    }
    report.faults.push_back(
        {FaultCode::kFoldDown, "the stream is " + signal + " " + fold.what + " (" + sums + ")"});
}

}  // namespace

AudioReport AudioAnalysis::Finish() {
    State& state = *mState;
    SignalFeatures& features = state.features;
    features.Finish();
    const AudioStreamInfo& info = state.info;
    // A burst in place of the signal hides the signal's edges under it and
    // makes edges of its own where it starts and ends (up to a lossy
    // codec's slack later): a pause that begins under a burst would seem
    // to begin at the burst's end.
    const std::int64_t slack = (kLagSlackMs + 1) * info.sampleRate / 1000;
    for (const auto& [first, count] : state.leftOut) {
        features.DropEdges(first - slack, first + count + slack);
    }

    AudioReport report = StreamReport(info, features);
    report.loudness = state.loudness.Result();
    SoundingFacts sounding = FindSounding(features);
    LeaveOutOfSounding(state.leftOut, features, sounding);
    if (sounding.sounding.empty()) {
        report.verdict = AudioVerdict::kFaults;
        report.faults.push_back(
            {FaultCode::kNoSignal, "no Testora signal: no channel carries a tone"});
        return report;
    }
    std::vector<std::optional<std::string>> expected;
    for (const AudioChannelResult& channel : report.channels) {
        expected.push_back(channel.expected);
    }
    SignalChoice choice =
        ChooseSignal(state.session, features, sounding, expected, state.likelySignal);
    // A signal that fits only loosely, or only as a fold-down, is tried
    // again with the channels' leaks into each other left out; it is read
    // so when it then fits as made.
    std::vector<Leak> leaks;
    if (!choice.reference || choice.score < kCertainShare || choice.reference->fold != nullptr) {
        if (auto leakFree = WithoutLeaks(features, sounding)) {
            SignalChoice clean = ChooseSignal(state.session, features, leakFree->sounding, expected,
                                              state.likelySignal);
            if (clean.reference && clean.reference->fold == nullptr &&
                clean.score >= kSignalShare &&
                (!choice.reference || choice.reference->fold != nullptr ||
                 clean.score > choice.score)) {
                sounding = std::move(leakFree->sounding);
                choice = std::move(clean);
                leaks = std::move(leakFree->leaks);
            }
        }
    }
    const bool toneWithGaps =
        SteadyToneWithGaps(features, sounding) &&
        (!choice.pieces.empty() || choice.score < kCertainShare) &&
        !(choice.reference && FollowsLevelSteps(features, sounding, *choice.reference,
                                                choice.alignment, choice.pieces));
    // A clip too short to show a signal's pattern, that fits its first
    // stretch, is that stretch: the likely signal's, else any signal's
    // where the stream read as no signal would be at fault.
    bool opening = false;
    if (!choice.reference || choice.score < kSignalShare || toneWithGaps) {
        bool unmatched = state.likelySignal.has_value();
        if (!unmatched) {
            AudioReport asRead = report;
            ReportUnmatched(features, sounding, asRead);
            unmatched = asRead.verdict != AudioVerdict::kIntact;
        }
        for (const Candidate& candidate : hostkit::kIdentificationSignals) {
            if (!unmatched || opening ||
                (state.likelySignal && candidate.name != *state.likelySignal)) {
                continue;
            }
            if (auto fit = OpeningFit(state.session, features, sounding, expected, candidate)) {
                choice = std::move(*fit);
                opening = true;
            }
        }
    }
    if (!opening && (!choice.reference || choice.score < kSignalShare || toneWithGaps)) {
        if (const auto summed = MatchSummed(state.session, features, sounding)) {
            ReportSummed(*summed, features, info.startSeconds - state.videoStartSeconds, report);
            DescribeIdentical(features, sounding, report);
            ReportLineUp(report);
            DescribeSamples(report);
            DescribeOffset(report);
            report.verdict = AudioVerdict::kFaults;
            return report;
        }
        ReportUnmatched(features, sounding, report);
        if (report.signal) {
            TimeTone(features, info.startSeconds - state.videoStartSeconds, report);
            report.verdict = report.faults.empty() ? AudioVerdict::kIntact : AudioVerdict::kFaults;
        }
        return report;
    }

    // Channels offset against each other fit no one lag either: when each
    // channel's edges hold one shift, and the shifts are closer than the
    // pieces could tell apart, that is what the stream is, not pieces. Nor
    // does a stream at another speed, whose edges drift off any one lag:
    // when its tones all run fast or slow alike, it is read along its drift.
    bool pieces = !choice.pieces.empty();
    if (pieces) {
        const std::vector<Piece> whole;
        const SignalMatch one{features, sounding, *choice.reference, choice.alignment, whole};
        AudioReport trial = report;
        MatchIdentities(one, trial);
        for (AudioChannelResult& channel : trial.channels) {
            if (const auto identity = one.IdentityIndex(channel.carries)) {
                MeasureFrequency(one, *identity, channel);
            }
        }
        const SyncFacts oneSync = MeasureSync(one, trial);
        const std::map<int, double>& shifts = oneSync.channelShifts;
        const auto [low, high] =
            std::minmax_element(shifts.begin(), shifts.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
        pieces = !oneSync.speedRatio && (shifts.empty() || (high->second - low->second) * 1000.0 >=
                                                               kSwitchCost * info.sampleRate);
    }
    const std::vector<Piece> none;
    const SignalMatch match{features, sounding, *choice.reference, choice.alignment,
                            pieces ? choice.pieces : none};
    report.signal = match.ref.name;
    const bool channelSet =
        match.ref.fold == nullptr && match.ref.identities.size() != report.channels.size();
    if (match.ref.fold != nullptr) {
        ReportFoldDown(match.ref.name, *match.ref.fold, report);
    } else if (channelSet) {
        ExpectChannelSet(match.ref, report);
    }
    MatchIdentities(match, report);
    if (channelSet) {
        // A place the signal has none for is the set's: it carries what it carries.
        for (AudioChannelResult& channel : report.channels) {
            channel.expected = channel.expected ? channel.expected : channel.carries;
        }
        ReportChannelSet(match, report);
    }
    const std::vector<bool> heardInClip = HeardInClip(match);
    for (AudioChannelResult& channel : report.channels) {
        if (const auto identity = match.IdentityIndex(channel.carries)) {
            MeasureLevel(match, *identity, channel);
            MeasureFrequency(match, *identity, channel);
        }
    }
    const SyncFacts sync = MeasureSync(match, report);
    ReportSync(match, sync, info.startSeconds - state.videoStartSeconds, report);
    NoteFirstEdge(match, sync, report);
    // A stream at another speed turns its phase against the module's.
    if (match.alignment.ratio == 1.0 && !sync.speedRatio && match.ref.fold == nullptr) {
        for (AudioChannelResult& channel : report.channels) {
            if (const auto identity = match.IdentityIndex(channel.carries)) {
                MeasurePolarity(state.session, match, sync, *identity, channel);
            }
        }
    }
    ReportLineUp(report);
    if (opening) {
        report.notes.push_back(Printf("the clip's %.2f s hold too little of ", report.seconds) +
                               match.ref.name + " to identify it: they fit its first " +
                               Printf("%.2f s", report.seconds) +
                               ", which the clip cannot confirm");
    }
    DescribeAlike(report);
    DescribeUnheard(match, heardInClip, report);
    DescribeFaults(match, sync, heardInClip, report);
    DescribeCrosstalk(leaks, report);
    DescribeIdentical(features, sounding, report);
    if (match.ref.fold != nullptr) {
        // A fold-down scales its sums as it likes: their gains are measured
        // against the weights of the fold, not faults of their own.
        std::erase_if(report.faults, [](const ClipFault& f) { return f.code == FaultCode::kGain; });
    }
    report.verdict = report.faults.empty() ? AudioVerdict::kIntact : AudioVerdict::kFaults;
    return report;
}

}  // namespace host::verify
