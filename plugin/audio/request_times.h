// Tick times of a request, computed without overflow.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "audio/identification_periods.h"
#include "audio/rate_conversion.h"

namespace testora {

// Requests are served within these times: one cycle of the longest
// identification pattern to spare at either end of the 64-bit range, so
// every boundary the segment walk computes fits as well.
inline constexpr std::int64_t kEarliestRequestTick =
    std::numeric_limits<std::int64_t>::min() + kLongestIdentificationCycle.Ticks();
inline constexpr std::int64_t kLatestRequestTick =
    std::numeric_limits<std::int64_t>::max() - kLongestIdentificationCycle.Ticks();

// [any thread] The time of sample startSample at ticksPerSample: nullopt when
// the clip rate is unusable (the zero-rate count, or less than one tick per
// sample) or the time lies outside the served range.
std::optional<TickTime> RequestStart(std::int64_t startSample, std::int64_t ticksPerSample);

// [any thread] Whether start + count × ticksPerValue lies inside the served
// range.
bool RequestEndFits(TickTime start, std::int64_t count, std::int64_t ticksPerValue);

}  // namespace testora
