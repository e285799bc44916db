#include "module/tone_options.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "host_error.h"
#include "module/settings_file.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/settings_limits.h"

namespace host {
namespace {

struct IdentFormat {
    std::int32_t code;
    bool surround;  // meant for six channels
};

const std::map<std::string, IdentFormat>& IdentFormats() {
    static const std::map<std::string, IdentFormat> formats = {
        {"ebu-stereo-1k", {sdk::settings::kIdentificationEbuStereo1k, false}},
        {"ebu-stereo-400", {sdk::settings::kIdentificationEbuStereo400, false}},
        {"ebu-5.1", {sdk::settings::kIdentificationEbuMultichannel, true}},
        {"blits", {sdk::settings::kIdentificationBlits, true}},
    };
    return formats;
}

// The steady tone's line-up levels: EBU R 68's -18 dBFS, SMPTE RP 155's -20.
const std::map<std::string, double>& Levels() {
    static const std::map<std::string, double> levels = {{"ebu", -18.0}, {"smpte", -20.0}};
    return levels;
}

}  // namespace

bool AnyToneFlag(const ToneOptions& options) {
    return !options.mode.empty() || options.frequency || options.amplitudeDb ||
           !options.level.empty() || !options.ident.empty() || options.channels;
}

std::string IdentName(std::int32_t code) {
    for (const auto& [name, format] : IdentFormats()) {
        if (format.code == code) {
            return name;
        }
    }
    return "";
}

ToneOptions ParseTrackSpec(const std::string& spec, std::optional<float> hostRate) {
    const std::string what = "--audio '" + spec + "'";
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start <= spec.size();) {
        const std::size_t comma = std::min(spec.find(',', start), spec.size());
        const std::string item = spec.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0 || item.substr(0, equals) == "rate") {
            throw UsageError(what +
                             ": expected KEY=VALUE,... with keys mode, frequency, amplitude-db, "
                             "level, ident, channels or settings (the rate is --rate's)");
        }
        arguments.push_back("--" + item.substr(0, equals));
        arguments.push_back(item.substr(equals + 1));
        start = comma + 1;
    }
    CLI::App app;
    ToneOptions options;
    AddToneOptions(app, options);
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        throw UsageError(what + ": " + error.what());
    }
    options.rate = hostRate;
    return options;
}

CLI::Validator FiniteNumber() {
    return CLI::Validator(
        [](std::string& text) {
            double value = 0.0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) {
                return std::string("not a finite number: ") + text;
            }
            return std::string();
        },
        "FINITE");
}

CLI::Validator HostRateCheck() {
    namespace limits = sdk::settings_limits;
    return CLI::Validator(
        [](std::string& text) {
            double value = 0.0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) ||
                value != std::trunc(value) || value < limits::kMinSampleRate ||
                value > limits::kMaxSampleRate) {
                return "a sample rate is a whole number of Hz from " +
                       std::to_string(static_cast<int>(limits::kMinSampleRate)) + " to " +
                       std::to_string(static_cast<int>(limits::kMaxSampleRate)) + ", not " + text;
            }
            return std::string();
        },
        "WHOLE HZ");
}

void AddToneOptions(CLI::App& app, ToneOptions& options, const std::string& rateFlag) {
    namespace limits = sdk::settings_limits;
    app.add_option("--settings", options.settingsFile,
                   "The clip's stored settings: a file of the 32 bytes a host keeps")
        ->check(CLI::ExistingFile);
    app.add_option("--mode", options.mode, "Steady tone or channel identification")
        ->check(CLI::IsMember({"tone", "ident"}));
    app.add_option("--frequency", options.frequency,
                   "Steady-tone frequency in Hz, from 1 to below half the sample rate")
        ->check(FiniteNumber() &
                CLI::Range(limits::kMinFrequency, limits::FrequencyLimit(limits::kMaxSampleRate)));
    app.add_option("--amplitude-db", options.amplitudeDb,
                   "Steady-tone amplitude in dB full scale, -300 to 0, as the dialog allows "
                   "(default -12.04)")
        ->check(FiniteNumber() & CLI::Range(limits::kMinAmplitudeDb, limits::kMaxAmplitudeDb));
    app.add_option("--level", options.level,
                   "Steady-tone line-up level: ebu (-18 dBFS, EBU R 68) or smpte (-20 dBFS, "
                   "SMPTE RP 155)")
        ->check(CLI::IsMember({"ebu", "smpte"}));
    app.add_option("--ident", options.ident,
                   "Identification signal (implies --mode ident; the 5.1 ones imply --channels 6)")
        ->check(CLI::IsMember({"ebu-stereo-1k", "ebu-stereo-400", "ebu-5.1", "blits"}));
    app.add_option("--channels", options.channels, "Channel count of the clip")
        ->check(CLI::IsMember({1, 2, 6}));
    app.add_option(rateFlag, options.rate,
                   "The host's sample rate in Hz, a whole number from 1 to 768000 (default 48000)")
        ->check(HostRateCheck());
}

