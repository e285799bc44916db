/*
 * Gives commands one way to write an output, be it standard output, an existing stream or a file.
 * The constructor settles which it is, refuses an output that is also an input, and opens mStream
 * for writing. A file's bytes go to mPending and reach the final path in Commit; a stream is
 * written in place, with mHeld as a second handle on it. The functions at the end check names and
 * report what was written.
 */
#include "output/output_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "cli/messages.h"
#include "cli/units.h"
#include "host_error.h"
#include "platform/error_codes.h"
#include "platform/file_facts.h"
#include "platform/interrupts.h"
#include "platform/pending_file.h"
#include "platform/stream_files.h"
#include "platform/terminal.h"

namespace host {
namespace {

// Set by the constructor and never cleared, so one output in a run can be standard output, and
// ReportStream keeps messages out of it from then on.
bool gStandardOutputTaken = false;

std::string CannotWrite(const std::string& name, const std::string& reason) {
    return "cannot write " + name + ": " + reason;
}

// "cannot write NAME: reason": a HostError when the system failed (a
// read-only or full file system, an I/O error), a UsageError for a path the
// user can change (no such folder, no permission).
[[noreturn]] void ThrowCannotWrite(const std::string& name, const std::error_code& error) {
    constexpr std::errc kSystemFailures[] = {std::errc::read_only_file_system,
                                             std::errc::no_space_on_device, std::errc::io_error,
                                             std::errc::file_too_large};
    // A full disk is in the list and gives a HostError; a denied permission is not, and falls
    // through to the UsageError.
    for (const std::errc failure : kSystemFailures) {
        if (platform::IsCondition(error, failure)) {
            throw HostError(CannotWrite(name, error.message()));
        }
    }
    throw UsageError(CannotWrite(name, error.message()));
}

// UsageError if the output is the same file as one of the inputs.
void RefuseInputs(const platform::FileFacts& output, const std::string& name,
                  const std::vector<std::filesystem::path>& inputs) {
    for (const std::filesystem::path& input : inputs) {
        std::error_code error;
        const platform::FileFacts facts = platform::Examine(input, error);
        // An input that cannot be examined is passed over without an error here.
        if (!error && output.SameFileAs(facts)) {
            throw UsageError(CannotWrite(name, "it is " + cli::Quoted(input) +
                                                   ", which this command reads; choose "
                                                   "another output"));
        }
    }
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, bool overwrite,
                       const std::vector<std::filesystem::path>& inputs, Content content)
    : mPath(path), mOverwrite(overwrite) {
    std::error_code error;
    // Only the exact path - means standard output; a file of that name can be given as ./-.
    if (path == "-") {
        if (gStandardOutputTaken) {
            throw UsageError("only one output can be standard output (-)");
        }
        if (content == Content::kBinary && platform::StandardOutputIsTerminal()) {
            throw UsageError(
                "standard output is a terminal, and the output is binary: redirect it to a file "
                "(> FILE) or a program (| ...), or name a file");
        }
        RefuseInputs(platform::ExamineStream(stdout, error), DisplayName(), inputs);
        // The duplicate stream has a buffer of its own, so text still waiting in stdout must go
        // out first or it could land after the output.
        std::fflush(stdout);
        HoldStream(platform::DuplicateStream(stdout, error), error);
        mToStandardOutput = true;
        gStandardOutputTaken = true;
        WatchForInterrupts();
        return;
    }
    // A path ending in a slash, such as pictures/, has no file name either.
    if (path.empty() || !path.has_filename()) {
        throw UsageError(CannotWrite(DisplayName(), "it names no file"));
    }
    // The checks below and Commit work on the path with its links followed, while messages keep
    // showing the path as given.
    mFinalPath = platform::FollowLinks(path, error);
    if (error) {
        throw UsageError(CannotWrite(DisplayName(), error.message()));
    }
    const platform::FileFacts facts = platform::Examine(mFinalPath, error);
    if (error) {
        throw UsageError(CannotWrite(DisplayName(), error.message()));
    }
    RefuseInputs(facts, DisplayName(), inputs);
    switch (facts.kind) {
        case platform::FileKind::kDirectory:
            throw UsageError(CannotWrite(DisplayName(), "it is a directory"));
        case platform::FileKind::kOther:
            throw UsageError(CannotWrite(DisplayName(),
                                         "it is not a regular file, a character device or a "
                                         "FIFO"));
        // A stream is opened in place and needs no overwrite flag, as no file is replaced.
        case platform::FileKind::kStream:
            HoldStream(platform::OpenExistingForWriting(mFinalPath, error), error);
            break;
        case platform::FileKind::kRegular:
            if (!overwrite) {
                throw UsageError(DisplayName() + " exists; give -y (--overwrite) to replace it");
            }
            [[fallthrough]];
        // A missing file and one to be replaced go the same way: the bytes are written to the
        // pending file, and Commit publishes it at mFinalPath.
        case platform::FileKind::kMissing:
            mPending = platform::PendingFile::Create(mFinalPath, error);
            if (mPending == nullptr) {
                ThrowCannotWrite(DisplayName(), error);
            }
            mStream = mPending->OpenStream(error);
            if (mStream == nullptr) {
                throw HostError(CannotWrite(DisplayName(), error.message()));
            }
            mLibraryName = mPending->Name();
            break;
    }
    WatchForInterrupts();
}

// Takes ownership of held, which Commit or the destructor closes. Writing goes through a duplicate
// in mStream, so CloseStream can close that one while mHeld can still be asked about its reader.
// error is a reference to the caller's variable, so it shows what the opening call put there.
void OutputFile::HoldStream(std::FILE* held, const std::error_code& error) {
    if (held == nullptr) {
        ThrowCannotWrite(DisplayName(), error);
    }
    mHeld = held;
    std::error_code duplicateError;
    mStream = platform::DuplicateStream(mHeld, duplicateError);
    if (mStream == nullptr) {
        throw HostError(CannotWrite(DisplayName(), duplicateError.message()));
    }
    // Libraries that open the output by name reach it through the held
    // stream, which stays open while they write.
    mLibraryName = platform::NameOfOpenStream(mHeld);
}

// Must run once mPending is settled, since both the message and the path handed over depend on it.
// The path is empty for a stream or an unnamed pending file.
void OutputFile::WatchForInterrupts() {
    platform::InstallInterruptHandlers(kInterruptedLine);
    mInterruptSlot = platform::WatchOutput(
        "testora-host: interrupted; " + DisplayName() +
            (mPending ? " was not written\n" : " is incomplete\n"),
        mPending && !mPending->Unnamed() ? mPending->Name() : std::filesystem::path{});
}

// After a successful Commit both streams are already null. Otherwise mPending goes before the
// interrupt slot is released, so the watch lasts as long as the pending file.
OutputFile::~OutputFile() {
    if (mStream != nullptr) {
        std::fclose(mStream);
    }
    if (mHeld != nullptr) {
        std::fclose(mHeld);
    }
    mPending.reset();
    platform::ReleaseOutput(mInterruptSlot);
}

// For a stream the answer comes from mHeld, which Commit sets to null, so ask before committing.
bool OutputFile::IsSeekable() const {
    return mPending != nullptr || platform::IsSeekable(mHeld);
}

// Meaningful after Commit, when mFinalPath holds the new file; earlier it would measure an older
// file there or find none. Streams give nullopt.
std::optional<std::uintmax_t> OutputFile::WrittenSize() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(mFinalPath, error);
    if (mPending == nullptr || error) {
        return std::nullopt;
    }
    return size;
}

std::string OutputFile::DisplayName() const {
    return mPath == "-" ? std::string("standard output") : cli::Quoted(mPath);
}

// False for files, which have no mHeld, and for a stream once Commit has closed it.
bool OutputFile::ReaderHasGone() const {
    return mHeld != nullptr && platform::ReaderHasGone(mHeld);
}

void OutputFile::ThrowIfReaderHasGone(const std::string& sent) const {
    if (ReaderHasGone()) {
        throw HostError(CannotWrite(DisplayName(), "its reader closed it, after " + sent));
    }
}

// A second call does nothing. Buffered bytes may fail only when flushed or closed, so both steps
// are checked, and errno is saved after each because the next call can change it.
void OutputFile::CloseStream() {
    if (mStream == nullptr) {
        return;
    }
    const bool failed = std::fflush(mStream) != 0 || std::ferror(mStream) != 0;
    const int reason = errno;
    const bool closeFailed = std::fclose(mStream) != 0;
    const int closeReason = errno;
    mStream = nullptr;
    if (failed || closeFailed) {
        // mHeld is still open here, so a reader that went away gets its own message ahead of the
        // general one.
        ThrowIfReaderHasGone("part of the output was sent");
        throw HostError(CannotWrite(DisplayName(), std::strerror(failed ? reason : closeReason)));
    }
}

void OutputFile::Commit() {
    // From here the command finishes: an interrupt no longer stops it
    // between a file put in place and the line that says so.
    platform::OutputsCommitting();
    // The streams must be flushed and closed without error before anything is published; a failure
    // up to here throws with mFinalPath untouched.
    CloseStream();
    if (mHeld != nullptr) {
        const bool failed = std::fclose(mHeld) != 0;
        const int reason = errno;
        mHeld = nullptr;
        if (failed) {
            throw HostError(CannotWrite(DisplayName(), std::strerror(reason)));
        }
    }
    if (mPending) {
        std::error_code error;
        // Examined afresh, because the file may have come, gone or changed since the constructor
        // looked. A regular file there passes its mode and owner to the new one, and an error in
        // either step skips Publish.
        const platform::FileFacts replaced = platform::Examine(mFinalPath, error);
        if (!error && replaced.kind == platform::FileKind::kRegular) {
            mPending->TakeModeAndOwner(replaced, error);
        }
        if (!error) {
            mPending->Publish(mOverwrite, error);
        }
        if (platform::IsCondition(error, std::errc::file_exists)) {
            throw UsageError(DisplayName() +
                             " appeared while it was being written; give -y (--overwrite) to "
                             "replace it");
        }
        if (error) {
            throw HostError(CannotWrite(DisplayName(), error.message()));
        }
    }
    platform::ReleaseOutput(mInterruptSlot);
    // Keeps the destructor from releasing the same slot again.
    mInterruptSlot = -1;
}

// The path's extension is lowered before comparing, so .PNG matches .png, and the entries in
// extensions must be lower case with their dot. Two entries that do not match give a hint such as
// ".tif or .tiff".
void RequireExtension(const OutputFile& out, const std::filesystem::path& path,
                      const std::vector<std::string>& extensions, const std::string& format) {
    if (out.IsStream()) {
        return;
    }
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string names;
    for (const std::string& e : extensions) {
        if (extension == e) {
            return;
        }
        names += (names.empty() ? "" : " or ") + e;
    }
    throw UsageError(out.DisplayName() + " would be written as " + format + ": name it " + names);
}

// Standard output is not examined: - gives false even when it leads to a pipe.
bool NamesAPipe(const std::filesystem::path& path) {
    std::error_code error;
    return path != "-" && platform::Examine(path, error).pipe;
}

std::ostream& ReportStream() {
    return gStandardOutputTaken ? std::cerr : std::cout;
}

// Call it after Commit, so that WrittenSize finds the finished files.
void ReportWritten(const std::vector<const OutputFile*>& outputs, bool quiet,
                   const std::string& what) {
    if (quiet) {
        return;
    }
    std::string line = "wrote";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::optional<std::uintmax_t> size = outputs[i]->WrittenSize();
        // Two outputs read "wrote A and B", three "wrote A, B and C"; a size follows a name only
        // where WrittenSize has one.
        line += (i == 0                    ? " "
                 : i + 1 == outputs.size() ? " and "
                                           : ", ") +
                outputs[i]->DisplayName() + (size ? " (" + cli::SizeText(*size) + ")" : "");
    }
    ReportStream() << line << (what.empty() ? "" : ": ") << what << '\n';
}

}  // namespace host
