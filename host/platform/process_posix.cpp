#include "platform/process.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace platform {

std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

bool DebuggerAttached() {
    // Linux names the tracing process in /proc; 0 or no line means none.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("TracerPid:")) {
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
        }
    }
    return false;
}

}  // namespace platform
