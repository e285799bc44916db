#include "module/described_clip.h"

#include "host_error.h"

namespace host {

DescribedClip::DescribedClip(const ModuleSession& session, const ToneOptions& options)
    : DescribedClip(session, HostSampleRate(options), StoredSettings(options)) {}

DescribedClip::DescribedClip(const ModuleSession& session, float hostSampleRate,
                             const std::optional<sdk::SettingsBytes>& stored)
    : mSession(session),
      mRecord(session.DescribeClip(hostSampleRate, stored ? &*stored : nullptr, mInfo)) {}

std::int32_t DescribedClip::CheckedChannelCount() const {
    if (mInfo.channelCount < 1 || mInfo.channelCount > kMaxChannels) {
        throw UsageError("the clip has " + std::to_string(mInfo.channelCount) +
                         " channels; give settings with 1 to " + std::to_string(kMaxChannels));
    }
    return mInfo.channelCount;
}

std::string ChannelName(std::int32_t channelCount, std::int32_t channel) {
    static const char* const kSurround[] = {"L", "R", "Ls", "Rs", "C", "LFE"};
    static const char* const kStereo[] = {"L", "R"};
    if (channelCount == 6 && channel >= 0 && channel < 6) {
        return kSurround[channel];
    }
    if (channelCount == 2 && channel >= 0 && channel < 2) {
        return kStereo[channel];
    }
    if (channelCount == 1 && channel == 0) {
        return "M";
    }
    return std::to_string(channel + 1);
}

}  // namespace host
