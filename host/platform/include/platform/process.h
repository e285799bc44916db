// Facts about the running process.
#pragma once

#include <filesystem>

namespace platform {

// The file the running program was started from, or an empty path.
std::filesystem::path ExecutablePath();

// Whether a debugger is attached to the process now.
bool DebuggerAttached();

}  // namespace platform
