// EBU multichannel (5.1) identification: 1 kHz on all five full-range
// channels, then on each alone after a silent half second, and 80 Hz on the
// low-frequency channel throughout; a 12-second cycle.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"

namespace testora {

// [any thread] Channels by index: 0 L, 1 R, 2 Ls, 3 Rs, 4 C, 5 LFE. Writes
// only those of channels 0 to 5 below channelCount, each by its slot plan.
void GenerateEbuMultichannelIdentification(TickPeriod rate, TickTime start, float* const* buffers,
                                           std::int32_t channelCount, std::int64_t sampleCount,
                                           bool envelopeOnly);

}  // namespace testora
