// The subcommands of testora-host.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <vector>

#include "cli/flags.h"

namespace host {

// Options every command shares, set on the top-level command line.
struct GlobalOptions {
    std::filesystem::path modulePath;  // empty: the module built beside the program
};

// A parsed subcommand and what runs it. run returns the exit code; it
// reports failures by throwing UsageError or HostError, which main turns
// into a message and an exit code in one place.
struct Command {
    CLI::App* app;
    std::function<int()> run;
};

Command AddFrameCommand(CLI::App& parent, const GlobalOptions& global);
Command AddExportCommand(CLI::App& parent, const GlobalOptions& global);
Command AddSettingsCommand(CLI::App& parent, const GlobalOptions& global);
Command AddListCommand(CLI::App& parent, const GlobalOptions& global);
Command AddInfoCommand(CLI::App& parent, const GlobalOptions& global);
Command AddDescribeCommand(CLI::App& parent, const GlobalOptions& global);
Command AddAudioCommand(CLI::App& parent, const GlobalOptions& global);
Command AddPeaksCommand(CLI::App& parent, const GlobalOptions& global);
Command AddVerifyCommand(CLI::App& parent, const GlobalOptions& global);

// The module the user named, or the default.
std::filesystem::path ModulePath(const GlobalOptions& global);

// The files a command reads, which none of its outputs may be: the module
// and, if given, the settings file.
std::vector<std::filesystem::path> InputsOf(const GlobalOptions& global,
                                            const std::filesystem::path& settingsFile = {});

}  // namespace host
