/*
 * Does 64-bit tick arithmetic that saturates instead of overflowing, and counts frames rounding
 * down.
 */
#include "qelmediatypes/tick_time.h"

namespace qelmediatypes {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

TickTime TickTime::operator+(const TickTime& other) const {
    std::int64_t sum;
    if (__builtin_add_overflow(mTicks, other.mTicks, &sum)) {
        return TickTime(other.mTicks > 0 ? kMax : kMin);
    }
    return TickTime(sum);
}

TickTime TickTime::operator-(const TickTime& other) const {
    std::int64_t difference;
    if (__builtin_sub_overflow(mTicks, other.mTicks, &difference)) {
        // Subtracting a negative can only pass the maximum, a positive only the minimum: 0 - kMin
        // gives kMax.
        return TickTime(other.mTicks < 0 ? kMax : kMin);
    }
    return TickTime(difference);
}

std::int64_t TickTime::ToFrame64(const TickPeriod& period) const {
    const std::int64_t length = period.Ticks();
    if (length <= 0) {
        return 0;
    }
    const std::int64_t quotient = mTicks / length;
    // Division truncates toward zero: -1 tick at length 10 gives quotient 0, remainder -1, so the
    // answer is lowered to -1.
    return (mTicks % length != 0 && mTicks < 0) ? quotient - 1 : quotient;
}

}  // namespace qelmediatypes
