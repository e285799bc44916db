// Whether the process talks to a person.
#pragma once

namespace platform {

// True when standard error is a terminal (or console), not a file or pipe.
bool StandardErrorIsTerminal();

}  // namespace platform
