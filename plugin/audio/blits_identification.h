// BLITS (5.1) identification: each channel alone, then the front pair with
// the left dropping out four times, then all six at 2 kHz; a 13.4-second
// cycle.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"

namespace testora {

// [any thread] Channels by index: 0 L, 1 R, 2 Ls, 3 Rs, 4 C, 5 LFE. Writes
// only those of channels 0 to 5 below channelCount, each by its slot plan.
void GenerateBlitsIdentification(TickPeriod rate, TickTime start, float* const* buffers,
                                 std::int32_t channelCount, std::int64_t sampleCount,
                                 bool envelopeOnly);

}  // namespace testora
