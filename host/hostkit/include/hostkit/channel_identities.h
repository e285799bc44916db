// The channels of the module's layouts, one table: for each channel in the
// module's order, the identity it carries, its name in a stored layout, its
// bit in a WAV file's channel mask and its place in the containers' order.
// Everything on the host side that names, orders or maps channels reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hostkit {

struct ChannelIdentity {
    std::string_view identity;      // what the module puts on it: "L", "R", "Ls", ...
    std::string_view storedName;    // the stored layout's name for it: "FL", "FR", "BL", ...
    std::uint32_t waveMaskBit;      // its bit in WAVE_FORMAT_EXTENSIBLE's channel mask
    std::size_t containerPosition;  // where containers and WAV files store it
};

// 5.1 in the module's order L, R, Ls, Rs, C, LFE; containers and WAV files
// store it as L, R, C, LFE, Ls, Rs (the surrounds as the back pair).
inline constexpr ChannelIdentity kSurroundChannels[] = {
    {"L", "FL", 0x01, 0},  {"R", "FR", 0x02, 1}, {"Ls", "BL", 0x10, 4},
    {"Rs", "BR", 0x20, 5}, {"C", "FC", 0x04, 2}, {"LFE", "LFE", 0x08, 3},
};
inline constexpr ChannelIdentity kStereoChannels[] = {
    {"L", "FL", 0x01, 0},
    {"R", "FR", 0x02, 1},
};
inline constexpr ChannelIdentity kMonoChannels[] = {
    {"M", "FC", 0x04, 0},
};

// The table for a channel count the module lays out by name (1, 2 or 6);
// empty for any other count, whose channels are numbered in order.
constexpr std::span<const ChannelIdentity> ChannelsOf(std::int32_t channelCount) {
    switch (channelCount) {
        case 1:
            return kMonoChannels;
        case 2:
            return kStereoChannels;
        case 6:
            return kSurroundChannels;
        default:
            return {};
    }
}

// The identity a stored layout's channel name stands for ("SL" and "SR",
// the side pair, carry the surrounds as well as the back pair); none for a
// name no layout of the module uses.
constexpr std::optional<std::string_view> IdentityOfStoredName(std::string_view name) {
    for (const ChannelIdentity& channel : kSurroundChannels) {
        if (channel.storedName == name) {
            return channel.identity;
        }
    }
    if (name == "SL") {
        return kSurroundChannels[2].identity;
    }
    if (name == "SR") {
        return kSurroundChannels[3].identity;
    }
    return std::nullopt;
}

}  // namespace hostkit
