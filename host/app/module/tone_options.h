// The tone flags shared by the commands that describe and render a clip.
#pragma once

#include <CLI/CLI.hpp>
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

// rateFlag names the host-rate flag, for a command whose --rate means
// something else.
void AddToneOptions(CLI::App& app, ToneOptions& options, const std::string& rateFlag = "--rate");

// The stored settings to hand to the clip description: read from
// --settings FILE (exactly 32 bytes, else UsageError; - is standard input),
// with the words of any tone flags given changed over it; or built from the
// flags over the default record; or nullopt when neither is given (--rate
// alone is the host's rate, not a setting). UsageError when flags
// contradict each other (--mode tone with --ident, a 5.1 identification on
// fewer channels, a frequency not below half the rate) or set what an
// identification signal does not have (--amplitude-db, --frequency).
std::optional<sdk::SettingsBytes> StoredSettings(const ToneOptions& options);

// One audio track's tone flags written as KEY=VALUE,... with the flags'
// names without their dashes (mode, frequency, amplitude-db, level, ident,
// channels, settings), as "ident=blits" or "frequency=400,level=ebu"; the
// host rate is the command's. UsageError, naming the track, for a bad one.
ToneOptions ParseTrackSpec(const std::string& spec, std::optional<float> hostRate);

// Whether any flag that makes the settings is given (--rate alone is not).
bool AnyToneFlag(const ToneOptions& options);

// The identification signal's name as --ident takes it, or empty for a
// format code no signal has.
std::string IdentName(std::int32_t code);

// A CLI11 check that the value is a finite number (ranges let NaN through).
CLI::Validator FiniteNumber();

// A CLI11 check that the value is a sample rate a settings record may hold:
// a whole number of Hz within sdk/settings_limits.h's range.
CLI::Validator HostRateCheck();

// --rate, default 48000.
float HostSampleRate(const ToneOptions& options);

}  // namespace host
