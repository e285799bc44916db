#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "interrupt_answer.h"
#include "platform/interrupts.h"

namespace platform {
namespace {

// Texts the handler reads. A slot is claimed, filled, and only then marked
// ready; the handler reads ready slots only.
constexpr int kSlots = 16;
constexpr std::size_t kTextBytes = 4096;
using Text = std::array<char, kTextBytes>;

struct Slot {
    Text line{};
    Text partial{};  // empty: nothing to remove
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
};
std::array<Slot, kSlots> gSlots;
Text gGeneralLine{};
std::atomic<bool> gGeneralReady{false};
// Which came first: an interrupt, which ends the program, or the first
// output being put in place, after which the outputs are what the program
// will say they are, so it finishes. One decides, once: a handler on one
// thread and the commit on another must not both go ahead.
enum State : int { kRunning, kInterrupted, kCommitting };
std::atomic<int> gState{kRunning};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

bool Copy(Text& to, const std::string& from) {
    if (from.size() >= to.size()) {
        return false;
    }
    std::memcpy(to.data(), from.c_str(), from.size() + 1);
    return true;
}

void Say(const Text& text) {
    interrupt::WriteToStandardError(text.data(), std::strlen(text.data()));
}

}  // namespace

bool interrupt::Answer() {
    int expected = kRunning;
    if (!gState.compare_exchange_strong(expected, kInterrupted)) {
        return false;  // committing, or another thread's interrupt ends the program
    }
    bool named = false;
    for (Slot& slot : gSlots) {
        if (slot.ready.load()) {
            if (slot.partial[0] != '\0') {
                RemoveFile(slot.partial.data());
            }
            Say(slot.line);
            named = true;
        }
    }
    if (!named && gGeneralReady.load()) {
        Say(gGeneralLine);
    }
    return true;
}

void OutputsCommitting() {
    int expected = kRunning;
    if (gState.compare_exchange_strong(expected, kCommitting) || expected == kCommitting) {
        return;
    }
    // An interrupt came first, and its handler is ending the program: nothing
    // may be put in place meanwhile.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void InstallInterruptHandlers(const std::string& line) {
    gGeneralReady.store(false);
    gGeneralReady.store(Copy(gGeneralLine, line));
    static const bool installed = [] {
        interrupt::InstallHandler();
        return true;
    }();
    (void)installed;
}

int WatchOutput(const std::string& line, const std::filesystem::path& partialFile) {
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gSlots[static_cast<std::size_t>(i)];
        bool expected = false;
        if (slot.claimed.compare_exchange_strong(expected, true)) {
            if (!Copy(slot.line, line) || !Copy(slot.partial, partialFile.string())) {
                slot.claimed.store(false);
                return -1;
            }
            slot.ready.store(true);
            return i;
        }
    }
    return -1;
}

void ReleaseOutput(int slot) {
    if (slot >= 0 && slot < kSlots) {
        gSlots[static_cast<std::size_t>(slot)].ready.store(false);
        gSlots[static_cast<std::size_t>(slot)].claimed.store(false);
    }
}

}  // namespace platform
