/*
 * Renders the EBU 5.1 signal by giving WalkSignal a constant plan for the five full-range channels
 * and a separate continuous tone for the low-frequency one. A time of 4.6 s falls in slot 9, so
 * only the centre has the 1 kHz tone, next to the 80 Hz on channel 5.
 */
#include "audio/ebu_multichannel_identification.h"

#include "audio/identification_periods.h"
#include "audio/segment_walk.h"
#include "sdk/records.h"

namespace testora {
namespace {

constexpr float kTone = 1000.0f;
constexpr float kLevel = sdk::settings::kIdentificationLevel;  // -18.06 dBFS
// Leaves out channel 5, which no row of the plan may name because its tone never follows the
// slots.
constexpr ChannelSet kFullRange = Channels({0, 1, 2, 3, 4});

// 24 slots of 0.5 s.
constexpr SlotRule kPlan[] = {
    {0, 5, kFullRange, kTone, kLevel},       // all five, 0.0 to 3.0 s
    {6, 6, Channels({}), 0.0f, 0.0f},        // silence
    {7, 7, Channels({0}), kTone, kLevel},    // left
    {8, 8, Channels({}), 0.0f, 0.0f},        // silence
    {9, 9, Channels({4}), kTone, kLevel},    // centre
    {10, 10, Channels({}), 0.0f, 0.0f},      // silence
    {11, 11, Channels({1}), kTone, kLevel},  // right
    {12, 12, Channels({}), 0.0f, 0.0f},      // silence
    {13, 13, Channels({3}), kTone, kLevel},  // right surround
    {14, 14, Channels({}), 0.0f, 0.0f},      // silence
    {15, 15, Channels({2}), kTone, kLevel},  // left surround
    {16, 17, Channels({}), 0.0f, 0.0f},      // silence, 8.0 to 9.0 s
    {18, 23, kFullRange, kTone, kLevel},     // all five, 9.0 to 12.0 s
};

// The plan begins and ends with all five channels, so across the cycle's seam they sound for 6 s
// on end, from 9.0 to 15.0 s.
constexpr SignalPattern kPattern{
    .cycle = kEbuMultichannelCycle,
    .slot = kEbuMultichannelSlot,
    .plan = kPlan,
    .walkedChannels = kFullRange,
    .pieceEndsWithSlot = true,
    .continuous = {5, 80.0f, kLevel},  // low-frequency channel
};

}  // namespace

void GenerateEbuMultichannelIdentification(TickPeriod rate, TickTime start, float* const* buffers,
                                           std::int32_t channelCount, std::int64_t sampleCount,
                                           bool envelopeOnly) {
    WalkSignal(kPattern, rate, start, buffers, channelCount, sampleCount, envelopeOnly);
}

}  // namespace testora
