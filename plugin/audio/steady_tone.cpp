#include "audio/steady_tone.h"

#include <cmath>

#include "audio/sample_buffers.h"
#include "audio/sine_oscillator.h"

namespace testora {

// ToneOnChannels over the channels 0 .. channelCount - 1, without building
// the list: a host may declare any number of channels. A frequency or an
// amplitude that is not a finite number (a damaged record) is silence.
void GenerateSteadyTone(TickPeriod rate, TickTime start, float frequency, float amplitude,
                        float* const* buffers, std::int32_t channelCount, std::int64_t sampleCount,
                        bool envelopeOnly) {
    if (channelCount <= 0) {
        return;
    }
    if (!std::isfinite(frequency) || !std::isfinite(amplitude)) {
        frequency = 0.0f;
        amplitude = 0.0f;
    }
    GenerateSine(rate, start, frequency, amplitude, buffers[0], sampleCount, envelopeOnly);
    for (std::int32_t channel = 1; channel < channelCount; ++channel) {
        CopySampleSpan(buffers[0], buffers[channel], sampleCount);
    }
}

}  // namespace testora
