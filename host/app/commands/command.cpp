// What every command shares: the module it loads and the files it reads.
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

}  // namespace host
