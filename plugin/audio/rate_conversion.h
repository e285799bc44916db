// Sample rates in Hz to ticks per sample and back.
#pragma once

#include <cstdint>

#include "qelmediatypes/tick_time.h"

namespace testora {

using qelmediatypes::kTicksPerSecond;
using qelmediatypes::kTime_Zero;
using qelmediatypes::TickPeriod;
using qelmediatypes::TickTime;

// [any thread] kTicksPerSecond / rate, truncated toward zero. A rate of 0,
// below 0, NaN, infinite, or so small that the count would not fit in 64
// bits gives TickPeriod::kZeroRateTicks, the count that stands for no rate.
std::int64_t RateToTicks(float rate);

// [any thread] kTicksPerSecond / ticks as a double; kZeroRateTicks gives 0.0.
double TicksToRate(std::int64_t ticksPerSample);

}  // namespace testora
