// Reporting broken contracts to the developer.
#pragma once

namespace qelcore {

#pragma GCC visibility push(default)

// [any thread] Reports a failed precondition (the expression that did not
// hold, and where) on stderr. Answers true when the developer should be
// taken into the debugger, which this host never asks for.
bool BreakAfterContractDialog(const char* expression, const char* file, const char* function,
                              int line);

// [any thread] True while a debugger is attached to the process.
bool IsDebuggerAttached();

#pragma GCC visibility pop

}  // namespace qelcore
