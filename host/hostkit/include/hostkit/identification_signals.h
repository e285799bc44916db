// The module's channel-identification signals, one table: the name the
// command line and the reports use, the settings word that chooses it and
// the channels it is made for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sdk/records.h"

namespace hostkit {

struct IdentificationSignal {
    std::string_view name;      // as --ident takes it and verify reports it
    std::int32_t format;        // the settings record's identification format word
    std::int32_t channelCount;  // the layout it identifies: 2 or 6
};

inline constexpr IdentificationSignal kIdentificationSignals[] = {
    {"ebu-stereo-1k", sdk::settings::kIdentificationEbuStereo1k,
     sdk::settings::kStereoChannelCount},
    {"ebu-stereo-400", sdk::settings::kIdentificationEbuStereo400,
     sdk::settings::kStereoChannelCount},
    {"ebu-5.1", sdk::settings::kIdentificationEbuMultichannel,
     sdk::settings::kSurroundChannelCount},
    {"blits", sdk::settings::kIdentificationBlits, sdk::settings::kSurroundChannelCount},
};

constexpr std::optional<IdentificationSignal> SignalNamed(std::string_view name) {
    for (const IdentificationSignal& signal : kIdentificationSignals) {
        if (signal.name == name) {
            return signal;
        }
    }
    return std::nullopt;
}

}  // namespace hostkit
