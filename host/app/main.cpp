// testora-host: loads the Testora module and drives it as a video host does.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <vector>

#include "commands/command.h"
#include "commands/version_text.h"
#include "host_error.h"
#include "module/module_session.h"
#include "output/output_file.h"
#include "platform/interrupts.h"
#include "platform/stream_files.h"

namespace host {

namespace {

// The names of app's commands, for messages: "frame, export, ...".
std::string CommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

// When parsing stopped where a command was due, what to say instead of
// CLI11's words: the name given that is no command, or that one is needed.
// Empty when the failure was elsewhere.
std::string CommandMessage(const CLI::App& app) {
    const CLI::App* current = &app;
    std::string path = "testora-host";
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const CLI::App* command : current->get_subcommands({})) {
            if (command->parsed()) {
                current = command;
                path += " " + command->get_name();
                deeper = true;
                break;
            }
        }
    }
    const auto commands = current->get_subcommands({});
    if (commands.empty()) {
        return {};
    }
    std::vector<std::string> words = current->remaining();
    if (words.empty()) {
        words = app.remaining(true);
    }
    for (const std::string& word : words) {
        if (!word.empty() && word[0] != '-') {
            return "'" + word + "' is not a command of " + path + "; its commands are " +
                   CommandNames(*current) + " (" + path + " --help says more)";
        }
    }
    if (current->get_subcommands([](const CLI::App* c) { return c->parsed(); }).empty()) {
        return "a command is needed after '" + path + "': " + CommandNames(*current) + " (" + path +
               " --help says more)";
    }
    return {};
}

int Main(int argc, char** argv) {
    platform::InstallInterruptHandlers(kInterruptedLine);
    platform::UseBinaryStandardStreams();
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

    bool version = false;
    app.add_flag("--version", version,
                 "Print the versions of testora-host, the module and the libraries in use");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (version) {
            std::cout << VersionText(ModulePath(global));
            return 0;
        }
        const std::string message = CommandMessage(app);
        if (!message.empty()) {
            std::cerr << "testora-host: " << message << '\n';
            return kExitUsage;
        }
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
