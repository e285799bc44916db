// Property: every generator gives the same values for a long range whether
// the host asks for it in one request or in many cut at random lengths.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_request.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "identification_rates.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "signal_check.h"

namespace {

using hostkit::ChannelBuffers;

// How a signal cuts its pieces, and which channels carry a tone that runs
// through each request instead.
struct Generator {
    const char* name;
    std::int32_t toneMode;
    std::int32_t format;
    std::int64_t cycleTicks;  // 0: no pattern
    std::int64_t slotTicks;
    // Maps a slot to the last slot of the uninterrupted piece it lies in, so two slots belong to
    // the same piece exactly when the results are equal.
    std::int64_t (*lastSlotOfPiece)(std::int64_t slot);
    // Channels whose tone is not restarted at slot boundaries. For these the comparison below
    // allows drift throughout.
    std::set<int> continuousChannels;
    float highestFrequency;
    float largestAmplitude;
};

std::int64_t SameSlot(std::int64_t slot) {
    return slot;
}
// The cycle has 12 slots (762048000000 / 63504000000). Slots 0 to 10 form one piece and slot 11
// another, so slots 3 and 9 both give 10.
std::int64_t EbuStereoPiece(std::int64_t slot) {
    return slot < 11 ? 10 : 11;
}

const Generator kGenerators[] = {
    {"steady tone", 0, 0, 0, 0, SameSlot, {0, 1, 2, 3, 4, 5}, 1000.0f, 0.25f},
    {"EBU stereo 1 kHz", 1, 0, 762048000000, 63504000000, EbuStereoPiece, {1}, 1000.0f, 0.125f},
    {"EBU stereo 400 Hz", 1, 1, 762048000000, 63504000000, EbuStereoPiece, {1}, 400.0f, 0.125f},
    {"EBU multichannel", 1, 2, 3048192000000, 127008000000, SameSlot, {5}, 1000.0f, 0.125f},
    {"BLITS", 1, 3, 3403814400000, 25401600000, SameSlot, {}, 2000.0f, 0.125f},
};

std::int32_t Request(const std::vector<unsigned char>& settings, std::int64_t startSample,
                     std::uint32_t count, float* const* buffers) {
    auto request = hostkit::AudioRequest{.startSample = startSample,
                                         .sampleCount = count,
                                         .buffers = buffers,
                                         .settingsFirst = settings.data()}
                       .Bytes();
    return testora::HandleAudioRequest(nullptr, nullptr, request.data());
}

TEST(ChunkedRenderingTest, OneRequestEqualsManyCutAtRandom) {
    constexpr int kChannels = 6;
    // The fixed seed repeats the same cuts from run to run, so a failure can be reproduced.
    std::mt19937_64 random(20261222);
    for (const Generator& g : kGenerators) {
        for (const SampleRate& rate : kIdentificationRates) {
            // The quotient is samples per second: 5292000 ticks per sample gives 48000.
            const float sampleRate = float(254016000000 / rate.ticksPerSample);
            const auto settings = hostkit::Settings{.sampleRate = sampleRate,
                                                    .channelCount = kChannels,
                                                    .toneMode = g.toneMode,
                                                    .identificationFormat = g.format}
                                      .Bytes();

            // 28 seconds from a little before the clip's start.
            const std::int64_t first = -std::int64_t(sampleRate) / 3;
            const auto count = static_cast<std::int64_t>(28.0f * sampleRate);
            ChannelBuffers whole(kChannels, count);
            ASSERT_EQ(Request(settings, first, static_cast<std::uint32_t>(count), whole.Pointers()),
                      sdk::kResultSuccess)
                << g.name << " at " << rate.name;

            ChannelBuffers pieces(kChannels, count);
            // For each sample, the index at which the chunk that rendered it began; the comparison
            // needs it to tell where that chunk's phase started.
            std::vector<std::int64_t> chunkStart(static_cast<std::size_t>(count));
            std::uniform_int_distribution<std::int64_t> length(1, 30000);
            for (std::int64_t done = 0; done < count;) {
                // The last chunk is cut to what remains, so the pieces cover the range exactly,
                // without overlap.
                const std::int64_t n = std::min(length(random), count - done);
                // Each request writes from the start of the buffers it is given, so the pointers
                // advance by the samples already done, in step with the start sample.
                std::vector<float*> at(kChannels);
                for (int channel = 0; channel < kChannels; ++channel) {
                    at[std::size_t(channel)] = pieces[channel].data() + done;
                }
                ASSERT_EQ(Request(settings, first + done, static_cast<std::uint32_t>(n), at.data()),
                          sdk::kResultSuccess)
                    << g.name << " at " << rate.name << ", " << n << " from " << first + done;
                for (std::int64_t i = done; i < done + n; ++i) {
                    chunkStart[std::size_t(i)] = done;
                }
                done += n;
            }

            // Past the first piece of a chunk both renderings start their
            // runs at the same slot boundaries: the same bits. Elsewhere the
            // runs start at different indices.
            auto pieceOf = [&](std::int64_t i) {
                // Worked at 48 kHz for EBU stereo: sample -16000 is tick -84672000000. Rounding
                // down gives cycle -1, which leaves 677376000000 ticks, slot 10 and so the piece
                // {-1, 10}. Division towards zero would give cycle 0 and a negative slot. The
                // cycle is part of the result because slot numbers repeat in each cycle.
                const std::int64_t ticks = (first + i) * rate.ticksPerSample;
                const std::int64_t cycle = FloorDiv(ticks, g.cycleTicks);
                const std::int64_t slot = (ticks - cycle * g.cycleTicks) / g.slotTicks;
                return std::pair{cycle, g.lastSlotOfPiece(slot)};
            };
            // Counted anew for each generator and rate; both loops stop at five, so a broken
            // signal does not report every sample.
            int failures = 0;
            for (int channel = 0; channel < kChannels && failures < 5; ++channel) {
                const bool continuous = g.continuousChannels.contains(channel);
                for (std::int64_t i = 0; i < count && failures < 5; ++i) {
                    const float a = whole[channel][std::size_t(i)];
                    const float b = pieces[channel][std::size_t(i)];
                    // The cycleTicks test must come before the pieceOf calls, which divide by
                    // cycleTicks and slotTicks; both are 0 for the steady tone.
                    const bool samePhaseStart = !continuous && g.cycleTicks != 0 &&
                                                pieceOf(chunkStart[std::size_t(i)]) != pieceOf(i);
                    // The most cycles a tone can have turned since the start of the whole range:
                    // 1000 Hz at 48000 gives 1000 cycles by index 47999. The allowed drift is
                    // derived from it.
                    const double cycles = double(g.highestFrequency) * double(i + 1) / sampleRate;
                    // Equal bits pass everywhere; a near value passes only where the two phases
                    // started at different indices. If just one rendering left the NaN sentinel,
                    // the difference is NaN, the comparison is false and the sample fails.
                    const bool ok =
                        std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
                        (!samePhaseStart &&
                         std::abs(a - b) <= DriftTolerance(g.largestAmplitude, cycles));
                    if (!ok) {
                        ++failures;
                        ADD_FAILURE() << g.name << " at " << rate.name << ", channel " << channel
                                      << " sample " << first + i << ": " << a << " once, " << b
                                      << " in pieces (chunk from " << first + chunkStart[i] << ")";
                    }
                }
            }
        }
    }
}

}  // namespace
