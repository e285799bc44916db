/*
 * Turns a 32-byte settings record into refusal messages, text or JSON, and reads one from a file
 * or standard input. ReadSettingsBytes insists on the exact length, then, unless asked for the
 * words as stored, hands the bytes to CheckSettings, which throws whatever RefusedSettings says.
 * DescribeSettings and SettingsJson check nothing, so the helpers they share have to give an
 * answer for any word value. The only shared state is the constant tables.
 */
#include "module/settings_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/json_output.h"
#include "cli/messages.h"
#include "host_error.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/settings_limits.h"

namespace host {
namespace {

// The words, in record order, with what each value means to the dialog.
struct Word {
    const char* name;      // in text, as the record's fields are named
    const char* jsonName;  // in JSON, snake_case as every key
    std::size_t offset;
    // Picks ReadFloat or ReadInt32 for the word at offset; the wrong choice would show the word's
    // bits as a number of the other type.
    bool isFloat;
};

// Both DescribeSettings and SettingsJson walk this table, so a row added here appears in both. Row
// order sets the order of the text lines; nlohmann::json sorts its keys by itself.
constexpr Word kWords[] = {
    {"version", "version", sdk::settings::kVersion, false},
    {"sampleRate", "sample_rate", sdk::settings::kSampleRate, true},
    {"channelLayoutKind", "channel_layout_kind", sdk::settings::kChannelLayoutKind, false},
    {"channelCount", "channel_count", sdk::settings::kChannelCount, false},
    {"toneMode", "tone_mode", sdk::settings::kToneMode, false},
    {"frequency", "frequency", sdk::settings::kFrequency, true},
    {"amplitude", "amplitude", sdk::settings::kAmplitude, true},
    {"identificationFormat", "identification_format", sdk::settings::kIdentificationFormat, false},
};

// Indexed by the identification format.
constexpr const char* kFormatNames[sdk::settings::kIdentificationFormatCount] = {
    "EBU Stereo (1000 Hz)", "EBU Stereo (400 Hz)", "EBU Multichannel (5.1)", "BLITS (5.1)"};

// A kind outside the three gets a name instead of an error, because a record read as stored can
// hold any number here.
std::string LayoutName(std::int32_t kind) {
    switch (kind) {
        case sdk::settings::kChannelLayoutMono:
            return "mono or other";
        case sdk::settings::kChannelLayoutStereo:
            return "stereo";
        case sdk::settings::kChannelLayoutSurround:
            return "5.1";
        default:
            return "unknown";
    }
}

// Any mode but identification renders the steady tone.
std::string ModeName(std::int32_t mode) {
    // Identification is tested first; of the remaining modes, one that is not kToneModeSteady
    // keeps its number in the text, so an odd record can be told from a plain steady tone.
    if (mode == sdk::settings::kToneModeIdentification) {
        return "channel identification";
    }
    return mode == sdk::settings::kToneModeSteady
               ? "steady tone"
               : "steady tone (mode " + std::to_string(mode) + ")";
}

// The range test has to come before the lookup, since the format comes straight from the record:
// -1 gives "unknown (-1)" instead of reading outside kFormatNames.
std::string FormatName(std::int32_t format) {
    return format >= 0 && format < sdk::settings::kIdentificationFormatCount
               ? kFormatNames[format]
               : "unknown (" + std::to_string(format) + ")";
}

// As the dialog shows it: 20 log10 of the amplitude, -300 dB at most quiet.
double AmplitudeDb(float amplitude) {
    // The floor keeps zero and negative amplitudes out of the logarithm: 0 becomes 1e-15, and 20 *
    // -15 is -300 dB. With amplitude as the first argument of std::max, a NaN fails the comparison
    // and comes through as NaN.
    return 20.0 * std::log10(static_cast<double>(std::max(amplitude, 1e-15f)));
}

// Nine significant digits tell any two floats apart, and the default format drops trailing zeros:
// 48000 stays "48000", while the float nearest 0.1 reads 0.100000001.
std::string Number(double value) {
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

// A level to the hundredth of a dB, as meters show it: -12.04, -20.00.
std::string Decibels(double db) {
    // Levels made by AmplitudeDb run from -300.00 to about 770.64, the largest finite float, so 32
    // characters are ample; snprintf would cut a longer text, not overrun.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// A float word as the messages show it, in the fewest digits that read back
// as it: 44100.5, 1e+30, inf, nan.
std::string Shortest(float value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    // to_chars writes no terminating zero, so the string is built from the range up to result.ptr.
    return {text.data(), result.ptr};
}

std::string LayoutWords(std::int32_t kind) {
    return std::to_string(kind) + " (" + LayoutName(kind) + ")";
}

}  // namespace

// FirstRefusedWord makes the decision and this function only words it, so a changed limit needs a
// look at the fixed texts here, such as "1, 2 or 6". An empty result means the record is accepted.
std::string RefusedSettings(const SettingsBytes& bytes) {
    using namespace sdk::settings;
    namespace limits = sdk::settings_limits;
    const void* record = bytes.data();
    const float rate = sdk::ReadFloat(record, kSampleRate);
    const std::int32_t channels = sdk::ReadInt32(record, kChannelCount);
    const std::int32_t layout = sdk::ReadInt32(record, kChannelLayoutKind);
    const std::int32_t format = sdk::ReadInt32(record, kIdentificationFormat);
    switch (limits::FirstRefusedWord(record)) {
        case limits::RefusedWord::kNone:
            return {};
        case limits::RefusedWord::kVersion:
            return "version is " + std::to_string(sdk::ReadInt32(record, kVersion)) +
                   "; it must be " + std::to_string(kRecordVersion);
        case limits::RefusedWord::kSampleRate:
            return "sampleRate is " + Shortest(rate) + "; it must be a whole number of Hz from " +
                   Number(limits::kMinSampleRate) + " to " + Number(limits::kMaxSampleRate);
        case limits::RefusedWord::kChannelCount:
            return "channelCount is " + std::to_string(channels) + "; it must be 1, 2 or 6";
        case limits::RefusedWord::kChannelLayoutKind:
            return "channelLayoutKind is " + std::to_string(layout) + " with channelCount " +
                   std::to_string(channels) + "; " + std::to_string(channels) +
                   " channels are layout " + LayoutWords(DeriveChannelLayoutKind(channels));
        case limits::RefusedWord::kToneMode:
            return "toneMode is " + std::to_string(sdk::ReadInt32(record, kToneMode)) +
                   "; it must be " + std::to_string(kToneModeSteady) + " (steady tone) or " +
                   std::to_string(kToneModeIdentification) + " (channel identification)";
        case limits::RefusedWord::kFrequency:
            // The upper bound moves with the record's own rate and is itself excluded: at 48000 Hz
            // the message says "to below 24000 Hz".
            return "frequency is " + Shortest(sdk::ReadFloat(record, kFrequency)) + " Hz; at " +
                   Shortest(rate) + " Hz it must be from " + Number(limits::kMinFrequency) +
                   " Hz to below " + Number(limits::FrequencyLimit(rate)) + " Hz (half the rate)";
        case limits::RefusedWord::kAmplitude:
            return "amplitude is " + Shortest(sdk::ReadFloat(record, kAmplitude)) +
                   "; it must be from " + Number(limits::kMinAmplitude) + " (silence) to " +
                   Number(limits::kMaxAmplitude) + " (0 dB full scale)";
        case limits::RefusedWord::kIdentificationFormat:
            return "identificationFormat is " + std::to_string(format) + "; it must be 0 to " +
                   std::to_string(kIdentificationFormatCount - 1);
        case limits::RefusedWord::kIdentificationForLayout:
            // Here format and layout clash as a pair, so the message gives both and then the two
            // formats that the layout does play.
            return "identificationFormat is " + std::to_string(format) + " (" + FormatName(format) +
                   ") on layout " + LayoutWords(layout) + ", which plays " +
                   (layout == kChannelLayoutSurround ? "only the 5.1 signals (2 and 3)"
                                                     : "only the stereo signals (0 and 1)");
    }
    // Reached only by a value that has no case above. Callers take empty text as acceptance, so a
    // new RefusedWord needs its own case.
    return {};
}

// The path serves only as a label in the message and is never opened, which lets ReadSettingsBytes
// pass "standard input".
void CheckSettings(const SettingsBytes& bytes, const std::filesystem::path& path) {
    const std::string refused = RefusedSettings(bytes);
    if (!refused.empty()) {
        throw UsageError("settings file " + cli::Quoted(path) + ": " + refused +
                         "; it is damaged or was written by something else. 'testora-host "
                         "settings new FILE' makes a good one");
    }
}

SettingsBytes ReadSettingsBytes(const std::filesystem::path& path, SettingsWords words) {
    if (path == "-") {
        // Standard input: read to its end, so a longer stream shows.
        std::array<char, 33> buffer{};
        // fread keeps collecting until the buffer is full or the stream ends, so a pipe that
        // delivers the record in pieces still counts as one. The 33rd byte exists only to reveal a
        // longer stream.
        std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stdin);
        char rest[256];
        // Runs only when all 33 bytes arrived. The rest is read and dropped, so the program at the
        // other end of the pipe can finish writing; count stays 33 and is reported as "more than
        // 32".
        while (count == buffer.size() && std::fread(rest, 1, sizeof rest, stdin) > 0) {
        }
        SettingsBytes bytes{};
        if (count != bytes.size()) {
            throw UsageError(
                "the settings on standard input are " +
                (count > bytes.size() ? std::string("more than 32") : std::to_string(count)) +
                " bytes; a settings record is exactly 32");
        }
        std::copy_n(buffer.begin(), bytes.size(), bytes.begin());
        if (words == SettingsWords::kChecked) {
            CheckSettings(bytes, "standard input");
        }
        return bytes;
    }
    std::error_code error;
    // Tested before opening because on Linux a directory can open as a stream and then yield no
    // bytes, which would be reported as a wrong length. The error_code overload answers false for
    // a missing path, leaving the open below to give the reason.
    if (std::filesystem::is_directory(path, error)) {
        throw UsageError("cannot read settings file " + cli::Quoted(path) + ": it is a directory");
    }
    // Cleared so that a value left by an earlier call is not reported as the cause. The C++
    // standard does not promise that a failed open sets errno, hence the fallback text.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        throw UsageError("cannot read settings file " + cli::Quoted(path) + ": " +
                         (reason != 0 ? std::strerror(reason) : "cannot be opened"));
    }
    // One byte more than a settings file holds shows a longer file without
    // reading all of it.
    std::array<char, 33> buffer{};
    // Asking for 33 bytes makes a correct 32-byte file end early and set the stream's fail state,
    // so gcount, not the state, tells how much was read.
    in.read(buffer.data(), buffer.size());
    const auto count = static_cast<std::size_t>(in.gcount());
    SettingsBytes bytes{};
    if (count != bytes.size()) {
        throw UsageError(
            "settings file " + cli::Quoted(path) + " holds " +
            (count > bytes.size() ? std::string("more than 32") : std::to_string(count)) +
            " bytes; a settings file holds exactly 32");
    }
    std::copy_n(buffer.begin(), bytes.size(), bytes.begin());
    if (words == SettingsWords::kChecked) {
        CheckSettings(bytes, path);
    }
    return bytes;
}

