// Channel buffers as a host hands them over: one float buffer per channel
// and the array of their pointers. Every buffer sits between guard samples,
// and a guard channel follows the declared ones (its pointer is the array's
// last), so a write outside what was asked for shows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hostkit {

class ChannelBuffers {
  public:
    // Quiet NaNs with payloads of their own: a sample nobody wrote, and a
    // guard.
    static constexpr std::uint32_t kUntouchedBits = 0x7FC0BEEF;
    static constexpr std::uint32_t kGuardBits = 0x7FC0A5A5;
    static constexpr std::size_t kGuardSamples = 16;  // before and after each buffer

    // What the samples hold before the module writes: the untouched
    // pattern, for checking what was written, or silence, for a host that
    // plays whatever comes back.
    enum class Start { kUntouched, kSilence };

    // channels buffers of count samples each (a negative number counts as
    // zero), and the guard channel.
    ChannelBuffers(std::int32_t channels, std::int64_t count, Start start = Start::kUntouched);
    // The pointers stay valid as the set moves.
    ChannelBuffers(ChannelBuffers&&) = default;
    ChannelBuffers& operator=(ChannelBuffers&&) = default;

    std::int32_t Channels() const { return static_cast<std::int32_t>(mPointers.size()) - 1; }
    std::size_t Count() const { return mCount; }

    // Channels() + 1 pointers: the buffers, then the guard channel.
    float* const* Pointers() const { return mPointers.data(); }
    // Hands channel over as a null pointer, as a careless host may; its
    // buffer stays as it is.
    void NullChannel(std::int32_t channel) { mPointers[Index(channel)] = nullptr; }

    std::span<float> operator[](std::int32_t channel) { return {Data(channel), mCount}; }
    std::span<const float> operator[](std::int32_t channel) const {
        return {Data(channel), mCount};
    }
    std::vector<float> Samples(std::int32_t channel) const {
        return {Data(channel), Data(channel) + mCount};
    }
    // The first count samples (at most Count()) of every declared channel
    // set to value; the guard channel stays untouched.
    void Fill(float value, std::size_t count);
    void Fill(float value) { Fill(value, mCount); }

    static bool Untouched(float sample) {
        return std::bit_cast<std::uint32_t>(sample) == kUntouchedBits;
    }
    bool ChannelUntouched(std::int32_t channel) const;
    bool GuardUntouched() const { return ChannelUntouched(Channels()); }
    // Whether every guard sample, around every buffer and the guard
    // channel's, is as it was.
    bool GuardsIntact() const;

  private:
    std::size_t Index(std::int32_t channel) const { return static_cast<std::size_t>(channel); }
    float* Data(std::int32_t channel) { return mStorage[Index(channel)].data() + kGuardSamples; }
    const float* Data(std::int32_t channel) const {
        return mStorage[Index(channel)].data() + kGuardSamples;
    }

    std::size_t mCount;
    std::vector<std::vector<float>> mStorage;  // guards, samples, guards; one per channel
    std::vector<float*> mPointers;
};

}  // namespace hostkit
