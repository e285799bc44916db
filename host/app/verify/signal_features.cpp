#include "verify/signal_features.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host_error.h"

namespace host::verify {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDiv(-a, b);
}

// A frame holds a tone when this share of its power lies in the peak's
// seven bins (a Hann window puts a steady sine's power in three).
constexpr double kToneShare = 0.6;
// Frames quieter than -80 dBFS hold nothing.
constexpr double kSilentPower = 1e-8;
// Full scale, as 16-bit and 24-bit codes and floats hold it: within a code
// of 16-bit PCM's top.
constexpr float kFullScale = 0.9999f;

// The samples a fall looks back over are still in the ring when it is
// noted, a gap and a block after it.
std::int64_t RingMask(int sampleRate) {
    const std::int64_t needed = RiseWindowSamples(sampleRate) + std::int64_t{sampleRate} / 500 +
                                std::int64_t{sampleRate} / 1000 + 2;
    std::int64_t size = 1;
    while (size < needed) {
        size *= 2;
    }
    return size - 1;
}

std::vector<float> HannWindow() {
    std::vector<float> window(kSpectrumWindowSamples);
    for (int i = 0; i < kSpectrumWindowSamples; ++i) {
        window[std::size_t(i)] =
            float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSpectrumWindowSamples));
    }
    return window;
}

const std::vector<float>& Window() {
    static const std::vector<float> window = HannWindow();
    return window;
}

// Of span samples of a channel: the sums of their squares and of
// themselves, and how many are quiet and how many at full scale.
struct SpanTally {
    double squares;
    double sum;
    std::int64_t quiet;
    std::int64_t full;
};

// Tallies span samples of K channels at once, and adds their squares to
// each channel's frameSquares too: every sum is added in sample order (what
// it comes to depends on the order), and a channel's additions wait on its
// own, so interleaved the channels' run side by side. Each sample's
// magnitude goes into its channel's ring at (next + i) & mask.
template <int K>
void TallySpans(const float* const* in, float* const* ring, std::int64_t next, std::int64_t mask,
                std::int64_t span, SpanTally* tally, double* frameSquares) {
    std::array<double, K> squares{};
    std::array<double, K> sum{};
    std::array<double, K> frame;
    std::array<std::int64_t, K> quiet{};
    std::array<std::int64_t, K> full{};
    std::copy_n(frameSquares, K, frame.begin());
    for (std::int64_t i = 0; i < span; ++i) {
        const auto slot = static_cast<std::size_t>((next + i) & mask);
        // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            const float x = in[k][i];
            const float magnitude = std::abs(x);
            const double square = double(x) * x;
            ring[k][slot] = magnitude;
            squares[k] += square;
            frame[k] += square;
            sum[k] += x;
            quiet[k] += magnitude < kQuietLevel ? 1 : 0;
            full[k] += magnitude >= kFullScale ? 1 : 0;
        }
    }
    for (int k = 0; k < K; ++k) {
        tally[k] = SpanTally{squares[k], sum[k], quiet[k], full[k]};
    }
    std::copy_n(frame.begin(), K, frameSquares);
}

// Of count samples of n pairs of series: each pair's sum of products, in
// sample order, four pairs at once as TallySpans takes its channels.
template <int K>
void SumProducts(const float* const* x, const float* const* y, int count, double* out) {
    std::array<double, K> sum{};
    for (int i = 0; i < count; ++i) {
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            sum[k] += double(x[k][i]) * y[k][i];
        }
    }
    std::copy(sum.begin(), sum.end(), out);
}

void SumProducts(const float* const* x, const float* const* y, std::size_t n, int count,
                 double* out) {
    for (std::size_t i = 0; i < n; i += 4) {
        switch (std::min<std::size_t>(4, n - i)) {
            case 4:
                SumProducts<4>(x + i, y + i, count, out + i);
                break;
            case 3:
                SumProducts<3>(x + i, y + i, count, out + i);
                break;
            case 2:
                SumProducts<2>(x + i, y + i, count, out + i);
                break;
            default:
                SumProducts<1>(x + i, y + i, count, out + i);
                break;
        }
    }
}

}  // namespace

