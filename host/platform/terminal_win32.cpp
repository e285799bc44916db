#include <windows.h>

#include "platform/terminal.h"

namespace platform {

bool StandardErrorIsTerminal() {
    // A console has a mode; a file or a pipe has none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
