/*
 * Turns parsed tone flags, and a settings file if one is named, into the 32-byte record. With no
 * tone flag, StoredSettings returns the file's record as read, or nothing. Otherwise
 * RecordToChange supplies the starting record, CheckToneFlags refuses contradictions,
 * WriteToneFlags overwrites the chosen words and RefusedSettings judges the result. The order
 * matters: whether the result is identification depends on the mode held before the flags are
 * written, and the frequency check needs the rate already in place.
 */
#include "module/tone_options.h"

#include <cmath>
#include <map>

#include "cli/units.h"
#include "host_error.h"
#include "hostkit/identification_signals.h"
#include "module/settings_file.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/settings_limits.h"

namespace host {
namespace {

bool IsSurround(const hostkit::IdentificationSignal& signal) {
    return signal.channelCount == sdk::settings::kSurroundChannelCount;
}

// The steady tone's line-up levels: EBU R 68's -18 dBFS, SMPTE RP 155's -20.
const std::map<std::string, double>& Levels() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::map<std::string, double> levels = {{"ebu", -18.0}, {"smpte", -20.0}};
    return levels;
}

}  // namespace

// An optional counts by being set, not by its value, so --amplitude-db 0 is a flag. The settings
// file and the rate are left out: neither alone makes StoredSettings change a record.
bool AnyToneFlag(const ToneOptions& options) {
    return !options.mode.empty() || options.frequency || options.amplitudeDb ||
           !options.level.empty() || !options.ident.empty() || options.channels;
}

// Goes from a record's format code back to the name --ident takes; a code not in the table gives
// an empty string.
std::string IdentName(std::int32_t code) {
    for (const auto& signal : hostkit::kIdentificationSignals) {
        if (signal.format == code) {
            return std::string(signal.name);
        }
    }
    return "";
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
        // The file's own rate stands unless one was given. A new rate also moves the frequency
        // limit that the later checks apply.
        if (options.rate) {
            sdk::WriteFloat(settings.data(), kSampleRate, *options.rate);
        }
        return settings;
    }
    sdk::WriteInt32(settings.data(), kVersion, kRecordVersion);
    sdk::WriteFloat(settings.data(), kSampleRate, HostSampleRate(options));
    // The layout is derived from the channel count, never chosen apart from it, because
    // RefusedSettings refuses a record where the two disagree.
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
    // Only an explicit --channels can conflict; when it is absent, WriteToneFlags sets six
    // channels for a 5.1 signal.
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
        // identification can also come from the file: a stored identification record with
        // --frequency 400 is refused here until --mode tone is added.
        if (given && identification) {
            throw UsageError(std::string(flag) +
                             " sets the steady tone; an identification signal has its own "
                             "fixed levels and frequencies (give --mode tone, or leave " +
                             flag + " out)");
        }
    }
    // Looks at the flag alone. A stereo signal put over a six-channel file passes this test and is
    // left to RefusedSettings, which sees the finished record.
    if (ident && !IsSurround(*ident) && options.channels &&
        *options.channels == kSurroundChannelCount) {
        throw UsageError("--ident " + options.ident +
                         " is a stereo signal; six channels play the 5.1 ones (ebu-5.1, blits)");
    }
    // The limit itself is refused: at 48000 Hz, 24000 fails and 23999 passes. A frequency held in
    // the file is not tested here; 20000 Hz under a new rate of 32000 is caught by
    // RefusedSettings.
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
    // Without --mode or --ident the record keeps the mode it holds, so --channels alone does not
    // turn an identification record into a steady tone.
    if (!options.mode.empty() || ident) {
        sdk::WriteInt32(settings.data(), kToneMode,
                        identification ? kToneModeIdentification : kToneModeSteady);
    }
    if (ident) {
        sdk::WriteInt32(settings.data(), kIdentificationFormat, ident->format);
    }
    // An explicit count wins, then a 5.1 signal implies six; otherwise there is no value and the
    // record keeps its count and layout.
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
    // A level would hide amplitudeDb here, but CheckToneFlags has already refused the two
    // together.
    const std::optional<double> decibels =
        options.level.empty() ? options.amplitudeDb : Levels().at(options.level);
    if (decibels) {
        // The inverse of the dialog's 20 log10: -20 dB gives 10^-1 = 0.1, and 0 dB gives 1.
        sdk::WriteFloat(settings.data(), kAmplitude,
                        static_cast<float>(std::pow(10.0, *decibels / 20.0)));
    }
    // Without --ident, identification plays the signal the dialog selects
    // first for the layout when the one held is not the layout's.
    const std::int32_t layout = sdk::ReadInt32(settings.data(), kChannelLayoutKind);
    // The layout is read back after --channels was written, so the test sees the final one. With
    // --mode ident --channels 6 over a record holding format 0, a stereo signal, the format moves
    // to the first 5.1 one; a format the layout already plays is kept.
    if (identification && !ident &&
        !sdk::settings_limits::LayoutPlaysIdentification(
            layout, sdk::ReadInt32(settings.data(), kIdentificationFormat))) {
        sdk::WriteInt32(settings.data(), kIdentificationFormat,
                        sdk::settings_limits::FirstIdentificationFor(layout));
    }
}

}  // namespace

// An empty result means that neither a settings file nor a tone flag was given, so the caller must
// handle having no record.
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
    // Refused before identification is worked out, since there --mode tone would win and the named
    // signal would be written but not played.
    if (ident && options.mode == "tone") {
        throw UsageError("--ident " + options.ident +
                         " is an identification signal and --mode tone a steady tone: give one");
    }
    // An explicit --mode decides; without it --ident means identification, and without either the
    // mode held in the record does.
    const bool identification =
        options.mode == "ident" || (options.mode.empty() && ident) ||
        (options.mode.empty() &&
         sdk::ReadInt32(settings.data(), kToneMode) == kToneModeIdentification);
    CheckToneFlags(options, ident, identification, sdk::ReadFloat(settings.data(), kSampleRate));
    WriteToneFlags(options, ident, identification, settings);
    // The flags are checked above in their own words; what they make obeys
    // the same rules as a stored file.
    if (const std::string refused = RefusedSettings(settings); !refused.empty()) {
        // Also catches a bad word that came from a file read as stored and that no flag replaced:
        // asking for stored words skips the first check, not this one.
        throw UsageError("the tone flags make settings that are not played: " + refused);
    }
    return settings;
}

// Falls back to the default only when no rate was given; it does not look at the rate inside a
// settings file.
float HostSampleRate(const ToneOptions& options) {
    return options.rate.value_or(kDefaultHostSampleRate);
}

}  // namespace host
