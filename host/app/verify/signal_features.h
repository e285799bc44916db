// What the audio analysis keeps of a signal while it streams past: per
// channel the power of every millisecond, and per spectrum frame the
// dominant frequency, how much of the power it holds, and how each pair of
// channels correlates. The file's audio and the module's references go
// through the same extractor, so their features compare like with like.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace host::verify {

// The spectrum's window and its hop, in samples. A "frame" of the features
// below is one such window of audio, not a video frame.
inline constexpr int kSpectrumWindowSamples = 4096;

struct FrameFeature {
    float frequency = 0.0f;     // Hz, interpolated; 0 when the frame holds no tone
    float power = 0.0f;         // mean square over the frame
    int bin = 0;                // the tone's spectrum bin, when there is a tone
    std::complex<float> value;  // the windowed spectrum at that bin
};

// Where a channel falls silent or sounds again, to the sample: a gap is a
// run of at least two milliseconds below -58 dBFS (no sine the module makes
// stays that close to zero for more than a few samples).
// Samples below -58 dBFS (a hundredth of the identification level) are
// quiet; a gap is two milliseconds of them. Lossy codecs leave their noise in
// a gap well under it.
inline constexpr float kQuietLevel = 1.25e-3f;

struct SampleEdge {
    std::int64_t sample;  // the first silent sample, or where the sound rises (below)
    bool sounding;        // true: the channel sounds from here on
};

// Lossy codecs spread a sound's edges into the silence either side: AAC's
// pre-echo and an unmarked codec's priming (AAC in MPEG-TS) sound above the
// quiet level up to a frame before the sound, some 25 dB under it, and at
// low bitrates (Opus at 32 kb/s, AAC at 96 kb/s) the codec's noise rings on
// for milliseconds after it. So a sound that, from where it first sounds,
// stays under an eighth of the peak it reaches within RiseWindowSamples for
// longer than a millisecond starts where it reaches that eighth; and one
// that stays under an eighth of the peak of as long before its gap for
// longer than a millisecond ends after the last sample at that eighth. A
// sine of 20 Hz and up, as the module makes them, reaches an eighth of its
// peak within a millisecond of any phase: its edges, and a lossless copy's,
// stay where it sounds and falls quiet, to the sample, and a lossy copy's
// come within a millisecond of them. The window is longer than any codec's
// frame (2048 samples: AAC's window) and than kShortestSoundMs and a gap.
std::int64_t RiseWindowSamples(int sampleRate);
// Of count magnitudes from where a sound first sounds: where it starts.
std::int64_t RiseWithin(const float* magnitudes, std::int64_t count, int sampleRate);
// Of count magnitudes up to where a sound falls quiet: where it ends.
std::int64_t FallWithin(const float* magnitudes, std::int64_t count, int sampleRate);
// A sound shorter than this between two gaps is a lossy codec's noise
// blipping above the quiet level within the gap (Opus does), not a sound:
// the gap goes on. The module's shortest sounds (a burst, a pip) last a
// picture.
inline constexpr int kShortestSoundMs = 5;

// The windowed spectrum (the window the frames use) of kSpectrumWindowSamples
// samples at one bin.
std::complex<float> FrameBin(const float* samples, int bin);

class SignalFeatures {
  public:
    // Blocks are milliseconds of absolute time; the first sample fed is
    // sample firstSample of the signal. pairs: also correlate channel pairs.
    SignalFeatures(int sampleRate, int channelCount, std::int64_t firstSample, bool pairs);
    ~SignalFeatures();
    SignalFeatures(SignalFeatures&&) noexcept;
    SignalFeatures(const SignalFeatures&) = delete;
    SignalFeatures& operator=(const SignalFeatures&) = delete;

    void Add(const float* const* channels, std::int64_t count);
    // Closes the last partial block and frame, and takes each channel's
    // mean (its DC offset) out of its block powers: a constant offset adds
    // its square to every block, which would read as level.
    void Finish();

    // Forgets the edges from sample `from` up to `to`: there the channels
    // carry something else (a sync mark's burst in place of the signal),
    // whose edges are not the signal's.
    void DropEdges(std::int64_t from, std::int64_t to);