// The frame's spectrum through FFTW: one plan for every frame.
struct SignalFeatures::Spectrum {
    Spectrum() {
        in = fftwf_alloc_real(kSpectrumWindowSamples);
        out = fftwf_alloc_complex(kSpectrumWindowSamples / 2 + 1);
        if (in == nullptr || out == nullptr) {
            throw HostError("out of memory");
        }
        plan = fftwf_plan_dft_r2c_1d(kSpectrumWindowSamples, in, out, FFTW_ESTIMATE);
    }
    ~Spectrum() {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // The dominant frequency of the samples (0 when they hold no tone), its
    // bin and the spectrum there.
    void Tone(const std::vector<float>& samples, int sampleRate, FrameFeature& feature) {
        const std::vector<float>& window = Window();
        for (int i = 0; i < kSpectrumWindowSamples; ++i) {
            in[i] = samples[std::size_t(i)] * window[std::size_t(i)];
        }
        fftwf_execute(plan);
        const int bins = kSpectrumWindowSamples / 2 + 1;
        double total = 0.0;
        int peak = 1;
        double peakPower = 0.0;
        power.resize(std::size_t(bins));
        for (int k = 0; k < bins; ++k) {
            const double p = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
            power[std::size_t(k)] = p;
            total += p;
            if (k >= 2 && k < bins - 2 && p > peakPower) {
                peakPower = p;
                peak = k;
            }
        }
        if (!(total > 0.0) || peak < 2) {
            return;
        }
        double near = 0.0;
        for (int k = std::max(0, peak - 3); k <= std::min(bins - 1, peak + 3); ++k) {
            near += power[std::size_t(k)];
        }
        if (near < kToneShare * total) {
            return;
        }
        // A parabola through the log magnitudes of the peak and its neighbours.
        const double a = std::log(power[std::size_t(peak - 1)] + 1e-30);
        const double b = std::log(power[std::size_t(peak)] + 1e-30);
        const double c = std::log(power[std::size_t(peak + 1)] + 1e-30);
        const double denominator = a - 2.0 * b + c;
        const double delta =
            denominator < 0.0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        feature.frequency = float((peak + delta) * sampleRate / kSpectrumWindowSamples);
        feature.bin = peak;
        feature.value = {out[peak][0], out[peak][1]};
    }

    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
    std::vector<double> power;
};

std::int64_t RiseWindowSamples(int sampleRate) {
    return std::max<std::int64_t>(2048, sampleRate / 100);
}

// The share of a sound's peak its edges are placed at, when a codec's
// noise sounds longer than a millisecond below it.
constexpr float kEdgeShare = 0.125f;

std::int64_t RiseWithin(const float* magnitudes, std::int64_t count, int sampleRate) {
    if (count <= 0) {
        return 0;
    }
    const float peak = *std::max_element(magnitudes, magnitudes + count);
    std::int64_t i = 0;
    while (i + 1 < count && magnitudes[i] < kEdgeShare * peak) {
        ++i;
    }
    return i > sampleRate / 1000 ? i : 0;
}

std::int64_t FallWithin(const float* magnitudes, std::int64_t count, int sampleRate) {
    if (count <= 0) {
        return 0;
    }
    const float peak = *std::max_element(magnitudes, magnitudes + count);
    std::int64_t i = count;
    while (i > 1 && magnitudes[i - 1] < kEdgeShare * peak) {
        --i;
    }
    return count - i > sampleRate / 1000 ? i : count;
}

std::complex<float> FrameBin(const float* samples, int bin) {
    const std::vector<float>& window = Window();
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < kSpectrumWindowSamples; ++i) {
        const double x = double(samples[i]) * window[std::size_t(i)];
        // The angle taken within one turn keeps it exact for any bin.
        const double turn =
            double((std::int64_t{i} * bin) % kSpectrumWindowSamples) / kSpectrumWindowSamples;
        const double angle = -2.0 * std::numbers::pi * turn;
        re += x * std::cos(angle);
        im += x * std::sin(angle);
    }
    return {float(re), float(im)};
}

