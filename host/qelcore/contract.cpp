#include "qelcore/contract.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace qelcore {

bool BreakAfterContractDialog(const char* expression, const char* file, const char* function,
                              int line) {
    auto text = [](const char* s) { return s != nullptr ? s : "?"; };
    std::cerr << "contract violation: " << text(expression) << " (" << text(file) << ", "
              << text(function) << ", line " << line << ")\n";
    return false;
}

bool IsDebuggerAttached() {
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

}  // namespace qelcore
