#include "module/audio_samples.h"

#include <numeric>

namespace host {

std::vector<std::size_t> ContainerChannelOrder(std::int32_t channelCount) {
    if (channelCount == 6) {
        return {0, 1, 4, 5, 2, 3};  // L, R, C, LFE, Ls, Rs
    }
    std::vector<std::size_t> order(static_cast<std::size_t>(std::max(channelCount, 0)));
    std::iota(order.begin(), order.end(), std::size_t{0});
    return order;
}

}  // namespace host
