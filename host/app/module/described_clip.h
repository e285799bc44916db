// A clip the module has described, held for the length of a command.
#pragma once

#include <optional>
#include <string>

#include "module/module_session.h"
#include "module/tone_options.h"

namespace host {

// Describes the clip (selector 37) from the tone flags and owns its private
// record: frees it (selector 9) when destroyed. The session must outlive it.
class DescribedClip {
  public:
    DescribedClip(const ModuleSession& session, const ToneOptions& options);
    // From settings already read: the stored record, or none (the clip is
    // then described at hostSampleRate).
    DescribedClip(const ModuleSession& session, float hostSampleRate,
                  const std::optional<sdk::SettingsBytes>& stored);
    DescribedClip(const DescribedClip&) = delete;
    DescribedClip& operator=(const DescribedClip&) = delete;
    ~DescribedClip() { mSession.DisposeClip(mRecord); }

    const ClipInfo& Info() const { return mInfo; }
    // The record audio and peak requests carry: the clip's private data.
    const void* Settings() const { return mRecord; }

    // UsageError unless the clip has 1 to kMaxChannels channels.
    std::int32_t CheckedChannelCount() const;

  private:
    const ModuleSession& mSession;
    ClipInfo mInfo{};
    void* mRecord;
};

inline constexpr std::int32_t kMaxChannels = 64;

// The one rule for where audio and peak requests may start: UsageError
// (naming --start) unless the samples from first to first + count - 1 lie
// within the host's time at sampleRate, a 64-bit count of ticks (about 420
// days either side of the clip's start at any rate), so that every sample's
// time is exact.
void CheckSampleRange(std::int64_t first, std::int64_t count, float sampleRate);

// A channel's name in the module's order: L, R, Ls, Rs, C, LFE for six
// channels; L, R for two; M for one; the number otherwise.
std::string ChannelName(std::int32_t channelCount, std::int32_t channel);

}  // namespace host
