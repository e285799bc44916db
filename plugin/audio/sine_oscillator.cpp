#include "audio/sine_oscillator.h"

#include <algorithm>
#include <cmath>

#include "audio/sine_runs.h"

namespace testora {

void GenerateSine(TickPeriod rate, TickTime start, float frequency, float amplitude, float* out,
                  std::int64_t count, bool envelopeOnly) {
    if (count <= 0) {
        return;
    }
    if (envelopeOnly) {
        std::fill_n(out, count, amplitude);
        return;
    }
    if (rate.IsZeroRate()) {
        std::fill_n(out, count, 0.0f);
        return;
    }
    const double cycles = static_cast<double>(frequency) / TicksToRate(rate.Ticks());
    const double increment = cycles * kTwoPi;
    // Only the fraction of a cycle at the first sample matters. trunc gives
    // what a conversion to a 64-bit integer and back gives, and is defined
    // for every value.
    const double x = static_cast<double>(start.ToFrame64(rate)) * cycles;
    SineRun((x - std::trunc(x)) * kTwoPi, increment, amplitude, out, count);
}

}  // namespace testora
