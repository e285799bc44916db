// The module's float audio as the 24-bit samples the clip stores.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

inline constexpr double kPcm24FullScale = 8388608.0;  // 2^23: 1.0 in 24-bit samples
inline constexpr std::int32_t kPcm24Max = 8388607;
inline constexpr std::int32_t kPcm24Min = -8388608;

// A float sample (1.0 full scale) as a 24-bit sample, rounded to nearest;
// beyond full scale it clips, NaN is silence.
inline std::int32_t Pcm24FromFloat(float sample) {
    const double scaled = static_cast<double>(sample) * kPcm24FullScale;
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::lround(std::clamp(scaled, double{kPcm24Min}, double{kPcm24Max})));
}

// For each channel of the clip, in the container's order, the module's
// channel it carries. The module orders six channels L, R, Ls, Rs, C, LFE;
// containers store 5.1 as L, R, C, LFE, Ls, Rs. Other counts keep their order.
std::vector<std::size_t> ContainerChannelOrder(std::int32_t channelCount);

}  // namespace host
