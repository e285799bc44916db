// The true peak of each channel of an audio stream, as libebur128 measures
// it: oversampled by its polyphase interpolator (49 taps, four times below
// 96 kHz, twice below 192 kHz; at higher rates the sample peak), the same
// coefficients applied in the same order in double precision, so that the
// peaks are libebur128's to the bit. Each channel is filtered on its own,
// in blocks, where libebur128 takes the channels interleaved through one
// delay ring per sample; the interpolator's first phase, which is the
// sample itself, is the sample peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::verify {

class TruePeakMeter {
  public:
    TruePeakMeter(int sampleRate, std::size_t channels);

    // count samples of each channel, following those given before.
    void Add(const float* const* channels, std::int64_t count);
    // The channel's true peak, linear: at least its sample peak.
    double Peak(std::size_t channel) const;

  private:
    // The coefficients of one phase of the interpolator and the age of the
    // sample each applies to, in the order they are summed.
    struct Phase {
        std::vector<std::size_t> ages;
        std::vector<double> coefficients;
    };
    std::vector<Phase> mPhases;                // those after the first (the sample itself)
    std::size_t mHistory = 0;                  // samples kept from one call to the next
    std::vector<std::vector<float>> mSamples;  // per channel: the history, then a call's samples
    std::vector<double> mTruePeak;
    std::vector<double> mSamplePeak;
};

}  // namespace host::verify