SignalFeatures::SignalFeatures(int sampleRate, int channelCount, std::int64_t firstSample,
                               bool pairs)
    : mSampleRate(sampleRate),
      mChannelCount(channelCount),
      mPairs(pairs),
      mNext(firstSample),
      mFirstBlock(FloorDiv(firstSample * 1000, sampleRate)),
      mBlock(mFirstBlock),
      mBlockEnd(CeilDiv((mFirstBlock + 1) * sampleRate, 1000)),
      mBlockSum(std::size_t(channelCount), 0.0),
      mBlockPower(std::size_t(channelCount)),
      mFirstFrame(FloorDiv(firstSample, kSpectrumWindowSamples)),
      mFrameFill(firstSample - mFirstFrame * kSpectrumWindowSamples),
      mFrameSamples(std::size_t(channelCount), std::vector<float>(kSpectrumWindowSamples, 0.0f)),
      mFrameSquares(std::size_t(channelCount), 0.0),
      mFrames(std::size_t(channelCount)),
      mPairCorrelation(pairs ? std::size_t(channelCount * (channelCount - 1) / 2) : 0),
      mPairDiffers(mPairCorrelation.size(), 0),
      mGapSamples(std::max<std::int64_t>(2, sampleRate / 500)),
      mQuietRun(std::size_t(channelCount), 0),
      mSounded(std::size_t(channelCount), false),
      mEdges(std::size_t(channelCount)),
      mRiseWindow(RiseWindowSamples(sampleRate)),
      mShortestSound(std::max<std::int64_t>(1, std::int64_t{sampleRate} * kShortestSoundMs / 1000)),
      mRiseSample(std::size_t(channelCount), -1),
      mRiseHeard(std::size_t(channelCount)),
      mRingMask(RingMask(sampleRate)),
      mRing(std::size_t(channelCount), std::vector<float>(std::size_t(mRingMask + 1), 0.0f)),
      mSoundFrom(std::size_t(channelCount), firstSample),
      mFirstSample(firstSample),
      mSampleSum(std::size_t(channelCount), 0.0),
      mFullRun(std::size_t(channelCount), 0),
      mClipped(std::size_t(channelCount), 0),
      mSpectrum(std::make_unique<Spectrum>()) {
    mBlockFill = firstSample - CeilDiv(mFirstBlock * sampleRate, 1000);
}

SignalFeatures::~SignalFeatures() = default;
SignalFeatures::SignalFeatures(SignalFeatures&&) noexcept = default;

void SignalFeatures::Add(const float* const* channels, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t span = std::min(
            {count - done, mBlockEnd - mNext, std::int64_t{kSpectrumWindowSamples} - mFrameFill});
        // The span's quiet and full-scale samples are counted with its sums,
        // whose additions set the pace; a span of one kind throughout (the
        // common case) needs no walk of its own. Four channels at a time.
        for (int first = 0; first < mChannelCount; first += 4) {
            const int group = std::min(4, mChannelCount - first);
            std::array<const float*, 4> in;
            std::array<float*, 4> ring;
            for (int k = 0; k < group; ++k) {
                in[std::size_t(k)] = channels[first + k] + done;
                ring[std::size_t(k)] = mRing[std::size_t(first + k)].data();
            }
            std::array<SpanTally, 4> tally;
            double* const frameSquares = mFrameSquares.data() + first;
            switch (group) {
                case 4:
                    TallySpans<4>(in.data(), ring.data(), mNext, mRingMask, span, tally.data(),
                                  frameSquares);
                    break;
                case 3:
                    TallySpans<3>(in.data(), ring.data(), mNext, mRingMask, span, tally.data(),
                                  frameSquares);
                    break;
                case 2:
                    TallySpans<2>(in.data(), ring.data(), mNext, mRingMask, span, tally.data(),
                                  frameSquares);
                    break;
                default:
                    TallySpans<1>(in.data(), ring.data(), mNext, mRingMask, span, tally.data(),
                                  frameSquares);
                    break;
            }
            for (int k = 0; k < group; ++k) {
                const int c = first + k;
                const float* samples = in[std::size_t(k)];
                const SpanTally& t = tally[std::size_t(k)];
                std::copy_n(samples, span, mFrameSamples[std::size_t(c)].data() + mFrameFill);
                if (t.full == 0) {
                    mFullRun[std::size_t(c)] = 0;
                } else {
                    for (std::int64_t i = 0; i < span; ++i) {
                        CountFullScale(c, samples[i]);
                    }
                }
                TrackQuiet(c, samples, span, t.quiet);
                mBlockSum[std::size_t(c)] += t.squares;
                mSampleSum[std::size_t(c)] += t.sum;
            }
        }
        done += span;
        mNext += span;
        mBlockFill += span;
        mFrameFill += span;
        if (mNext == mBlockEnd) {
            CloseBlock();
        }
        if (mFrameFill == kSpectrumWindowSamples) {
            CloseFrame();
        }
    }
}

void SignalFeatures::DropEdges(std::int64_t from, std::int64_t to) {
    for (auto& edges : mEdges) {
        std::erase_if(
            edges, [from, to](const SampleEdge& e) { return e.sample >= from && e.sample < to; });
    }
}

