// Output files that appear under their final name only when complete.
#pragma once

#include <cstdio>
#include <filesystem>

namespace host {

// Writes go to a partial file beside the final one; Commit renames it into
// place. Destroyed uncommitted (an error, an exception), the partial file is
// removed; on SIGINT or SIGTERM it is removed before the program ends.
class AtomicFile {
  public:
    // Opens the partial file. UsageError if the final name exists and
    // overwrite is false, or the directory cannot be written.
    AtomicFile(const std::filesystem::path& finalPath, bool overwrite);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    const std::filesystem::path& FinalPath() const { return mFinalPath; }
    // For libraries that open files by name: write here, then Commit.
    const std::filesystem::path& PartialPath() const { return mPartialPath; }
    // The open partial file; null once closed.
    std::FILE* Stream() const { return mStream; }
    // Closes the stream (for writers that reopen the file by name).
    void CloseStream();
    // Flushes, closes and renames into place; HostError if any step fails
    // (a full disk shows here), and the partial file is removed. Without
    // overwrite, a file that appeared under the final name meanwhile is kept
    // and the commit fails with UsageError.
    void Commit();

  private:
    std::filesystem::path mFinalPath;
    std::filesystem::path mPartialPath;
    std::FILE* mStream = nullptr;
    bool mOverwrite;
    bool mCommitted = false;
    int mSlot = -1;
};

}  // namespace host
