#include <signal.h>
#include <unistd.h>

#include "interrupt_answer.h"

namespace platform::interrupt {
namespace {

extern "C" void OnInterrupt(int signalNumber) {
    Answer();
    // Ends by the same signal, so that the caller sees how it ended.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void InstallHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

void WriteToStandardError(const char* text, std::size_t length) {
    if (write(STDERR_FILENO, text, length) < 0) {
        return;  // nothing more can be done from a handler
    }
}

void RemoveFile(const char* path) {
    unlink(path);
}

}  // namespace platform::interrupt
