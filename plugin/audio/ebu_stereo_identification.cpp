/*
 * Renders the stereo signal for whichever tone frequency the caller passes, by building a two-row
 * plan on each call and running WalkSignal over it.
 */
#include "audio/ebu_stereo_identification.h"

#include "audio/identification_periods.h"
#include "audio/segment_walk.h"
#include "sdk/records.h"

namespace testora {
namespace {

constexpr float kLevel = sdk::settings::kIdentificationLevel;  // -18.06 dBFS

}  // namespace

void GenerateEbuStereoIdentification(TickPeriod rate, TickTime start, float frequency,
                                     float* const* buffers, std::int32_t channelCount,
                                     std::int64_t sampleCount, bool envelopeOnly) {
    // Built per call because the frequency is an argument; the array must live until WalkSignal
    // returns. Eleven slots of 0.25 s make the 2.75 s of tone.
    const SlotRule plan[] = {
        {0, 10, Channels({0}), frequency, kLevel},  // tone, 0.0 to 2.75 s
        {11, 11, Channels({}), 0.0f, 0.0f},         // channel 0 silent, 2.75 to 3.0 s
    };
    const SignalPattern pattern{
        .cycle = kEbuStereoCycle,
        .slot = kEbuStereoSlot,
        .plan = plan,
        .walkedChannels = Channels({0}),
        .pieceEndsWithSlot = false,
        .continuous = {1, frequency, kLevel},
    };
    WalkSignal(pattern, rate, start, buffers, channelCount, sampleCount, envelopeOnly);
}

}  // namespace testora
