// What every system's interrupt handler does, and the two calls each system
// gives it. Everything here is safe in a signal handler.
#pragma once

#include <cstddef>

namespace platform::interrupt {

// Removes the partial file of every output being written and writes its
// line on standard error, or the general line when none is being written,
// and returns true: the program is to end. Once outputs are being put in
// place (OutputsCommitting) it does nothing and returns false: the program
// goes on to its end. It answers true once only: a later interrupt, while
// the first one ends the program, returns false.
bool Answer();

// Each system's own: installs its handler, once.
void InstallHandler();
void WriteToStandardError(const char* text, std::size_t length);
void RemoveFile(const char* path);

}  // namespace platform::interrupt