void SignalFeatures::Finish() {
    for (int c = 0; c < mChannelCount; ++c) {
        if (mRiseSample[std::size_t(c)] >= 0) {
            SettleRise(c, std::int64_t(mRiseHeard[std::size_t(c)].size()));
        }
    }
    if (mBlockFill > 0) {
        CloseBlock();
    }
    if (mFrameFill > 0) {
        for (auto& samples : mFrameSamples) {
            std::fill(samples.begin() + mFrameFill, samples.end(), 0.0f);
        }
        CloseFrame();
    }
    for (int c = 0; c < mChannelCount; ++c) {
        const double square = Mean(c) * Mean(c);
        for (float& power : mBlockPower[std::size_t(c)]) {
            power = float(std::max(0.0, double(power) - square));
        }
    }
}

double SignalFeatures::Mean(int c) const {
    const std::int64_t samples = mNext - mFirstSample;
    return samples > 0 ? mSampleSum[std::size_t(c)] / double(samples) : 0.0;
}

double SignalFeatures::ClippedShare(int c) const {
    const std::int64_t samples = mNext - mFirstSample;
    return samples > 0 ? double(mClipped[std::size_t(c)]) / double(samples) : 0.0;
}

void SignalFeatures::TrackQuiet(int c, const float* in, std::int64_t span, std::int64_t quiet) {
    Capture(c, in, span);
    std::int64_t run = mQuietRun[std::size_t(c)];
    if (quiet == 0) {
        if (run >= mGapSamples) {
            NoteRise(c, mNext, in, span);
        }
        run = 0;
        mSounded[std::size_t(c)] = true;
    } else if (quiet == span) {
        // The run reaches a gap's length within the span: the gap began
        // where the run did.
        if (run < mGapSamples && run + span >= mGapSamples && mSounded[std::size_t(c)]) {
            NoteFall(c, mNext - run);
        }
        run += span;
    } else {
        for (std::int64_t i = 0; i < span; ++i) {
            if (std::abs(in[i]) < kQuietLevel) {
                if (++run == mGapSamples && mSounded[std::size_t(c)]) {
                    NoteFall(c, mNext + i - mGapSamples + 1);
                }
            } else {
                if (run >= mGapSamples) {
                    NoteRise(c, mNext + i, in + i, span - i);
                }
                run = 0;
                mSounded[std::size_t(c)] = true;
            }
        }
    }
    mQuietRun[std::size_t(c)] = run;
}

void SignalFeatures::NoteRise(int c, std::int64_t sample, const float* in, std::int64_t count) {
    if (mRiseSample[std::size_t(c)] >= 0) {
        SettleRise(c, std::int64_t(mRiseHeard[std::size_t(c)].size()));
    }
    mRiseSample[std::size_t(c)] = sample;
    mSoundFrom[std::size_t(c)] = sample;
    mRiseHeard[std::size_t(c)].clear();
    Capture(c, in, count);
}

void SignalFeatures::Capture(int c, const float* in, std::int64_t count) {
    if (mRiseSample[std::size_t(c)] < 0) {
        return;
    }
    std::vector<float>& heard = mRiseHeard[std::size_t(c)];
    const std::int64_t take = std::min(count, mRiseWindow - std::int64_t(heard.size()));
    for (std::int64_t i = 0; i < take; ++i) {
        heard.push_back(std::abs(in[i]));
    }
    if (std::int64_t(heard.size()) >= mRiseWindow) {
        SettleRise(c, mRiseWindow);
    }
}

void SignalFeatures::NoteFall(int c, std::int64_t sample) {
    const std::int64_t rise = mRiseSample[std::size_t(c)];
    if (rise >= 0) {
        if (sample - rise < mShortestSound) {
            // A blip of noise within the gap: the gap goes on.
            mRiseSample[std::size_t(c)] = -1;
            return;
        }
        SettleRise(c, std::min(sample - rise, std::int64_t(mRiseHeard[std::size_t(c)].size())));
    }
    // The sound's last window before the gap, as far back as it sounded.
    const std::int64_t from = std::max(mSoundFrom[std::size_t(c)], sample - mRiseWindow);
    std::vector<float> heard;
    for (std::int64_t i = from; i < sample; ++i) {
        heard.push_back(mRing[std::size_t(c)][std::size_t(i & mRingMask)]);
    }
    mEdges[std::size_t(c)].push_back(
        {from + FallWithin(heard.data(), std::int64_t(heard.size()), mSampleRate), false});
}

void SignalFeatures::SettleRise(int c, std::int64_t heard) {
    const std::int64_t rise = mRiseSample[std::size_t(c)];
    mRiseSample[std::size_t(c)] = -1;
    if (heard <= 0) {
        mEdges[std::size_t(c)].push_back({rise, true});
        return;
    }
    mEdges[std::size_t(c)].push_back(
        {rise + RiseWithin(mRiseHeard[std::size_t(c)].data(), heard, mSampleRate), true});
}

