/*
 * Cuts a request into pieces at the slot or row boundaries of a repeating pattern and fills each
 * with tone or silence. WalkSignal finds the cycle and slot a piece starts in, RuleOf picks that
 * slot's row, SamplesUntil measures the piece, and two ChannelLists split the walked channels into
 * sounding and silent. Between pieces only the count of samples done carries over.
 */
#include "audio/segment_walk.h"

#include <algorithm>
#include <array>
#include <limits>

#include "audio/channel_routines.h"
#include "audio/sine_oscillator.h"

namespace testora {
namespace {

constexpr std::int32_t kMaxPatternChannels = 32;

// The set as an ascending channel list, channels at or above channelCount
// left out.
class ChannelList {
  public:
    ChannelList(ChannelSet set, std::int32_t channelCount) {
        for (std::int32_t channel = 0; channel < std::min(channelCount, kMaxPatternChannels);
             ++channel) {
            if ((set >> channel & 1u) != 0) {
                mChannels[mCount++] = channel;
            }
        }
    }
    std::span<const std::int32_t> View() const { return {mChannels.data(), mCount}; }

  private:
    std::array<std::int32_t, kMaxPatternChannels> mChannels{};
    std::size_t mCount = 0;
};

const SlotRule& RuleOf(const SignalPattern& pattern, std::int64_t slotIndex) {
    for (const SlotRule& rule : pattern.plan) {
        // The first match is right only with rows in slot order: where rows end at slots 3 and 7,
        // slot 5 passes over the first and takes the second.
        if (slotIndex <= rule.lastSlot) {
            return rule;
        }
    }
    return pattern.plan.back();
}

}  // namespace

TickTime TicksOf(std::int64_t count, TickPeriod rate) {
    std::int64_t ticks;
    if (__builtin_mul_overflow(count, rate.Ticks(), &ticks)) {
        const bool negative = (count < 0) != (rate.Ticks() < 0);
        return TickTime(negative ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max());
    }
    return TickTime(ticks);
}

std::int64_t SamplesUntil(TickPeriod rate, TickTime slotStart, TickTime slotLength, TickTime from,
                          TickTime end) {
    const TickTime boundary = std::min(slotStart + slotLength, end);
    // At 10 ticks a sample and a boundary at 25, a piece from 0 gets 2 samples; the next, from 20,
    // would get 0 and is raised to 1, so the walk moves on to 30.
    const std::int64_t count = (boundary - from).ToFrame64(rate);
    return count == 0 ? 1 : count;
}

void WalkSignal(const SignalPattern& pattern, TickPeriod rate, TickTime start,
                float* const* buffers, std::int32_t channelCount, std::int64_t sampleCount,
                bool envelopeOnly) {
    // Without a spacing between samples (no ticks, or the zero rate) every
    // sample starts at `start`, and one piece holds them all.
    const bool advances = rate.Ticks() > 0 && !rate.IsZeroRate();
    const TickTime end = advances ? start + TicksOf(sampleCount, rate) : start;
    for (std::int64_t done = 0; done < sampleCount;) {
        const TickTime pieceStart = advances ? start + TicksOf(done, rate) : start;
        // With a 3 s cycle of 0.25 s slots, a piece at 7.3 s lies in the cycle that began at 6 s,
        // and the remaining 1.3 s falls in slot 5.
        const TickTime cycleStart = TicksOf(pieceStart.ToFrame64(pattern.cycle), pattern.cycle);
        const std::int64_t slotIndex = (pieceStart - cycleStart).ToFrame64(pattern.slot);
        const SlotRule& rule = RuleOf(pattern, slotIndex);

        const std::int64_t firstSlot = pattern.pieceEndsWithSlot ? slotIndex : rule.firstSlot;
        const std::int64_t lastSlot = pattern.pieceEndsWithSlot ? slotIndex : rule.lastSlot;
        const std::int64_t samples =
            SamplesUntil(rate, cycleStart + TicksOf(firstSlot, pattern.slot),
                         TicksOf(lastSlot - firstSlot + 1, pattern.slot), pieceStart, end);
        // A piece is at least one sample and never runs past the request,
        // even for times at the edge of the tick range.
        const std::int64_t k =
            advances ? std::clamp<std::int64_t>(samples, 1, sampleCount - done) : sampleCount;

        const ChannelList sounding(rule.sounding & pattern.walkedChannels, channelCount);
        // Inverting sets every bit outside the row's set, so the mask is what keeps channels
        // outside the walk from being silenced.
        const ChannelList silent(~rule.sounding & pattern.walkedChannels, channelCount);
        ToneOnChannels(rate, sounding.View(), pieceStart, rule.frequency, rule.amplitude, buffers,
                       done, k, envelopeOnly);
        SilenceChannels(silent.View(), buffers, done, k);
        done += k;
    }
    // Written after the walk, so on a channel the walk also writes, this tone is what remains.
    const ContinuousTone& tone = pattern.continuous;
    if (tone.channel >= 0 && tone.channel < channelCount) {
        GenerateSine(rate, start, tone.frequency, tone.amplitude, buffers[tone.channel],
                     sampleCount, envelopeOnly);
    }
}

}  // namespace testora
