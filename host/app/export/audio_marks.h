// What an export puts into its audio beside the module's signal: the
// leader's silence and countdown pips, and the sync bursts. The module's
// signal plays under the leader's bars from its position 0 and under the
// programme from its position 0 again; each pip and burst replaces the
// signal on its channels for its frame's samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "marks/leader.h"

namespace host {

class AudioMarks {
  public:
    // syncChannels: the channels (indices in the module's order) that carry
    // the bursts; empty: every channel. programmeFrames: the frames after
    // the leader (or of the whole clip).
    AudioMarks(const std::optional<marks::LeaderPlan>& leader, bool sync,
               std::vector<std::size_t> syncChannels, marks::Rate rate, std::int32_t sampleRate,
               std::int64_t programmeFrames);

    // The module's signal from position for count samples into channels.
    using Render =
        std::function<void(std::int64_t position, std::int64_t count, float* const* channels)>;

    // Samples [first, first + count) of the clip into channelCount buffers
    // (channels holds one pointer more, the module's guard channel, handed
    // to render as it is): the module's signal where it plays (through
    // render), silence where the leader is silent, then the marks.
    void Fill(std::int64_t first, std::int64_t count, std::size_t channelCount,
              float* const* channels, const Render& render) const;

  private:
    struct ToneMark {
        std::int64_t firstSample;
        std::int64_t samples;
        double frequency;
        bool everyChannel;  // a pip; else a burst on the sync channels
    };
    std::vector<ToneMark> mMarks;  // by first sample
    std::vector<std::size_t> mSyncChannels;
    std::int32_t mSampleRate;
    bool mLeader;
    std::int64_t mSilentFrom = 0;   // the slate's first sample
    std::int64_t mProgrammeAt = 0;  // the programme's first sample
};

}  // namespace host
