// Where a command's output goes, one rule for every command: a regular file
// (through symbolic links) appears under its name only when complete and
// replaces an existing one only when the user said --overwrite; character
// devices, FIFOs and "-" (standard output) are written as they are.
#pragma once

#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class PendingFile;
}

namespace host {

// What testora-host says when interrupted while writing no output.
inline constexpr const char* kInterruptedLine = "testora-host: interrupted\n";

class OutputFile {
  public:
    // Opens the output before any work, so a bad path fails early and
    // leaves nothing. UsageError for a directory or another kind of file,
    // an existing file without overwrite, a file that is also one of
    // inputs (the same file by any name), a second output on standard
    // output, a place that cannot be written, or binary content on
    // standard output when that is a terminal (as gzip and ffmpeg refuse);
    // HostError when the file system fails it (read-only, full).
    enum class Content { kBinary, kText };
    OutputFile(const std::filesystem::path& path, bool overwrite,
               const std::vector<std::filesystem::path>& inputs = {},
               Content content = Content::kBinary);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Uncommitted (an error, an exception), a new file is gone and an
    // existing one is as it was.
    ~OutputFile();

    // The output as the user named it, for messages: 'out.wav', or
    // standard output.
    std::string DisplayName() const;
    // The open stream; null once closed.
    std::FILE* Stream() const { return mStream; }
    // Closes the stream (for writers that open the file by name); HostError
    // if buffered bytes cannot be written.
    void CloseStream();
    // A name that opens the output, for libraries that open files by name.
    const std::filesystem::path& NameForLibraries() const { return mLibraryName; }
    // Whether the output is written as it goes (a device, a FIFO, standard
    // output): it cannot be read back or sought in.
    bool IsStream() const { return mPending == nullptr; }
    // Whether the output can be sought in: a new file or a device can, a
    // pipe or FIFO cannot.
    bool IsSeekable() const;
    // The size of the file, once put in place; none for a stream.
    std::optional<std::uintmax_t> WrittenSize() const;

    // Whether the output is a pipe or FIFO whose reader has gone (a write
    // into it fails with EPIPE).
    bool ReaderHasGone() const;
    // HostError "cannot write NAME: its reader closed it, after SENT" (what
    // had been handed over by then) when the reader has gone; returns
    // otherwise (the failure was another).
    void ThrowIfReaderHasGone(const std::string& sent) const;

    // Flushes and closes; a new file is put in place, taking the mode,
    // owner and group of the file it replaces. From the first Commit on,
    // interrupts no longer stop the program (platform/interrupts.h). HostError if any step fails
    // (a full disk shows here); UsageError if, without overwrite, a file
    // appeared under the name meanwhile (that file is kept).
    void Commit();

  private:
    void HoldStream(std::FILE* held, const std::error_code& error);
    void WatchForInterrupts();

    std::filesystem::path mPath;
    std::filesystem::path mFinalPath;  // mPath with its symbolic links followed
    bool mOverwrite;
    bool mToStandardOutput = false;
    std::unique_ptr<platform::PendingFile> mPending;  // null: written as it is
    std::FILE* mHeld = nullptr;  // a device, FIFO or standard output, open until the end
    std::FILE* mStream = nullptr;
    std::filesystem::path mLibraryName;
    int mInterruptSlot = -1;
};

// UsageError unless a file output is named with one of extensions (".png";
// any case): the format is the one its name says, as every command takes
// it. Devices, FIFOs and standard output take any name.
void RequireExtension(const OutputFile& out, const std::filesystem::path& path,
                      const std::vector<std::string>& extensions, const std::string& format);

// Whether path (links followed) names a FIFO: an output that cannot be
// sought in, known without opening it (which would wait for a reader).
bool NamesAPipe(const std::filesystem::path& path);

// Where the command's closing line goes: standard output, or standard
// error when standard output carries an output.
std::ostream& ReportStream();
// The closing line of a command that wrote outputs, unless quiet: "wrote
// NAME (SIZE)" (or "wrote NAME (SIZE) and NAME (SIZE)"; a stream without its
// size) and, if given, what they hold.
void ReportWritten(const std::vector<const OutputFile*>& outputs, bool quiet,
                   const std::string& what = {});

}  // namespace host
