/*
 * Prints a failed contract to standard error, with "?" for null strings, and answers false so that
 * the caller carries on; the debugger question goes to the platform layer.
 */
#include "qelcore/contract.h"

#include <iostream>

#include "platform/process.h"

namespace qelcore {

bool BreakAfterContractDialog(const char* expression, const char* file, const char* function,
                              int line) {
    auto text = [](const char* s) { return s != nullptr ? s : "?"; };
    std::cerr << "contract violation: " << text(expression) << " (" << text(file) << ", "
              << text(function) << ", line " << line << ")\n";
    return false;
}

bool IsDebuggerAttached() {
    return platform::DebuggerAttached();
}

}  // namespace qelcore
