#include "module/described_clip.h"

#include "host_error.h"
#include "hostkit/channel_identities.h"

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
    const auto channels = hostkit::ChannelsOf(channelCount);
    if (channel >= 0 && std::size_t(channel) < channels.size()) {
        return std::string(channels[std::size_t(channel)].identity);
    }
    return std::to_string(channel + 1);
}

}  // namespace host
