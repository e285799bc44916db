// testora-host describe: the clip as the module describes it, and its settings.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "command.h"
#include "described_clip.h"
#include "frame_options.h"
#include "module_session.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "tone_options.h"

namespace host {
namespace {

struct DescribeOptions {
    ToneOptions tone;
    bool json = false;
};

// The kind comes straight from the settings record, so a value outside 1 to 3 still gets a
// printable name.
const char* LayoutName(std::int32_t kind) {
    switch (kind) {
        case 1:
            return "mono or other";
        case 2:
            return "stereo";
        case 3:
            return "5.1";
        default:
            return "unknown";
    }
}

// Only 1 selects identification; 0 and any unexpected value alike are named a steady tone.
const char* ToneModeName(std::int32_t mode) {
    return mode == 1 ? "channel identification" : "steady tone";
}

// 0 is a real format here, not the absence of one; values outside 0 to 3 give "none".
const char* IdentificationName(std::int32_t format) {
    switch (format) {
        case 0:
            return "EBU Stereo (1000 Hz)";
        case 1:
            return "EBU Stereo (400 Hz)";
        case 2:
            return "EBU Multichannel (5.1)";
        case 3:
            return "BLITS (5.1)";
        default:
            return "none";
    }
}

// Two lower-case digits a byte, leading zero kept, so 32 bytes give 64 characters and 10 becomes
// "0a". The bytes must stay unsigned: a negative char would be widened and print as more than two
// digits.
std::string Hex(const std::array<unsigned char, 32>& bytes) {
    std::string text;
    char pair[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A float as JSON holds it: NaN and infinities have no number form.
nlohmann::json Number(float value) {
    // The JSON library would write a non-finite number as null, losing which one it was, so it
    // goes out as a string. A reader of the output has to accept either type in these fields.
    if (std::isfinite(value)) {
        return value;
    }
    return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
}

// Takes the clip's figures from the module through DescribedClip and prints them as JSON or as
// text. The session is declared before the clip built on it, so it is also destroyed after it.
int RunDescribe(const DescribeOptions& options, const GlobalOptions& global) {
    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedClip clip(session, options.tone);
    const ClipInfo& info = clip.Info();
    const auto& bytes = info.settings;
    using namespace sdk::settings;
    // The record is raw bytes read at fixed offsets from sdk::settings; a field is only as right
    // as its offset and the type it is read with.
    const std::int32_t kind = sdk::ReadInt32(bytes.data(), kChannelLayoutKind);
    const std::int32_t mode = sdk::ReadInt32(bytes.data(), kToneMode);
    const std::int32_t format = sdk::ReadInt32(bytes.data(), kIdentificationFormat);
    // This is the rate in the settings record, printed separately from info.sampleRate, which
    // describes the clip itself.
    const float rate = sdk::ReadFloat(bytes.data(), kSampleRate);
    const float frequency = sdk::ReadFloat(bytes.data(), kFrequency);
    const float amplitude = sdk::ReadFloat(bytes.data(), kAmplitude);

    // JSON mode returns before any of the text is printed, so standard output carries the object
    // alone. It holds the numeric codes, not the names the text adds.
    if (options.json) {
        const nlohmann::json description = {
            {"pixelFormat", FrameFormatName(session.PreferredPixelFormat())},
            {"clip",
             {{"channelCount", info.channelCount},
              {"sampleRate", Number(info.sampleRate)},
              {"durationSamples", info.durationSamples}}},
            {"settings",
             {{"version", sdk::ReadInt32(bytes.data(), kVersion)},
              {"sampleRate", Number(rate)},
              {"channelLayoutKind", kind},
              {"channelCount", sdk::ReadInt32(bytes.data(), kChannelCount)},
              {"toneMode", mode},
              {"frequency", Number(frequency)},
              {"amplitude", Number(amplitude)},
              {"identificationFormat", format},
              {"bytes", Hex(bytes)}}},
        };
        std::cout << description.dump(2) << '\n';
        return 0;
    }
    std::printf("pixel format: %s\n", FrameFormatName(session.PreferredPixelFormat()));
    std::printf("clip: %d channels at %g Hz, %lld samples of audio", info.channelCount,
                double(info.sampleRate), static_cast<long long>(info.durationSamples));
    // Guards the division: a zero, negative or NaN rate leaves the seconds out. 480000 samples at
    // 48000 Hz print as 10 s. The line is ended by the newline that opens the settings heading.
    if (info.sampleRate > 0.0f) {
        std::printf(" (%g s)", double(info.durationSamples) / double(info.sampleRate));
    }
    std::printf("\nsettings:\n");
    std::printf("  version               %d\n", sdk::ReadInt32(bytes.data(), kVersion));
    std::printf("  sample rate           %g Hz\n", double(rate));
    std::printf("  channel layout        %d (%s)\n", kind, LayoutName(kind));
    std::printf("  channel count         %d\n", sdk::ReadInt32(bytes.data(), kChannelCount));
    std::printf("  tone mode             %d (%s)\n", mode, ToneModeName(mode));
    std::printf("  frequency             %g Hz\n", double(frequency));
    // The decibels are relative to an amplitude of 1: 0.5 gives -6.02 dBFS, and 0 gives minus
    // infinity, which printf writes as text.
    std::printf("  amplitude             %g (%.2f dBFS)\n", double(amplitude),
                20.0 * std::log10(double(amplitude)));
    std::printf("  identification        %d (%s)\n", format, IdentificationName(format));
    std::printf("  bytes                 %s\n", Hex(bytes).c_str());
    return 0;
}

}  // namespace

// The callback shares ownership of the options the parser fills, so they live as long as the
// Command does; global is only referenced and must outlive it.
Command AddDescribeCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<DescribeOptions>();
    CLI::App* app = parent.add_subcommand(
        "describe", "Describe a clip: channels, rate, duration and the settings record");
    AddToneOptions(*app, options->tone);
    app->add_flag("--json", options->json, "Print the description as JSON");
    return Command{app, [options, &global] { return RunDescribe(*options, global); }};
}

}  // namespace host
