/*
 * Starts from the identity order, then puts each channel that hostkit lists at its container
 * position.
 */
#include "module/audio_samples.h"

#include <numeric>

#include "hostkit/channel_identities.h"

namespace host {

std::vector<std::size_t> ContainerChannelOrder(std::int32_t channelCount) {
    std::vector<std::size_t> order(static_cast<std::size_t>(std::max(channelCount, 0)));
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto channels = hostkit::ChannelsOf(channelCount);
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        // Indexed unchecked: containerPosition has to be below channelCount.
        order[channels[channel].containerPosition] = channel;
    }
    return order;
}

}  // namespace host
