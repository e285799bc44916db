/*
 * Defines the tone flags in one place and reads them from a command line or from a compact
 * KEY=VALUE track spec. AddToneOptions binds the flags to the fields of a ToneOptions, which
 * parsing then fills; ParseTrackSpec rewrites its spec as flags and parses them with a private app
 * set up by the same function, so both forms get the same checks. These checks see one value at a
 * time; flags that contradict each other are found later, by StoredSettings.
 */
#include "module/tone_flags.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/parse_failure.h"
#include "host_error.h"
#include "hostkit/identification_signals.h"
#include "sdk/settings_limits.h"

namespace host {
namespace {

// Builds the names from the signal table, so the help text and the check of --ident both follow
// it.
std::vector<std::string> SignalNames() {
    std::vector<std::string> names;
    for (const auto& signal : hostkit::kIdentificationSignals) {
        names.emplace_back(signal.name);
    }
    return names;
}

}  // namespace

ToneOptions ParseTrackSpec(const std::string& spec, std::optional<float> hostRate) {
    const std::string what = "--audio '" + spec + "'";
    std::vector<std::string> arguments;
    // Using <= gives an empty spec or a trailing comma one last, empty item, which the test below
    // refuses: "ident=blits," ends with start at 12, its size. After the final item start is size
    // + 1 and the loop stops.
    for (std::size_t start = 0; start <= spec.size();) {
        const std::size_t comma = std::min(spec.find(',', start), spec.size());
        const std::string item = spec.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        // Only the first '=' separates, so a value may contain more of them, but never a comma.
        // The key rate is stopped here because AddToneOptions registers --rate and would accept
        // it.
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
    // CLI11 takes a vector of arguments last first, popping from the back; unreversed, values
    // would come before their flags.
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
            // "nan" and "inf" convert successfully, so isfinite has to refuse them. CLI11 reads an
            // empty string as a pass and any other as the error.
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
                // The casts print the limits as 1 and 768000; to_string of a floating-point value
                // would add six decimals.
                return "a sample rate is a whole number of Hz from " +
                       std::to_string(static_cast<int>(limits::kMinSampleRate)) + " to " +
                       std::to_string(static_cast<int>(limits::kMaxSampleRate)) + ", not " + text;
            }
            return std::string();
        },
        "");
}

// CLI11 keeps references to the fields, so options must outlive the parsing of app.
void AddToneOptions(CLI::App& app, ToneOptions& options, const std::string& rateFlag) {
    namespace limits = sdk::settings_limits;
    app.add_option("--settings", options.settingsFile,
                   "The clip's stored settings: a file of the 32 bytes a host keeps")
        ->option_text("FILE")
        ->check(cli::ExistingInput());
    app.add_option("--mode", options.mode, "tone: a steady tone; ident: channel identification")
        ->option_text("tone|ident")
        ->check(cli::OneOf({"tone", "ident"}));
    // The host rate may not be known yet, so the check allows up to half the highest rate, 384000
    // Hz; CheckToneFlags compares with the real one.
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
    // These words are the keys of Levels() in tone_options.cpp, whose at() throws for any other,
    // so both lists must change together.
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

}  // namespace host
