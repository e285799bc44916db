#include <windows.h>

#include "interrupt_answer.h"

namespace platform::interrupt {
namespace {

// The console runs the handler on a thread of its own.
BOOL WINAPI OnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (!Answer()) {
        // Too late to stop: the program finishes. A closed console ends the
        // process once the handler returns, so the handler waits for the
        // program's own end (or the system's time limit).
        if (event == CTRL_CLOSE_EVENT) {
            Sleep(INFINITE);
        }
        return TRUE;
    }
    // Ends as an interrupted console program does.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void InstallHandler() {
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

void WriteToStandardError(const char* text, std::size_t length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void RemoveFile(const char* path) {
    // Opened to allow it: gone once the process's handles close.
    DeleteFileA(path);
}

}  // namespace platform::interrupt
