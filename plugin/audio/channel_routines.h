// One stretch of tone or silence put onto several channels at once.
#pragma once

#include <cstdint>
#include <span>

#include "audio/rate_conversion.h"

namespace testora {

// [any thread] buffers: the host's channel buffers, indexed by channel
// number; each listed channel's buffer must hold offset + count samples.

// GenerateSine renders count samples from start into the first listed
// channel from element offset; every further listed channel gets a copy of
// that stretch, in list order. An empty list does nothing.
void ToneOnChannels(TickPeriod rate, std::span<const std::int32_t> channels, TickTime start,
                    float frequency, float amplitude, float* const* buffers, std::int64_t offset,
                    std::int64_t count, bool envelopeOnly);

// Clears count samples of the first listed channel from element offset and
// copies the cleared stretch into the others. A null buffer array or an
// empty list does nothing.
void SilenceChannels(std::span<const std::int32_t> channels, float* const* buffers,
                     std::int64_t offset, std::int64_t count);

}  // namespace testora
