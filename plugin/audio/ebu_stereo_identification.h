// EBU stereo channel identification: a tone on both channels, the first
// interrupted for the last quarter second of every three.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"

namespace testora {

// [any thread] Channel 0: the tone at 0.125 for slots 0 to 10 of each
// 3-second cycle (one piece) and silence in slot 11; channel 1: the tone
// throughout. Writes only those of channels 0 and 1 below channelCount, so
// a mono clip gets the interrupted channel alone; further channels are left
// as they are.
void GenerateEbuStereoIdentification(TickPeriod rate, TickTime start, float frequency,
                                     float* const* buffers, std::int32_t channelCount,
                                     std::int64_t sampleCount, bool envelopeOnly);

}  // namespace testora
