// The sine oscillator: every sound of the module is a stretch of it.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"

namespace testora {

// 2 pi rounded to the nearest float, used as a double: the phase of every
// tone is measured in it.
inline constexpr double kTwoPi = 6.2831854820251465;

// [any thread] Writes out[0 .. count-1]: the sine of frequency Hz at
// amplitude, sample i taken at start + i * rate. The phase follows from the
// absolute sample index, start.ToFrame64(rate), so a range cut into several
// calls continues the same sine (to the rounding of the running phase sum).
// With envelopeOnly, every sample is the amplitude itself. A count of 0 or
// less writes nothing; the zero rate (TickPeriod::kZeroRateTicks) has no
// samples to take and writes +0.0.
void GenerateSine(TickPeriod rate, TickTime start, float frequency, float amplitude, float* out,
                  std::int64_t count, bool envelopeOnly);

}  // namespace testora
