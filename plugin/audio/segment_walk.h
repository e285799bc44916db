// The walk shared by the identification signals: a request cut into pieces
// at the boundaries of a repeating pattern of slots.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "audio/rate_conversion.h"

namespace testora {

// Channels as a set of bits, channel n at bit n; lists built from it are in
// ascending order.
using ChannelSet = std::uint32_t;

constexpr ChannelSet Channels(std::initializer_list<std::int32_t> channels) {
    ChannelSet set = 0;
    for (const std::int32_t channel : channels) {
        set |= ChannelSet{1} << channel;
    }
    return set;
}

// One row of a slot plan: slots firstSlot .. lastSlot of every cycle carry a
// tone on the sounding channels; the plan's other channels are silent.
struct SlotRule {
    std::int32_t firstSlot;
    std::int32_t lastSlot;
    ChannelSet sounding;
    float frequency;
    float amplitude;
};

// A tone that runs through the whole request on one channel, outside the
// walk.
struct ContinuousTone {
    std::int32_t channel;  // below 0: none
    float frequency;
    float amplitude;
};

// A signal: a cycle of slots anchored at clip time 0, the plan of its slots
// (rows in slot order covering every slot of the cycle once), the channels
// the walk writes, and whether a piece ends at every slot boundary or only
// where its row ends.
struct SignalPattern {
    TickPeriod cycle;
    TickPeriod slot;
    std::span<const SlotRule> plan;
    ChannelSet walkedChannels;
    bool pieceEndsWithSlot;
    ContinuousTone continuous;
};

// [any thread] The sample count from `from` to the earlier of slotStart +
// slotLength and end, at the rate, rounded down; 0 becomes 1 (a sample that
// starts before the boundary belongs to the slot it starts in). A negative
// count is returned as it is.
std::int64_t SamplesUntil(TickPeriod rate, TickTime slotStart, TickTime slotLength, TickTime from,
                          TickTime end);

// [any thread] count × rate in ticks, saturated at the 64-bit limits.
TickTime TicksOf(std::int64_t count, TickPeriod rate);

// [any thread] Renders sampleCount samples of the pattern from start into
// buffers[0 ..], writing only channels below channelCount: each piece by the
// rule of the slot its first sample starts in, the continuous tone after the
// walk in one run. Every tone run takes its phase from its own start time.
// A count of 0 or less writes nothing. At a rate of no ticks per sample, or
// the zero rate, every sample starts at `start` and takes that slot's rule.
void WalkSignal(const SignalPattern& pattern, TickPeriod rate, TickTime start,
                float* const* buffers, std::int32_t channelCount, std::int64_t sampleCount,
                bool envelopeOnly);

}  // namespace testora
