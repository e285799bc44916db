// The cycle and slot lengths of the three identification signals. Each
// cycle is anchored at clip time 0 and holds a whole number of slots.
#pragma once

#include "audio/rate_conversion.h"

namespace testora {

// EBU stereo: 12 slots of 0.25 s in 3 s.
inline constexpr TickPeriod kEbuStereoCycle{3 * kTicksPerSecond};
inline constexpr TickPeriod kEbuStereoSlot{kTicksPerSecond / 4};

// EBU multichannel: 24 slots of 0.5 s in 12 s.
inline constexpr TickPeriod kEbuMultichannelCycle{12 * kTicksPerSecond};
inline constexpr TickPeriod kEbuMultichannelSlot{kTicksPerSecond / 2};

// BLITS: 134 slots of 0.1 s in 13.4 s.
inline constexpr TickPeriod kBlitsCycle{134 * kTicksPerSecond / 10};
inline constexpr TickPeriod kBlitsSlot{kTicksPerSecond / 10};

// The longest cycle: how far a pattern's boundaries may lie past a request.
inline constexpr TickPeriod kLongestIdentificationCycle = kBlitsCycle;

static_assert(kEbuStereoCycle.Ticks() == 12 * kEbuStereoSlot.Ticks());
static_assert(kEbuMultichannelCycle.Ticks() == 24 * kEbuMultichannelSlot.Ticks());
static_assert(kBlitsCycle.Ticks() == 134 * kBlitsSlot.Ticks());

}  // namespace testora