    int SampleRate() const { return mSampleRate; }
    int ChannelCount() const { return mChannelCount; }
    // Millisecond blocks: block b covers the samples from ceil(b * rate / 1000).
    std::int64_t FirstBlock() const { return mFirstBlock; }
    // The block, counted from FirstBlock(), that holds `sample`.
    std::int64_t BlockOf(std::int64_t sample) const {
        return sample * 1000 / mSampleRate - mFirstBlock;
    }
    // The first sample of block FirstBlock() + i.
    std::int64_t BlockStart(std::int64_t i) const {
        return ((mFirstBlock + i) * mSampleRate + 999) / 1000;
    }
    std::int64_t BlockCount() const {
        return std::int64_t(mBlockPower.empty() ? 0 : mBlockPower[0].size());
    }
    // Mean square of channel c in block FirstBlock() + i.
    float BlockPower(int c, std::int64_t i) const {
        return mBlockPower[std::size_t(c)][std::size_t(i)];
    }
    // Frames: frame f covers samples f * kSpectrumWindowSamples onwards.
    std::int64_t FirstFrame() const { return mFirstFrame; }
    std::int64_t FrameCount() const {
        return std::int64_t(mFrames.empty() ? 0 : mFrames[0].size());
    }
    const FrameFeature& Frame(int c, std::int64_t i) const {
        return mFrames[std::size_t(c)][std::size_t(i)];
    }
    // The tone's frequency in frame FirstFrame() + i, from how its phase
    // turns by the next frame where both hold it in the same bin (a steady
    // sine to a few millihertz), else as Frame gives it.
    double PreciseFrequency(int c, std::int64_t i) const;
    // Normalised correlation of channels a < b over frame FirstFrame() + i.
    float PairCorrelation(int a, int b, std::int64_t i) const;
    // Whether two channels carry the same samples throughout (pairs only).
    bool Identical(int a, int b) const;
    const std::vector<SampleEdge>& Edges(int c) const { return mEdges[std::size_t(c)]; }
    // The absolute index of the next sample Add expects.
    std::int64_t End() const { return mNext; }
    // A channel's mean over every sample fed: its DC offset, 1.0 being full scale.
    double Mean(int c) const;
    // The share of a channel's samples that sit at full scale in runs of two
    // or more: no sine reaches full scale on two samples in a row (above
    // 60 Hz at 48 kHz), a clipped one does for as long as it is clipped.
    double ClippedShare(int c) const;

  private:
    void CloseBlock();
    void CloseFrame();
    void CountFullScale(int c, float x);
    // Follows channel c's quiet run over span samples from mNext, of which
    // quiet are below the quiet level, noting the edges it passes.
    void TrackQuiet(int c, const float* in, std::int64_t span, std::int64_t quiet);
    // A sound starting after a gap at sample, its first count samples from in:
    // noted once its window is seen (or it falls quiet, or the stream ends).
    void NoteRise(int c, std::int64_t sample, const float* in, std::int64_t count);
    void Capture(int c, const float* in, std::int64_t count);
    void NoteFall(int c, std::int64_t sample);
    // Notes channel c's rising edge from the first heard samples of its window.
    void SettleRise(int c, std::int64_t heard);

    int mSampleRate;
    int mChannelCount;
    bool mPairs;
    std::int64_t mNext;  // absolute index of the next sample
    std::int64_t mFirstBlock;
    std::int64_t mBlock;     // the block being filled
    std::int64_t mBlockEnd;  // its end, as an absolute sample index
    std::int64_t mBlockFill = 0;
    std::vector<double> mBlockSum;
    std::vector<std::vector<float>> mBlockPower;
    std::int64_t mFirstFrame;
    std::int64_t mFrameFill = 0;
    std::vector<std::vector<float>> mFrameSamples;
    std::vector<double> mFrameSquares;  // per channel: the frame's sum of squares so far
    std::vector<std::vector<FrameFeature>> mFrames;
    std::vector<std::vector<float>> mPairCorrelation;  // [pair][frame]
    std::vector<char> mPairDiffers;                    // [pair] some sample differs
    std::int64_t mGapSamples;
    std::vector<std::int64_t> mQuietRun;  // per channel: quiet samples up to mNext
    std::vector<bool> mSounded;           // per channel: a sounding sample was seen
    std::vector<std::vector<SampleEdge>> mEdges;
    std::int64_t mRiseWindow;
    std::int64_t mShortestSound;
    // Per channel: a rise whose window is being heard (sample -1: none), and
    // the magnitudes of its window so far.
    std::vector<std::int64_t> mRiseSample;
    std::vector<std::vector<float>> mRiseHeard;
    // Per channel: the magnitudes of its last samples, by sample & mRingMask,
    // and where its sound began (a fall looks back no further).
    std::int64_t mRingMask;
    std::vector<std::vector<float>> mRing;
    std::vector<std::int64_t> mSoundFrom;
    std::int64_t mFirstSample;
    std::vector<double> mSampleSum;      // per channel, over every sample
    std::vector<std::int64_t> mFullRun;  // per channel: full-scale samples up to mNext, signed
    std::vector<std::int64_t> mClipped;  // per channel: samples in full-scale runs
    struct Spectrum;
    std::unique_ptr<Spectrum> mSpectrum;
};

}  // namespace host::verify
