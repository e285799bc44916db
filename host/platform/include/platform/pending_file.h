// A new file written beside its final name and published there only when
// complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file_facts.h"

namespace platform {

// Where the file system allows, the file has no name until Publish, so a
// process that dies (SIGKILL included) leaves nothing behind. Elsewhere it
// is a hidden partial file beside the final one (Name()), removed by the
// destructor; the caller hands it to the interrupt handler
// (platform/interrupts.h). Used on one thread.
class PendingFile {
  public:
    // Creates the file in finalPath's folder, readable and writable as the
    // process's file-creation mask allows. On failure returns null with
    // error set (a missing or unwritable folder).
    static std::unique_ptr<PendingFile> Create(const std::filesystem::path& finalPath,
                                               std::error_code& error);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Closes the file; unpublished, it is gone.
    ~PendingFile();

    // A stream writing into the file, on a descriptor of its own: close it
    // (checking for errors) before Publish. Null with error set on failure.
    std::FILE* OpenStream(std::error_code& error) const;
    // A name that opens this same file, for libraries that open by name.
    const std::filesystem::path& Name() const { return mName; }
    // Whether the file has no name of its own until published.
    bool Unnamed() const { return mUnnamed; }

    // Gives the file the permission bits of facts, and its owner and group
    // where the process may set them (silently kept otherwise).
    void TakeModeAndOwner(const FileFacts& facts, std::error_code& error);

    // Puts the written file under finalPath. Without replace a file that
    // appeared there meanwhile is kept and error is
    // std::errc::file_exists. The descriptor is closed either way.
    void Publish(bool replace, std::error_code& error);

  private:
    PendingFile(const std::filesystem::path& finalPath, int descriptor, bool unnamed,
                std::filesystem::path name);

    std::filesystem::path mFinalPath;
    int mDescriptor;
    bool mUnnamed;
    std::filesystem::path mName;
    bool mPublished = false;
};

}  // namespace platform
