/*
 * Turns a request's sample position and length into tick times with overflow-checked arithmetic
 * and refuses results outside the served range; RequestStart settles the first sample, and
 * RequestEndFits measures the end from that start.
 */
#include "audio/request_times.h"

namespace testora {
namespace {

bool Served(std::int64_t ticks) {
    return ticks >= kEarliestRequestTick && ticks <= kLatestRequestTick;
}

}  // namespace

std::optional<TickTime> RequestStart(std::int64_t startSample, std::int64_t ticksPerSample) {
    if (ticksPerSample < 1 || ticksPerSample == TickPeriod::kZeroRateTicks) {
        return std::nullopt;
    }
    std::int64_t ticks;
    // The overflow test comes first, since a wrapped product could land inside the served range.
    if (__builtin_mul_overflow(startSample, ticksPerSample, &ticks) || !Served(ticks)) {
        return std::nullopt;
    }
    return TickTime(ticks);
}

bool RequestEndFits(TickTime start, std::int64_t count, std::int64_t ticksPerValue) {
    std::int64_t span;
    std::int64_t end;
    return !__builtin_mul_overflow(count, ticksPerValue, &span) &&
           !__builtin_add_overflow(start.Ticks(), span, &end) && Served(end);
}

}  // namespace testora
