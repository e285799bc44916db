#include "audio/rate_conversion.h"

#include <cmath>

namespace testora {

std::int64_t RateToTicks(float rate) {
    const double ticks = static_cast<double>(kTicksPerSecond) / static_cast<double>(rate);
    // 2^63 is the first double past the 64-bit range; NaN fails the test too.
    if (!(rate > 0.0f) || std::isinf(rate) || !(ticks < 0x1p63)) {
        return TickPeriod::kZeroRateTicks;
    }
    return static_cast<std::int64_t>(ticks);
}

double TicksToRate(std::int64_t ticksPerSample) {
    if (ticksPerSample == TickPeriod::kZeroRateTicks) {
        return 0.0;
    }
    return static_cast<double>(kTicksPerSecond) / static_cast<double>(ticksPerSample);
}

}  // namespace testora
