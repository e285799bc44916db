// Channel buffers as a host hands them over: one float buffer per channel,
// filled beforehand with a sentinel that no renderer writes, with a guard
// channel past the array the host declared.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

class ChannelBuffers {
  public:
    // A quiet NaN with a payload of its own: untouched samples keep it.
    static constexpr std::uint32_t kSentinelBits = 0x7FC0BEEF;

    ChannelBuffers(int channels, std::int64_t count)
        : mData(static_cast<std::size_t>(channels + 1),
                std::vector<float>(static_cast<std::size_t>(count),
                                   std::bit_cast<float>(kSentinelBits))) {
        for (auto& channel : mData) {
            mPointers.push_back(channel.data());
        }
    }

    float* const* Pointers() { return mPointers.data(); }
    std::vector<float>& operator[](int channel) { return mData[static_cast<std::size_t>(channel)]; }
    const std::vector<float>& operator[](int channel) const {
        return mData[static_cast<std::size_t>(channel)];
    }
    // The guard channel just past the declared ones.
    const std::vector<float>& Guard() const { return mData.back(); }

    static bool Untouched(float sample) {
        return std::bit_cast<std::uint32_t>(sample) == kSentinelBits;
    }
    bool ChannelUntouched(int channel) const {
        for (const float sample : (*this)[channel]) {
            if (!Untouched(sample)) {
                return false;
            }
        }
        return true;
    }
    bool GuardUntouched() const { return ChannelUntouched(static_cast<int>(mData.size()) - 1); }

  private:
    std::vector<std::vector<float>> mData;
    std::vector<float*> mPointers;
};
