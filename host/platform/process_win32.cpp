/*
 * Finds the running program's path, empty on failure, and asks Windows whether a debugger is
 * attached.
 */
#include <windows.h>

#include "platform/process.h"
#include "win32_text.h"

namespace platform {

std::filesystem::path ExecutablePath() {
    return std::filesystem::path(LoadedModuleWidePath(nullptr));
}

bool DebuggerAttached() {
    return IsDebuggerPresent() != 0;
}

}  // namespace platform
