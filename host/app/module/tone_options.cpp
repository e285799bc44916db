#include "module/tone_options.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "cli/flags.h"
#include "host_error.h"
#include "hostkit/identification_signals.h"
#include "module/settings_file.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/settings_limits.h"

namespace host {
namespace {

std::vector<std::string> SignalNames() {
    std::vector<std::string> names;
    for (const auto& signal : hostkit::kIdentificationSignals) {
        names.emplace_back(signal.name);
    }
    return names;
}

bool IsSurround(const hostkit::IdentificationSignal& signal) {
    return signal.channelCount == sdk::settings::kSurroundChannelCount;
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
    for (const auto& signal : hostkit::kIdentificationSignals) {
        if (signal.format == code) {
            return std::string(signal.name);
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
        throw UsageError(what + ": " + cli::ParseFailureMessage(app, error));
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
        "");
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
        "");
}

void AddToneOptions(CLI::App& app, ToneOptions& options, const std::string& rateFlag) {
    namespace limits = sdk::settings_limits;
    app.add_option("--settings", options.settingsFile,
                   "The clip's stored settings: a file of the 32 bytes a host keeps")
        ->option_text("FILE")
        ->check(cli::ExistingInput());
    app.add_option("--mode", options.mode, "tone: a steady tone; ident: channel identification")
        ->option_text("tone|ident")
        ->check(cli::OneOf({"tone", "ident"}));
    app.add_option("--frequency", options.frequency,
                   "Steady-tone frequency in Hz, from 1 to below half the sample rate (default "
                   "1000)")
        ->option_text("HZ")
        ->check(cli::Number("a frequency in Hz", limits::kMinFrequency,
                            limits::FrequencyLimit(limits::kMaxSampleRate)));
    app.add_option("--amplitude-db", options.amplitudeDb,
                   "Steady-tone amplitude in dB full scale, -300 to 0, as the dialog allows "
                   "(default -12.04)")
        ->option_text("DB")
        ->check(cli::Number("an amplitude in dB full scale", limits::kMinAmplitudeDb,
                            limits::kMaxAmplitudeDb));
    app.add_option("--level", options.level,
                   "Steady-tone line-up level: ebu (-18 dBFS, EBU R 68) or smpte (-20 dBFS, "
                   "SMPTE RP 155)")
        ->option_text("ebu|smpte")
        ->check(cli::OneOf({"ebu", "smpte"}));
    app.add_option("--ident", options.ident,
                   "Identification signal (implies --mode ident; the 5.1 ones imply --channels 6)")
        ->option_text(CLI::detail::join(SignalNames(), "|"))
        ->check(cli::OneOf(SignalNames()));
    app.add_option("--channels", options.channels, "Channel count of the clip: 1, 2 or 6")
        ->option_text("1|2|6")
        ->check(cli::OneOf({"1", "2", "6"}));
    app.add_option(rateFlag, options.rate,
                   "The host's sample rate in Hz, a whole number from 1 to 768000 (default 48000)")
        ->option_text("HZ")
        ->check(HostRateCheck());
}

namespace {

using Ident = std::optional<hostkit::IdentificationSignal>;

// The record the tone flags change: the file's (at the host's rate, when
// one is given), or the default record at the host's rate.
sdk::SettingsBytes RecordToChange(const ToneOptions& options,
                                  const std::optional<sdk::SettingsBytes>& file) {
    using namespace sdk::settings;
    sdk::SettingsBytes settings{};
    if (file) {
        settings = *file;
        if (options.rate) {
            sdk::WriteFloat(settings.data(), kSampleRate, *options.rate);
        }
        return settings;
    }
    sdk::WriteInt32(settings.data(), kVersion, kRecordVersion);
    sdk::WriteFloat(settings.data(), kSampleRate, HostSampleRate(options));
    sdk::WriteInt32(settings.data(), kChannelLayoutKind,
                    DeriveChannelLayoutKind(kDefaultChannelCount));
    sdk::WriteInt32(settings.data(), kChannelCount, kDefaultChannelCount);
    sdk::WriteInt32(settings.data(), kToneMode, kToneModeSteady);
    sdk::WriteFloat(settings.data(), kFrequency, kDefaultFrequency);
    sdk::WriteFloat(settings.data(), kAmplitude, kDefaultAmplitude);
    sdk::WriteInt32(settings.data(), kIdentificationFormat, kDefaultIdentificationFormat);
    return settings;
}

// UsageError, in the flags' own words, for flags that contradict each other
// or the record's rate. identification: what the flags make.
void CheckToneFlags(const ToneOptions& options, const Ident& ident, bool identification,
                    float rate) {
    using namespace sdk::settings;
    if (ident && IsSurround(*ident) && options.channels &&
        *options.channels != kSurroundChannelCount) {
        throw UsageError("--ident " + options.ident +
                         " is a 5.1 signal; it needs six channels, "
                         "not --channels " +
                         std::to_string(*options.channels) + " (leave --channels out)");
    }
    // The identification signals have their own levels and frequencies:
    // a steady tone's would be silently ignored.
    for (const auto& [given, flag] : {std::pair{options.amplitudeDb.has_value(), "--amplitude-db"},
                                      std::pair{!options.level.empty(), "--level"},
                                      std::pair{options.frequency.has_value(), "--frequency"}}) {
        if (given && identification) {
            throw UsageError(std::string(flag) +
                             " sets the steady tone; an identification signal has its own "
                             "fixed levels and frequencies (give --mode tone, or leave " +
                             flag + " out)");
        }
    }
    if (ident && !IsSurround(*ident) && options.channels &&
        *options.channels == kSurroundChannelCount) {
        throw UsageError("--ident " + options.ident +
                         " is a stereo signal; six channels play the 5.1 ones (ebu-5.1, blits)");
    }
    if (options.frequency && *options.frequency >= sdk::settings_limits::FrequencyLimit(rate)) {
        throw UsageError("--frequency " + cli::NumberText(*options.frequency) + " is not below " +
                         cli::NumberText(sdk::settings_limits::FrequencyLimit(rate)) +
                         " Hz, half the sample rate: there a tone is silence or folds back to a "
                         "lower one");
    }
    if (!options.level.empty() && options.amplitudeDb) {
        throw UsageError("--level " + options.level + " is " +
                         cli::NumberText(Levels().at(options.level)) +
                         " dBFS: give it or --amplitude-db, not both");
    }
}

// The flags' words written over the record's.
void WriteToneFlags(const ToneOptions& options, const Ident& ident, bool identification,
                    sdk::SettingsBytes& settings) {
    using namespace sdk::settings;
    if (!options.mode.empty() || ident) {
        sdk::WriteInt32(settings.data(), kToneMode,
                        identification ? kToneModeIdentification : kToneModeSteady);
    }
    if (ident) {
        sdk::WriteInt32(settings.data(), kIdentificationFormat, ident->format);
    }
    const std::optional<std::int32_t> channels =
        options.channels              ? std::optional<std::int32_t>(*options.channels)
        : ident && IsSurround(*ident) ? std::optional<std::int32_t>(kSurroundChannelCount)
                                      : std::nullopt;
    if (channels) {
        sdk::WriteInt32(settings.data(), kChannelLayoutKind, DeriveChannelLayoutKind(*channels));
        sdk::WriteInt32(settings.data(), kChannelCount, *channels);
    }
    if (options.frequency) {
        sdk::WriteFloat(settings.data(), kFrequency, *options.frequency);
    }
    const std::optional<double> decibels =
        options.level.empty() ? options.amplitudeDb : Levels().at(options.level);
    if (decibels) {
        sdk::WriteFloat(settings.data(), kAmplitude,
                        static_cast<float>(std::pow(10.0, *decibels / 20.0)));
    }
    // Without --ident, identification plays the signal the dialog selects
    // first for the layout when the one held is not the layout's.
    const std::int32_t layout = sdk::ReadInt32(settings.data(), kChannelLayoutKind);
    if (identification && !ident &&
        !sdk::settings_limits::LayoutPlaysIdentification(
            layout, sdk::ReadInt32(settings.data(), kIdentificationFormat))) {
        sdk::WriteInt32(settings.data(), kIdentificationFormat,
                        sdk::settings_limits::FirstIdentificationFor(layout));
    }
}

}  // namespace

std::optional<sdk::SettingsBytes> StoredSettings(const ToneOptions& options) {
    using namespace sdk::settings;
    const bool flags = AnyToneFlag(options);
    std::optional<sdk::SettingsBytes> file;
    if (!options.settingsFile.empty()) {
        file = ReadSettingsBytes(options.settingsFile, options.settingsAsStored
                                                           ? SettingsWords::kAsStored
                                                           : SettingsWords::kChecked);
    }
    if (!flags) {
        return file;
    }

    // The flags given change their words over the file's, or over the
    // default record at the host's rate; later flags win, as on ffmpeg's
    // command line.
    sdk::SettingsBytes settings = RecordToChange(options, file);
    const Ident ident = hostkit::SignalNamed(options.ident);
    if (ident && options.mode == "tone") {
        throw UsageError("--ident " + options.ident +
                         " is an identification signal and --mode tone a steady tone: give one");
    }
    const bool identification =
        options.mode == "ident" || (options.mode.empty() && ident) ||
        (options.mode.empty() &&
         sdk::ReadInt32(settings.data(), kToneMode) == kToneModeIdentification);
    CheckToneFlags(options, ident, identification, sdk::ReadFloat(settings.data(), kSampleRate));
    WriteToneFlags(options, ident, identification, settings);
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
