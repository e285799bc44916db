// What the tone flags shared by the commands that describe and render a
// clip say, and the settings they make (module/tone_flags.h puts them on a
// command line).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sdk/records.h"

namespace host {

// What the user said; unset flags stay empty.
struct ToneOptions {
    std::filesystem::path settingsFile;  // --settings: the 32 bytes a host stores
    std::string mode;                    // --mode tone|ident
    std::optional<float> frequency;      // --frequency, Hz
    std::optional<double> amplitudeDb;   // --amplitude-db, dB full scale
    std::string level;                   // --level ebu|smpte: -18 or -20 dBFS
    std::string ident;                   // --ident ebu-stereo-1k|ebu-stereo-400|ebu-5.1|blits
    std::optional<int> channels;         // --channels 1|2|6
    std::optional<float> rate;           // --rate, the host's sample rate in Hz
    // A --settings file taken as it stands, unchecked (describe shows what
    // the module makes of any record).
    bool settingsAsStored = false;
};

inline constexpr float kDefaultHostSampleRate = 48000.0f;

// The stored settings to hand to the clip description: read from
// --settings FILE (exactly 32 bytes, else UsageError; - is standard input),
// with the words of any tone flags given changed over it; or built from the
// flags over the default record; or nullopt when neither is given (--rate
// alone is the host's rate, not a setting). UsageError when flags
// contradict each other (--mode tone with --ident, a 5.1 identification on
// fewer channels, a frequency not below half the rate) or set what an
// identification signal does not have (--amplitude-db, --frequency).
std::optional<sdk::SettingsBytes> StoredSettings(const ToneOptions& options);

// Whether any flag that makes the settings is given (--rate alone is not).
bool AnyToneFlag(const ToneOptions& options);

// The identification signal's name as --ident takes it, or empty for a
// format code no signal has.
std::string IdentName(std::int32_t code);

// --rate, default 48000.
float HostSampleRate(const ToneOptions& options);

}  // namespace host
