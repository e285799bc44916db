// What every command shares: the module it loads, the files it reads and the
// flags of the commands that write files.
#include "commands/command.h"

#include "module/module_session.h"

namespace host {

std::filesystem::path ModulePath(const GlobalOptions& global) {
    if (global.modulePath.empty()) {
        return ModuleSession::DefaultModulePath();
    }
    // A bare name is a file in the working directory, as everywhere on the
    // command line, not a name for the loader to search for.
    return global.modulePath.has_parent_path() ? global.modulePath : "." / global.modulePath;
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

}  // namespace host
