/*
 * Loads a settings record of exactly 32 bytes and presents it as text or as JSON.
 * ReadSettingsBytes does the size check, so both presentations take a fixed-size array and read
 * its fields by offset without checking again. Each shows the raw words listed in kWords, then the
 * values in the dialog's terms, using the same naming and decibel helpers so that the two agree.
 */
#include "settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host_error.h"
#include "sdk/record_access.h"
#include "sdk/records.h"

namespace host {
namespace {

// The words, in record order, with what each value means to the dialog.
struct Word {
    // The offset counts bytes from the start of the record; isFloat chooses between ReadFloat and
    // ReadInt32 for the word there.
    const char* name;
    std::size_t offset;
    bool isFloat;
};

constexpr Word kWords[] = {
    {"version", sdk::settings::kVersion, false},
    {"sampleRate", sdk::settings::kSampleRate, true},
    {"channelLayoutKind", sdk::settings::kChannelLayoutKind, false},
    {"channelCount", sdk::settings::kChannelCount, false},
    {"toneMode", sdk::settings::kToneMode, false},
    {"frequency", sdk::settings::kFrequency, true},
    {"amplitude", sdk::settings::kAmplitude, true},
    {"identificationFormat", sdk::settings::kIdentificationFormat, false},
};

// Indexed by the identification format.
constexpr const char* kFormatNames[sdk::settings::kIdentificationFormatCount] = {
    "EBU Stereo (1000 Hz)", "EBU Stereo (400 Hz)", "EBU Multichannel (5.1)", "BLITS (5.1)"};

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
    if (mode == sdk::settings::kToneModeIdentification) {
        return "channel identification";
    }
    return mode == sdk::settings::kToneModeSteady
               ? "steady tone"
               : "steady tone (mode " + std::to_string(mode) + ")";
}

std::string FormatName(std::int32_t format) {
    // The range is checked before the table is indexed, as the number comes straight from the
    // file: -1 reads "unknown (-1)".
    return format >= 0 && format < sdk::settings::kIdentificationFormatCount
               ? kFormatNames[format]
               : "unknown (" + std::to_string(format) + ")";
}

// As the dialog shows it: 20 log10 of the amplitude, -300 dB at most quiet.
double AmplitudeDb(float amplitude) {
    // The floor keeps zero and negative amplitudes out of the logarithm. An amplitude of 0.125
    // gives about -18.06 dB; NaN passes through max and stays NaN.
    return 20.0 * std::log10(static_cast<double>(std::max(amplitude, 1e-15f)));
}

std::string Number(double value) {
    std::ostringstream out;
    // Nine significant digits tell any two floats apart, so 0.1 shows as 0.100000001.
    out.precision(9);
    out << value;
    return out.str();
}

}  // namespace

SettingsBytes ReadSettingsBytes(const std::filesystem::path& path) {
    std::error_code error;
    // On Linux a directory can open as a stream and then fail to read, which would be reported as
    // a file of 0 bytes. With the error code, a missing path does not throw here but goes on to
    // the open below, which gives the reason.
    if (std::filesystem::is_directory(path, error)) {
        throw UsageError("cannot read settings file '" + path.string() + "': it is a directory");
    }
    // Cleared because a stream need not set errno when it fails; an older value would be reported
    // as the cause.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Saved at once, since building the message may change errno.
        const int reason = errno;
        throw UsageError("cannot read settings file '" + path.string() +
                         "': " + (reason != 0 ? std::strerror(reason) : "cannot be opened"));
    }
    // One byte more than a settings file holds shows a longer file without
    // reading all of it.
    std::array<char, 33> buffer{};
    in.read(buffer.data(), buffer.size());
    // A file under 33 bytes ends the read early and sets the stream's fail state, which is
    // expected here; gcount still tells how many bytes arrived. 20 bytes are reported as 20, 33 as
    // "more than 32".
    const auto count = static_cast<std::size_t>(in.gcount());
    SettingsBytes bytes{};
    if (count != bytes.size()) {
        throw UsageError(
            "settings file '" + path.string() + "' holds " +
            (count > bytes.size() ? std::string("more than 32") : std::to_string(count)) +
            " bytes; a settings file holds exactly 32");
    }
    std::copy_n(buffer.begin(), bytes.size(), bytes.begin());
    return bytes;
}

std::string DescribeSettings(const SettingsBytes& bytes) {
    using namespace sdk::settings;
    const void* record = bytes.data();
    std::ostringstream out;
    for (const Word& word : kWords) {
        // Pads names to a column of 22. A name in kWords must not be longer, or the unsigned
        // subtraction wraps; the longest, identificationFormat, has 20 characters.
        out << word.name << std::string(22 - std::string(word.name).size(), ' ')
            << (word.isFloat ? Number(sdk::ReadFloat(record, word.offset))
                             : std::to_string(sdk::ReadInt32(record, word.offset)))
            << '\n';
    }
    out << "\nin the dialog:\n"
        << "  layout     " << LayoutName(sdk::ReadInt32(record, kChannelLayoutKind)) << '\n'
        << "  mode       " << ModeName(sdk::ReadInt32(record, kToneMode)) << '\n'
        << "  frequency  " << Number(sdk::ReadFloat(record, kFrequency)) << " Hz\n"
        << "  amplitude  " << Number(AmplitudeDb(sdk::ReadFloat(record, kAmplitude))) << " dB\n"
        << "  format     " << FormatName(sdk::ReadInt32(record, kIdentificationFormat)) << '\n';
    return out.str();
}

nlohmann::json SettingsJson(const SettingsBytes& bytes) {
    using namespace sdk::settings;
    const void* record = bytes.data();
    // The default json object sorts its keys, so the words come out alphabetically, not in record
    // order as in the text.
    nlohmann::json words = nlohmann::json::object();
    for (const Word& word : kWords) {
        // Floats widen to json's double, so 0.1 appears here as 0.10000000149011612.
        if (word.isFloat) {
            words[word.name] = sdk::ReadFloat(record, word.offset);  // NaN shows as null
        } else {
            words[word.name] = sdk::ReadInt32(record, word.offset);
        }
    }
    // Nested lists become objects only while every element is a pair starting with a string; an
    // entry of another shape would turn its list into an array.
    return {
        {"words", words},
        {"dialog",
         {{"layout", LayoutName(sdk::ReadInt32(record, kChannelLayoutKind))},
          {"mode", ModeName(sdk::ReadInt32(record, kToneMode))},
          {"frequencyHz", sdk::ReadFloat(record, kFrequency)},
          {"amplitudeDb", AmplitudeDb(sdk::ReadFloat(record, kAmplitude))},
          {"format", FormatName(sdk::ReadInt32(record, kIdentificationFormat))}}},
    };
}

}  // namespace host
