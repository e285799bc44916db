// Whether the process talks to a person.
#pragma once

namespace platform {

// True when standard error is a terminal (or console), not a file or pipe.
bool StandardErrorIsTerminal();

// True when standard output is a terminal (or console).
bool StandardOutputIsTerminal();

// The width of the terminal on standard error in columns; 80 when it
// says none.
int StandardErrorColumns();

}  // namespace platform
