// testora-host: loads the Testora module and drives it as a video host does.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <vector>

#include "cli/help_formatter.h"
#include "cli/json_output.h"
#include "cli/messages.h"
#include "cli/parse_failure.h"
#include "commands/command.h"
#include "commands/version_text.h"
#include "host_error.h"
#include "module/module_session.h"
#include "output/output_file.h"
#include "platform/interrupts.h"
#include "platform/stream_files.h"

namespace host {

namespace {

// Whether the command line asks for JSON: errors are then a JSON object on
// standard output too. Read from the words themselves, since a command line
// that fails to parse may not have set the flag.
bool JsonWanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            return false;
        }
        if (word == "--json") {
            return true;
        }
    }
    return false;
}

// The message on standard error, and with --json the error object on
// standard output (unless the command printed its JSON already).
int Fail(int exitCode, const std::string& message, bool json) {
    std::cerr << cli::kProgram << ": " << message << '\n';
    if (json && !cli::JsonPrinted()) {
        cli::PrintJson(std::cout, cli::ErrorObject(exitCode, message));
    }
    return exitCode;
}

int Main(int argc, char** argv) {
    platform::InstallInterruptHandlers(kInterruptedLine);
    platform::UseBinaryStandardStreams();
    const bool json = JsonWanted(argc, argv);
    CLI::App app{"testora-host: runs the Testora importer module as a video host does",
                 cli::kProgram};
    app.formatter(cli::MakeHelpFormatter());
    app.require_subcommand(1);
    app.fallthrough();
    GlobalOptions global;
    app.add_option(
           "--module", global.modulePath,
           "The module to load (default: " + ModuleSession::DefaultModulePath().string() + ")")
        ->option_text("FILE");

    const std::vector<Command> commands = {
        AddFrameCommand(app, global),    AddExportCommand(app, global),
        AddSettingsCommand(app, global), AddListCommand(app, global),
        AddInfoCommand(app, global),     AddDescribeCommand(app, global),
        AddAudioCommand(app, global),    AddPeaksCommand(app, global),
        AddVerifyCommand(app, global),
    };

    bool version = false;
    app.add_flag("-V,--version", version,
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
        return Fail(kExitUsage, cli::ParseFailureMessage(app, e), json);
    }

    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                return command.run();
            }
        }
    } catch (const UsageError& e) {
        return Fail(kExitUsage, e.what(), json);
    } catch (const std::exception& e) {
        return Fail(kExitFailure, e.what(), json);
    }
    return kExitUsage;
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
    return host::Main(argc, argv);
}
