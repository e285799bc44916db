// Host time: ticks, 254016000000 to the second, and lengths of periods in ticks.
//
// [any thread] Plain values, copied freely; nothing here keeps state.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace qelmediatypes {

inline constexpr std::int64_t kTicksPerSecond = 254016000000;

// The length in ticks of one period of something counted in time: a frame,
// a sample, a cycle or a slot of a pattern. The largest count stands for a
// rate of zero periods per second.
class TickPeriod {
  public:
    static constexpr std::int64_t kZeroRateTicks = std::numeric_limits<std::int64_t>::max();

    constexpr explicit TickPeriod(std::int64_t ticks) : mTicks(ticks) {}
    constexpr std::int64_t Ticks() const { return mTicks; }
    constexpr bool IsZeroRate() const { return mTicks == kZeroRateTicks; }

  private:
    std::int64_t mTicks;
};

// A signed count of ticks.
class TickTime {
  public:
    constexpr explicit TickTime(std::int64_t ticks) : mTicks(ticks) {}
    constexpr std::int64_t Ticks() const { return mTicks; }

    // Sum and difference of the counts. A result beyond the 64-bit range
    // saturates at its limit instead of wrapping; callers that need exact
    // times keep their spans inside the range.
    TickTime operator+(const TickTime& other) const;
    TickTime operator-(const TickTime& other) const;

    // The number of whole frames of the given length in this time, rounded
    // toward negative infinity: exact for multiples of the length, and
    // -1 for -1 tick, so that patterns anchored at time 0 stay periodic
    // before it too. A length of zero ticks or below gives 0.
    std::int64_t ToFrame64(const TickPeriod& period) const;

    friend constexpr bool operator==(const TickTime&, const TickTime&) = default;
    friend constexpr auto operator<=>(const TickTime&, const TickTime&) = default;

  private:
    std::int64_t mTicks;
};

inline constexpr TickTime kTime_Zero{0};

}  // namespace qelmediatypes
