// Holds an identification generator to its slot plan, sample by sample.
//
// The expectation is worked out here from first principles: the slot of a
// value is that of its start time (floor division, anchored at tick 0), and
// a piece is a run of values in the same slot (or group of slots) of the
// same cycle, cut at the request's start. Sounding channels must then equal,
// bit for bit, one sine run from the piece's first value; silent channels
// +0.0; a continuous channel one run from the request's start; channels at
// or past the channel count, and channels the signal does not own, the
// sentinel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/sine_oscillator.h"
#include "hostkit/channel_buffers.h"
#include "identification_rates.h"
#include "phase_drift.h"

using hostkit::ChannelBuffers;

struct SlotSound {
    std::set<int> sounding;
    float frequency = 0.0f;
    float amplitude = 0.0f;
};

struct ContinuousSound {
    int channel;
    float frequency;
    float amplitude;
};

struct SignalExpectation {
    std::int64_t cycleTicks;
    std::int64_t slotTicks;
    std::set<int> ownedChannels;  // written by the slot plan
    std::function<SlotSound(std::int64_t slot)> sound;
    // The last slot of the piece a slot belongs to; by default every slot
    // is a piece of its own.
    std::function<std::int64_t(std::int64_t slot)> lastSlotOfPiece = [](std::int64_t slot) {
        return slot;
    };
    std::optional<ContinuousSound> continuous;
};

using Render =
    std::function<void(testora::TickPeriod rate, testora::TickTime start, float* const* buffers,
                       std::int32_t channelCount, std::int64_t count, bool envelopeOnly)>;

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && (a < 0) ? 1 : 0);
}

struct SlotPosition {
    std::int64_t cycle;
    std::int64_t slot;
};

inline SlotPosition SlotAt(const SignalExpectation& e, std::int64_t ticks) {
    const std::int64_t cycle = FloorDiv(ticks, e.cycleTicks);
    return {cycle, (ticks - cycle * e.cycleTicks) / e.slotTicks};
}

// Renders count values, value i at startTicks + i × ticksPerValue, and
// checks every one; returns the number of mismatches reported (at most a
// few per call are printed).
inline int CheckSignal(const SignalExpectation& e, const Render& render, std::int64_t ticksPerValue,
                       std::int64_t startTicks, std::int64_t count, int channelCount,
                       bool envelopeOnly, const std::string& where) {
    const int allocated = std::max(channelCount, 6);
    ChannelBuffers buffers(allocated, count);
    render(testora::TickPeriod(ticksPerValue), testora::TickTime(startTicks), buffers.Pointers(),
           channelCount, count, envelopeOnly);
    const testora::TickPeriod rate(ticksPerValue);
    int failures = 0;
    auto fail = [&](int channel, std::int64_t i, const std::string& what) {
        if (failures++ < 5) {
            ADD_FAILURE() << where << ": channel " << channel << " value " << i << " (tick "
                          << startTicks + i * ticksPerValue << "): " << what;
        }
    };
    auto sine = [&](float frequency, float amplitude, std::int64_t first, std::int64_t length) {
        std::vector<float> run(static_cast<std::size_t>(length));
        testora::GenerateSine(rate, testora::TickTime(startTicks + first * ticksPerValue),
                              frequency, amplitude, run.data(), length, envelopeOnly);
        return run;
    };

    for (std::int64_t first = 0; first < count;) {
        // A piece holds the whole values up to its boundary; a value that
        // straddles the boundary is a piece of its own.
        const std::int64_t firstTicks = startTicks + first * ticksPerValue;
        const SlotPosition at = SlotAt(e, firstTicks);
        const std::int64_t boundary =
            at.cycle * e.cycleTicks + (e.lastSlotOfPiece(at.slot) + 1) * e.slotTicks;
        const std::int64_t end = std::min(
            count,
            first + std::max<std::int64_t>(1, FloorDiv(boundary - firstTicks, ticksPerValue)));
        const SlotSound sound = e.sound(at.slot);
        const auto tone = sine(sound.frequency, sound.amplitude, first, end - first);
        for (const int channel : e.ownedChannels) {
            if (channel >= channelCount) {
                continue;
            }
            const bool sounding = sound.sounding.contains(channel);
            for (std::int64_t i = first; i < end; ++i) {
                const float actual = buffers[channel][std::size_t(i)];
                const std::uint32_t expected =
                    sounding ? std::bit_cast<std::uint32_t>(tone[std::size_t(i - first)]) : 0u;
                if (std::bit_cast<std::uint32_t>(actual) != expected) {
                    fail(channel, i,
                         "slot " + std::to_string(at.slot) + (sounding ? " tone " : " silence ") +
                             std::to_string(std::bit_cast<float>(expected)) +
                             " != " + std::to_string(actual));
                    break;
                }
            }
        }
        first = end;
    }

    std::set<int> written;
    for (const int channel : e.ownedChannels) {
        if (channel < channelCount) {
            written.insert(channel);
        }
    }
    if (e.continuous && e.continuous->channel < channelCount) {
        const auto tone = sine(e.continuous->frequency, e.continuous->amplitude, 0, count);
        if (buffers.Samples(e.continuous->channel) != tone) {
            fail(e.continuous->channel, 0, "continuous tone differs");
        }
        written.insert(e.continuous->channel);
    }
    for (int channel = 0; channel <= allocated; ++channel) {
        const bool untouched =
            channel == allocated ? buffers.GuardUntouched() : buffers.ChannelUntouched(channel);
        if (!written.contains(channel) && !untouched) {
            fail(channel, 0, "written, but not the signal's or past the channel count");
        }
    }
    return failures;
}

// A stretch of a signal to check: from slot firstSlot (of the cycle at
// clip time 0; negative is before it) moved by offsetSamples, for slots
// slots.
struct SlotRange {
    std::int64_t firstSlot;
    std::int64_t offsetSamples;
    std::int64_t slots;
};

// Every range at every identification rate, for six, two and one
// channels, as samples and as envelope.
inline void CheckAtEveryRate(const SignalExpectation& e, const Render& render,
                             std::initializer_list<SlotRange> ranges) {
    for (const SampleRate& rate : kIdentificationRates) {
        for (const SlotRange& range : ranges) {
            for (const int channels : {6, 2, 1}) {
                for (const bool envelope : {false, true}) {
                    const std::int64_t startTicks =
                        range.firstSlot * e.slotTicks + range.offsetSamples * rate.ticksPerSample;
                    const std::int64_t count = range.slots * e.slotTicks / rate.ticksPerSample;
                    const std::string where =
                        std::string(rate.name) + " from tick " + std::to_string(startTicks) + ", " +
                        std::to_string(channels) + " channels" + (envelope ? ", envelope" : "");
                    ASSERT_EQ(CheckSignal(e, render, rate.ticksPerSample, startTicks, count,
                                          channels, envelope, where),
                              0);
                }
            }
        }
    }
}
