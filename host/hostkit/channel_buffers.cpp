/*
 * Marks memory with two NaN bit patterns so that later checks can tell which samples were written.
 * The constructor lays out guards and samples, Fill overwrites declared channels only, and the
 * checks compare what remains.
 */
#include "hostkit/channel_buffers.h"

#include <algorithm>

namespace hostkit {
namespace {

constexpr float kGuard = std::bit_cast<float>(ChannelBuffers::kGuardBits);

bool IsGuard(float sample) {
    // Compares bits because a NaN is unequal even to itself.
    return std::bit_cast<std::uint32_t>(sample) == ChannelBuffers::kGuardBits;
}

}  // namespace

ChannelBuffers::ChannelBuffers(std::int32_t channels, std::int64_t count, Start start)
    : mCount(static_cast<std::size_t>(std::max<std::int64_t>(count, 0))) {
    // With 2 channels and count 4 this makes three buffers of 36 floats, samples at 16 to 19.
    const std::size_t sets = static_cast<std::size_t>(std::max(channels, 0)) + 1;
    mStorage.assign(sets, std::vector<float>(mCount + 2 * kGuardSamples, kGuard));
    for (auto& buffer : mStorage) {
        // Resizing a buffer after this would leave its pointer dangling.
        mPointers.push_back(buffer.data() + kGuardSamples);
    }
    for (auto& buffer : mStorage) {
        std::fill_n(buffer.begin() + kGuardSamples, mCount, std::bit_cast<float>(kUntouchedBits));
    }
    if (start == Start::kSilence) {
        Fill(0.0f);
    }
}

void ChannelBuffers::Fill(float value, std::size_t count) {
    // Stops before the last buffer, the guard channel.
    for (std::size_t c = 0; c + 1 < mStorage.size(); ++c) {
        std::fill_n(mStorage[c].begin() + kGuardSamples, std::min(count, mCount), value);
    }
}

bool ChannelBuffers::ChannelUntouched(std::int32_t channel) const {
    const auto samples = (*this)[channel];
    return std::all_of(samples.begin(), samples.end(), Untouched);
}

bool ChannelBuffers::GuardsIntact() const {
    return std::all_of(mStorage.begin(), mStorage.end(), [this](const std::vector<float>& buffer) {
        return std::all_of(buffer.begin(), buffer.begin() + kGuardSamples, IsGuard) &&
               std::all_of(buffer.begin() + kGuardSamples + mCount, buffer.end(), IsGuard);
    });
}

}  // namespace hostkit