void SignalFeatures::CountFullScale(int c, float x) {
    std::int64_t& run = mFullRun[std::size_t(c)];
    const int sign = x >= kFullScale ? 1 : (x <= -kFullScale ? -1 : 0);
    if (sign == 0 || run == 0 || (run > 0) != (sign > 0)) {
        run = sign;
        return;
    }
    run += sign;
    // The run's first sample is counted with its second.
    mClipped[std::size_t(c)] += std::abs(run) == 2 ? 2 : 1;
}

void SignalFeatures::CloseBlock() {
    for (int c = 0; c < mChannelCount; ++c) {
        const double mean = mBlockFill > 0 ? mBlockSum[std::size_t(c)] / double(mBlockFill) : 0.0;
        mBlockPower[std::size_t(c)].push_back(float(mean));
        mBlockSum[std::size_t(c)] = 0.0;
    }
    ++mBlock;
    mBlockFill = 0;
    mBlockEnd = CeilDiv((mBlock + 1) * mSampleRate, 1000);
}

void SignalFeatures::CloseFrame() {
    const auto channels = static_cast<std::size_t>(mChannelCount);
    std::vector<const float*> samples(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        samples[c] = mFrameSamples[c].data();
    }
    // Each channel's sum of squares over the frame, as Add took it (the
    // samples not fed are zeros).
    std::vector<double> energy(channels, 0.0);
    std::swap(energy, mFrameSquares);
    for (std::size_t c = 0; c < channels; ++c) {
        FrameFeature feature;
        feature.power = float(energy[c] / kSpectrumWindowSamples);
        if (feature.power > kSilentPower) {
            mSpectrum->Tone(mFrameSamples[c], mSampleRate, feature);
        }
        mFrames[c].push_back(feature);
    }
    if (mPairs) {
        std::vector<const float*> first;
        std::vector<const float*> second;
        for (std::size_t a = 0; a < channels; ++a) {
            for (std::size_t b = a + 1; b < channels; ++b) {
                first.push_back(samples[a]);
                second.push_back(samples[b]);
            }
        }
        std::vector<double> sums(first.size(), 0.0);
        SumProducts(first.data(), second.data(), first.size(), kSpectrumWindowSamples, sums.data());
        std::size_t pair = 0;
        for (std::size_t a = 0; a < channels; ++a) {
            for (std::size_t b = a + 1; b < channels; ++b, ++pair) {
                const float* x = samples[a];
                const float* y = samples[b];
                const double norm = std::sqrt(energy[a] * energy[b]);
                if (mPairDiffers[pair] == 0 && !std::equal(x, x + kSpectrumWindowSamples, y)) {
                    mPairDiffers[pair] = 1;
                }
                mPairCorrelation[pair].push_back(norm > 0.0 ? float(sums[pair] / norm) : 0.0f);
            }
        }
    }
    mFrameFill = 0;
}

double SignalFeatures::PreciseFrequency(int c, std::int64_t i) const {
    const FrameFeature& a = Frame(c, i);
    if (i + 1 >= FrameCount() || a.frequency <= 0.0f) {
        return a.frequency;
    }
    const FrameFeature& b = Frame(c, i + 1);
    if (b.frequency <= 0.0f || b.bin != a.bin || std::abs(a.value) == 0.0f ||
        std::abs(b.value) == 0.0f) {
        return a.frequency;
    }
    // Frames follow each other without overlap, so a tone exactly on the
    // bin turns whole turns; the rest is its distance from the bin.
    const double turn = std::arg(b.value * std::conj(a.value)) / (2.0 * std::numbers::pi);
    return (a.bin + turn) * double(mSampleRate) / kSpectrumWindowSamples;
}

bool SignalFeatures::Identical(int a, int b) const {
    if (!mPairs || a == b) {
        return false;
    }
    if (a > b) {
        std::swap(a, b);
    }
    const int pair = a * mChannelCount - a * (a + 1) / 2 + (b - a - 1);
    return mPairDiffers[std::size_t(pair)] == 0;
}

float SignalFeatures::PairCorrelation(int a, int b, std::int64_t i) const {
    if (!mPairs || a == b) {
        return 0.0f;
    }
    if (a > b) {
        std::swap(a, b);
    }
    // Pairs are numbered row by row: (0,1), (0,2), ..., (1,2), ...
    const int pair = a * mChannelCount - a * (a + 1) / 2 + (b - a - 1);
    return mPairCorrelation[std::size_t(pair)][std::size_t(i)];
}

}  // namespace host::verify