std::string DescribeSettings(const SettingsBytes& bytes) {
    using namespace sdk::settings;
    const void* record = bytes.data();
    std::ostringstream out;
    for (const Word& word : kWords) {
        // Pads the name to 22 columns; the longest, identificationFormat, has 20 letters. The
        // subtraction is unsigned, so a name over 22 letters would wrap to a huge count and make
        // the string constructor throw.
        out << word.name << std::string(22 - std::string(word.name).size(), ' ')
            << (word.isFloat ? Number(sdk::ReadFloat(record, word.offset))
                             : std::to_string(sdk::ReadInt32(record, word.offset)))
            << '\n';
    }
    out << "\nin the dialog:\n"
        << "  layout     " << LayoutName(sdk::ReadInt32(record, kChannelLayoutKind)) << '\n'
        << "  mode       " << ModeName(sdk::ReadInt32(record, kToneMode)) << '\n'
        << "  frequency  " << Number(sdk::ReadFloat(record, kFrequency)) << " Hz\n"
        << "  amplitude  " << Decibels(AmplitudeDb(sdk::ReadFloat(record, kAmplitude))) << " dB\n"
        << "  format     " << FormatName(sdk::ReadInt32(record, kIdentificationFormat)) << '\n';
    return out.str();
}

nlohmann::json SettingsJson(const SettingsBytes& bytes) {
    using namespace sdk::settings;
    const void* record = bytes.data();
    nlohmann::json words = nlohmann::json::object();
    // Integers go in as they are and floats go through cli::Rounded, so the widened double does
    // not show digits the float never held.
    for (const Word& word : kWords) {
        if (word.isFloat) {
            // A float's seven digits; NaN shows as null.
            words[word.jsonName] = cli::Rounded(sdk::ReadFloat(record, word.offset));
        } else {
            words[word.jsonName] = sdk::ReadInt32(record, word.offset);
        }
    }
    // nlohmann::json makes an object of a braced list only if each element is a pair starting with
    // a string; any other element would turn the whole list into an array.
    return {
        {"words", words},
        {"dialog",
         {{"layout", LayoutName(sdk::ReadInt32(record, kChannelLayoutKind))},
          {"mode", ModeName(sdk::ReadInt32(record, kToneMode))},
          {"frequency_hz", cli::Rounded(sdk::ReadFloat(record, kFrequency))},
          // The float amplitude's precision, in dB.
          {"amplitude_db", cli::Rounded(AmplitudeDb(sdk::ReadFloat(record, kAmplitude)), 6)},
          {"format", FormatName(sdk::ReadInt32(record, kIdentificationFormat))}}},
    };
}

}  // namespace host