std::optional<sdk::SettingsBytes> StoredSettings(const ToneOptions& options) {
    using namespace sdk::settings;
    const bool flags = AnyToneFlag(options);
    if (!options.settingsFile.empty()) {
        if (flags) {
            throw UsageError("give --settings or tone flags, not both");
        }
        return ReadSettingsBytes(options.settingsFile, options.settingsAsStored
                                                           ? SettingsWords::kAsStored
                                                           : SettingsWords::kChecked);
    }
    if (!flags) {
        return std::nullopt;
    }

    const auto ident = IdentFormats().find(options.ident);
    const bool identGiven = ident != IdentFormats().end();
    if (identGiven && options.mode == "tone") {
        throw UsageError("--ident " + options.ident +
                         " is an identification signal and --mode tone a steady tone: give one");
    }
    if (identGiven && ident->second.surround && options.channels &&
        *options.channels != kSurroundChannelCount) {
        throw UsageError("--ident " + options.ident +
                         " is a 5.1 signal; it needs six channels, "
                         "not --channels " +
                         std::to_string(*options.channels) + " (leave --channels out)");
    }
    if (identGiven && !ident->second.surround && options.channels &&
        *options.channels == kSurroundChannelCount) {
        throw UsageError("--ident " + options.ident +
                         " is a stereo signal; six channels play the 5.1 ones (ebu-5.1, blits)");
    }
    if (options.frequency &&
        *options.frequency >= sdk::settings_limits::FrequencyLimit(HostSampleRate(options))) {
        throw UsageError(
            "--frequency " + CLI::detail::to_string(*options.frequency) + " is not below " +
            CLI::detail::to_string(sdk::settings_limits::FrequencyLimit(HostSampleRate(options))) +
            " Hz, half the sample rate: there a tone is silence or folds back to a lower one");
    }
    const bool identification = options.mode == "ident" || (options.mode.empty() && identGiven);
    const std::int32_t channels = options.channels.value_or(
        identGiven && ident->second.surround ? kSurroundChannelCount : kDefaultChannelCount);
    if (!options.level.empty() && options.amplitudeDb) {
        throw UsageError("--level " + options.level + " is " +
                         CLI::detail::to_string(Levels().at(options.level)) +
                         " dBFS: give it or --amplitude-db, not both");
    }
    const std::optional<double> decibels =
        options.level.empty() ? options.amplitudeDb : Levels().at(options.level);
    const float amplitude =
        decibels ? static_cast<float>(std::pow(10.0, *decibels / 20.0)) : kDefaultAmplitude;

    sdk::SettingsBytes settings{};
    sdk::WriteInt32(settings.data(), kVersion, kRecordVersion);
    sdk::WriteFloat(settings.data(), kSampleRate, HostSampleRate(options));
    sdk::WriteInt32(settings.data(), kChannelLayoutKind, DeriveChannelLayoutKind(channels));
    sdk::WriteInt32(settings.data(), kChannelCount, channels);
    sdk::WriteInt32(settings.data(), kToneMode,
                    identification ? kToneModeIdentification : kToneModeSteady);
    sdk::WriteFloat(settings.data(), kFrequency, options.frequency.value_or(kDefaultFrequency));
    sdk::WriteFloat(settings.data(), kAmplitude, amplitude);
    // Without --ident, the signal the dialog selects first for the layout.
    sdk::WriteInt32(settings.data(), kIdentificationFormat,
                    identGiven ? ident->second.code
                               : sdk::settings_limits::FirstIdentificationFor(
                                     DeriveChannelLayoutKind(channels)));
    // The flags are checked above in their own words; what they make obeys
    // the same rules as a stored file.
    if (const std::string refused = RefusedSettings(settings); !refused.empty()) {
        throw UsageError("the tone flags make settings that are not played: " + refused);
    }
    return settings;
}

float HostSampleRate(const ToneOptions& options) {
    return options.rate.value_or(kDefaultHostSampleRate);
}

}  // namespace host
