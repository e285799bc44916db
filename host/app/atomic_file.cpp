/*
 * Writes output under a hidden temporary name beside the target and moves it to the final name
 * only on commit. The constructor checks the target, claims a slot in a process-wide table and
 * opens the temporary file; the caller writes, then commits, and the destructor deletes what was
 * not committed. The signal handler reads the same table, so an interrupted process removes its
 * partial files too.
 */
#include "atomic_file.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

#include "host_error.h"
#include "platform/file_rename.h"

namespace host {
namespace {

// Partial files alive now, for the signal handler to remove. A slot is
// claimed, its path copied, and only then marked ready; the handler reads
// ready slots only.
constexpr int kSlots = 16;
// Counts the terminating null, so the longest path that fits has 4095 bytes.
constexpr std::size_t kPathBytes = 4096;
std::array<std::array<char, kPathBytes>, kSlots> gPartialPaths{};
std::array<std::atomic<bool>, kSlots> gSlotClaimed{};
std::array<std::atomic<bool>, kSlots> gSlotReady{};

// Runs in signal context, so nothing here may allocate memory or take a lock.
extern "C" void RemovePartialFilesAndExit(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (gSlotReady[i].load()) {
            unlink(gPartialPaths[i].data());
        }
    }
    // With the default action restored, raising the signal again ends the process as killed by it,
    // which a parent shell can see.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

int ClaimSlot(const std::filesystem::path& path) {
    // A static initializer runs once, so the handlers are installed with the first claim.
    static const bool installed = [] {
        std::signal(SIGINT, RemovePartialFilesAndExit);
        std::signal(SIGTERM, RemovePartialFilesAndExit);
        // Past a file-size limit (ulimit -f) a write then fails with EFBIG and
        // is reported like a full disk, instead of the signal ending the
        // program with the partial file left behind.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)installed;
    const std::string text = path.string();
    if (text.size() >= kPathBytes) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlotClaimed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(gPartialPaths[i].data(), text.c_str(), text.size() + 1);
            gSlotReady[i].store(true);
            return i;
        }
    }
    // With all 16 slots taken, or a path too long, the file is still written but is not removed on
    // a signal.
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) {
        // Ready is cleared first: once the slot is unclaimed, another thread may overwrite the
        // path, and the handler must not read it then.
        gSlotReady[slot].store(false);
        gSlotClaimed[slot].store(false);
    }
}

// For out.wav in process 1234 the first name is .out.wav.1234-0.partial. Staying in the same
// folder keeps the final rename within one directory, and the counter separates files of one
// process.
std::filesystem::path PartialPathFor(const std::filesystem::path& finalPath) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path partial = finalPath;
    partial.replace_filename("." + finalPath.filename().string() + "." + std::to_string(getpid()) +
                             "-" + std::to_string(counter++) + ".partial");
    return partial;
}

}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& finalPath, bool overwrite)
    : mFinalPath(finalPath), mPartialPath(PartialPathFor(finalPath)), mOverwrite(overwrite) {
    if (finalPath.empty() || !finalPath.has_filename()) {
        throw UsageError("bad output path '" + finalPath.string() + "'");
    }
    std::error_code error;
    // A failed look-up counts as not existing here; opening the file below then reports the
    // reason.
    const auto status = std::filesystem::status(finalPath, error);
    if (std::filesystem::is_directory(status)) {
        throw UsageError("cannot write " + finalPath.string() + ": it is a directory");
    }
    if (std::filesystem::exists(status) && !overwrite) {
        throw UsageError(finalPath.string() + " exists; give --overwrite to replace it");
    }
    mSlot = ClaimSlot(mPartialPath);
    mStream = std::fopen(mPartialPath.c_str(), "wbx");
    if (mStream == nullptr) {
        // Saved before later calls can change errno. The destructor does not run when a
        // constructor throws, so the slot is released by hand.
        const int reason = errno;
        ReleaseSlot(mSlot);
        throw UsageError("cannot write " + finalPath.string() + ": " + std::strerror(reason));
    }
}

AtomicFile::~AtomicFile() {
    if (mStream != nullptr) {
        std::fclose(mStream);
    }
    if (!mCommitted) {
        std::error_code ignored;
        std::filesystem::remove(mPartialPath, ignored);
    }
    ReleaseSlot(mSlot);
}

void AtomicFile::CloseStream() {
    if (mStream != nullptr) {
        const bool failed = std::fclose(mStream) != 0;
        // Cleared before the throw, since the destructor would otherwise close the stream a second
        // time.
        mStream = nullptr;
        if (failed) {
            throw HostError("cannot write " + mFinalPath.string() + ": " + std::strerror(errno));
        }
    }
}

void AtomicFile::Commit() {
    if (mStream != nullptr) {
        // The error flag also catches an earlier failed write that this flush alone would not
        // report.
        const bool failed = std::fflush(mStream) != 0 || std::ferror(mStream) != 0;
        const int reason = errno;
        if (failed) {
            throw HostError("cannot write " + mFinalPath.string() + ": " + std::strerror(reason));
        }
    }
    CloseStream();
    std::error_code error;
    if (mOverwrite) {
        std::filesystem::rename(mPartialPath, mFinalPath, error);
    } else {
        platform::RenameNoReplace(mPartialPath, mFinalPath, error);
        if (error == std::errc::file_exists) {
            throw UsageError(
                mFinalPath.string() +
                " appeared while it was being written; give --overwrite to replace it");
        }
    }
    if (error) {
        throw HostError("cannot move " + mPartialPath.string() + " to " + mFinalPath.string() +
                        ": " + error.message());
    }
    // Set last, so that any throw above leaves the partial file to the destructor.
    mCommitted = true;
}

}  // namespace host
