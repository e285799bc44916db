// testora-host describe: the clip as the module describes it, and its settings.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/json_output.h"
#include "commands/command.h"
#include "module/described_clip.h"
#include "module/frame_options.h"
#include "module/module_session.h"
#include "module/settings_file.h"
#include "module/tone_flags.h"

namespace host {
namespace {

// describe shows what the module makes of a --settings file as it stands.
ToneOptions SettingsAsStored() {
    ToneOptions options;
    options.settingsAsStored = true;
    return options;
}

struct DescribeOptions {
    ToneOptions tone = SettingsAsStored();
    bool json = false;
};

std::string Hex(const SettingsBytes& bytes) {
    std::string text;
    char pair[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// Every word is shown, what the module makes of a damaged record too; a
// record the host would not play is then refused as every command refuses
// it.
int RunDescribe(const DescribeOptions& options, const GlobalOptions& global) {
    const auto stored = StoredSettings(options.tone);
    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedClip clip(session, HostSampleRate(options.tone), stored);
    const auto refuse = [&] {
        std::cout.flush();
        if (stored && !options.tone.settingsFile.empty()) {
            CheckSettings(*stored, options.tone.settingsFile);
        }
        return 0;
    };
    const ClipInfo& info = clip.Info();
    const SettingsBytes& bytes = info.settings;
    if (options.json) {
        nlohmann::json settings = SettingsJson(bytes);
        settings["bytes"] = Hex(bytes);
        const nlohmann::json description = {
            {"pixel_format", FrameFormatName(session.PreferredPixelFormat())},
            {"clip",
             {{"channel_count", info.channelCount},
              {"sample_rate", cli::Rounded(info.sampleRate)},  // NaN shows as null
              {"duration_samples", info.durationSamples}}},
            {"settings", settings},
        };
        cli::PrintJson(std::cout, description);
        return refuse();
    }
    std::cout << "pixel format: " << FrameFormatName(session.PreferredPixelFormat()) << '\n'
              << "clip: " << info.channelCount << " channels at " << info.sampleRate << " Hz, "
              << info.durationSamples << " samples of audio";
    if (info.sampleRate > 0.0f) {
        std::cout << " (" << double(info.durationSamples) / double(info.sampleRate) << " s)";
    }
    std::cout << "\n\nsettings:\n" << DescribeSettings(bytes) << "\nbytes: " << Hex(bytes) << '\n';
    return refuse();
}

}  // namespace

Command AddDescribeCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<DescribeOptions>();
    CLI::App* app = parent.add_subcommand(
        "describe", "Describe a clip: channels, rate, duration and the settings record");
    AddToneOptions(*app, options->tone);
    app->add_flag("--json", options->json, "Print the description as JSON");
    return Command{app, [options, &global] { return RunDescribe(*options, global); }};
}

}  // namespace host
