// testora-host: loads the Testora module and drives it as a video host does.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <vector>

#include "command.h"
#include "host_error.h"
#include "module_session.h"
#include "output_file.h"
#include "platform/interrupts.h"

namespace host {

std::filesystem::path ModulePath(const GlobalOptions& global) {
    return global.modulePath.empty() ? ModuleSession::DefaultModulePath() : global.modulePath;
}

std::vector<std::filesystem::path> InputsOf(const GlobalOptions& global,
                                            const std::filesystem::path& settingsFile) {
    std::vector<std::filesystem::path> inputs = {ModulePath(global)};
    if (!settingsFile.empty()) {
        inputs.push_back(settingsFile);
    }
    return inputs;
}

void AddOutputFlags(CLI::App& app, OutputFlags& flags) {
    app.add_flag("--overwrite", flags.overwrite, "Replace existing files");
    app.add_flag("--quiet", flags.quiet, "No closing line naming what was written");
}

namespace {

int Main(int argc, char** argv) {
    platform::InstallInterruptHandlers(kInterruptedLine);
    CLI::App app{"testora-host: runs the Testora importer module as a video host does"};
    app.require_subcommand(1);
    app.fallthrough();
    GlobalOptions global;
    app.add_option(
        "--module", global.modulePath,
        "The module to load (default: " + ModuleSession::DefaultModulePath().string() + ")");

    const std::vector<Command> commands = {
        AddFrameCommand(app, global),    AddExportCommand(app, global),
        AddSettingsCommand(app, global), AddListCommand(app, global),
        AddInfoCommand(app, global),     AddDescribeCommand(app, global),
        AddAudioCommand(app, global),    AddPeaksCommand(app, global),
        AddVerifyCommand(app, global),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                return command.run();
            }
        }
    } catch (const UsageError& e) {
        std::cerr << "testora-host: " << e.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "testora-host: " << e.what() << '\n';
        return kExitFailure;
    }
    return kExitUsage;
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
    return host::Main(argc, argv);
}
