/*
 * Describes the 5.1 signal as a constant table of slots and leaves all rendering to WalkSignal,
 * which the other identification signals use too. The time within the cycle picks a slot, and the
 * slot's row gives the channels, frequency and level: 4.9 s falls in slot 49, so the front pair
 * carries 1 kHz. The rows run from slot 0 to 133 without gap or overlap, and a change to one row's
 * bounds has to be matched in its neighbours.
 */
#include "audio/blits_identification.h"

#include "audio/identification_periods.h"
#include "audio/segment_walk.h"
#include "sdk/records.h"

namespace testora {
namespace {

constexpr float kLevel = sdk::settings::kIdentificationLevel;  // -18.06 dBFS
// Half of kLevel, which puts the closing tone on all six channels 6.02 dB below the tones before
// it.
constexpr float kQuietLevel = 0.0625f;                         // -24.08 dBFS
// Rows with this empty set keep the silent slots in the plan, so every slot of the cycle belongs
// to a row.
constexpr ChannelSet kNone = Channels({});
constexpr ChannelSet kFront = Channels({0, 1});

// 134 slots of 0.1 s.
constexpr SlotRule kPlan[] = {
    {0, 5, Channels({0}), 880.0f, kLevel},                           // left
    {6, 7, kNone, 0.0f, 0.0f},                                       // silence
    {8, 13, Channels({1}), 880.0f, kLevel},                          // right
    {14, 15, kNone, 0.0f, 0.0f},                                     // silence
    {16, 21, Channels({4}), 1320.0f, kLevel},                        // centre
    {22, 23, kNone, 0.0f, 0.0f},                                     // silence
    {24, 29, Channels({5}), 88.5f, kLevel},                          // low-frequency
    {30, 31, kNone, 0.0f, 0.0f},                                     // silence
    {32, 37, Channels({2}), 660.0f, kLevel},                         // left surround
    {38, 39, kNone, 0.0f, 0.0f},                                     // silence
    {40, 45, Channels({3}), 660.0f, kLevel},                         // right surround
    {46, 47, kNone, 0.0f, 0.0f},                                     // silence
    {48, 57, kFront, 1000.0f, kLevel},                               // front pair
    {58, 60, Channels({1}), 1000.0f, kLevel},                        // left drops out
    {61, 63, kFront, 1000.0f, kLevel},                               // front pair
    {64, 66, Channels({1}), 1000.0f, kLevel},                        // left drops out
    {67, 69, kFront, 1000.0f, kLevel},                               // front pair
    {70, 72, Channels({1}), 1000.0f, kLevel},                        // left drops out
    {73, 75, kFront, 1000.0f, kLevel},                               // front pair
    {76, 78, Channels({1}), 1000.0f, kLevel},                        // left drops out
    {79, 98, kFront, 1000.0f, kLevel},                               // front pair
    {99, 101, kNone, 0.0f, 0.0f},                                    // silence
    {102, 131, Channels({0, 1, 2, 3, 4, 5}), 2000.0f, kQuietLevel},  // all six
    {132, 133, kNone, 0.0f, 0.0f},                                   // silence
};

// All six channels are walked, because each one sounds in some row and has to be silent in the
// others. The -1 is no channel index: unlike the two EBU signals, this one has no channel with an
// uninterrupted tone. The cycle must equal the plan's length, 134 slots of 0.1 s or 13.4 s.
constexpr SignalPattern kPattern{
    .cycle = kBlitsCycle,
    .slot = kBlitsSlot,
    .plan = kPlan,
    .walkedChannels = Channels({0, 1, 2, 3, 4, 5}),
    .pieceEndsWithSlot = true,
    .continuous = {-1, 0.0f, 0.0f},
};

}  // namespace

void GenerateBlitsIdentification(TickPeriod rate, TickTime start, float* const* buffers,
                                 std::int32_t channelCount, std::int64_t sampleCount,
                                 bool envelopeOnly) {
    WalkSignal(kPattern, rate, start, buffers, channelCount, sampleCount, envelopeOnly);
}

}  // namespace testora
