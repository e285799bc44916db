#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "interrupt_answer.h"

namespace platform::interrupt {
namespace {

extern "C" void OnInterrupt(int signalNumber) {
    if (!Answer()) {
        return;
    }
    // Ends by the same signal, so that the caller sees how it ended.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void InstallHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // Ignored interrupts (late ones) must not cut a write short.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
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
