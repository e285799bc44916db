/*
 * Asks a module session to describe the clip that some options would make, and refuses with a
 * UsageError what the host cannot handle: a channel count out of range, or samples whose time does
 * not fit in 64-bit ticks. The constructor from options works out the sample rate and stored
 * settings, then hands over to the other one.
 */
#include "module/described_clip.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host_error.h"
#include "hostkit/channel_identities.h"
#include "qelmediatypes/tick_time.h"

namespace host {

DescribedClip::DescribedClip(const ModuleSession& session, const ToneOptions& options)
    : DescribedClip(session, HostSampleRate(options), StoredSettings(options)) {}

// DescribeClip is given mInfo while mRecord is being initialised, so mInfo must be declared before
// mRecord. Absent settings are passed as a null pointer.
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

void CheckSampleRange(std::int64_t first, std::int64_t count, float sampleRate) {
    // The farthest sample from the start whose time in ticks has 64 bits.
    const double reach = std::floor(double(std::numeric_limits<std::int64_t>::max()) /
                                    (double(qelmediatypes::kTicksPerSecond) / sampleRate));
    // The sum is made in doubles because first + count could overflow 64-bit integers. The last
    // sample is inclusive: 48000 samples from 0 end at 47999.
    const double last = double(first) + double(count) - 1.0;
    if (double(first) < -reach || last > reach) {
        char days[32];
        // 86400 is the seconds in a day.
        std::snprintf(days, sizeof days, "%.0f", reach / sampleRate / 86400.0);
        throw UsageError("--start " + std::to_string(first) + " with " + std::to_string(count) +
                         " samples reaches past the host's time: at " +
                         std::to_string(std::lround(sampleRate)) + " Hz it holds samples " +
                         std::to_string(std::llround(-reach)) + " to " +
                         std::to_string(std::llround(reach)) + " (about " + days +
                         " days either side of the clip's start)");
    }
}

std::string ChannelName(std::int32_t channelCount, std::int32_t channel) {
    const auto channels = hostkit::ChannelsOf(channelCount);
    if (channel >= 0 && std::size_t(channel) < channels.size()) {
        return std::string(channels[std::size_t(channel)].identity);
    }
    // A channel without a listed identity is named by its number counted from one: index 6 gives
    // "7".
    return std::to_string(channel + 1);
}

}  // namespace host
