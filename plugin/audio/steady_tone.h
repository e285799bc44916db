// The steady tone: one sine on every channel.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"

namespace testora {

// [any thread] Channel 0 gets the sine (GenerateSine from start, sampleCount
// samples); channels 1 .. channelCount - 1 get copies of it. A channel count
// of 0 or less writes nothing; a frequency or amplitude that is not finite
// writes silence.
void GenerateSteadyTone(TickPeriod rate, TickTime start, float frequency, float amplitude,
                        float* const* buffers, std::int32_t channelCount, std::int64_t sampleCount,
                        bool envelopeOnly);

}  // namespace testora
