/*
 * Writes a file out of sight of its final name and gives it that name when it is complete. Create
 * opens an unnamed file in the destination's folder, or a named partial file where the file system
 * has no unnamed ones. OpenStream hands out duplicates of that one descriptor, and Publish links
 * or renames the file into place and closes the descriptor, so streams, mode and owner come before
 * it. The destructor removes a named partial file that was not published.
 */
#include "platform/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "partial_name.h"
#include "platform/file_rename.h"

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::filesystem::path ProcName(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Links an unnamed file in under name; fails when name exists.
bool LinkUnnamed(int descriptor, const std::filesystem::path& name) {
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open file and
    // not the entry itself.
    if (linkat(AT_FDCWD, ProcName(descriptor).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    // Without /proc, by the descriptor itself (needs more privilege).
    const int reason = errno;
    if (linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    // The second linkat overwrote errno; callers report the first failure through LastError.
    errno = reason;
    return false;
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& finalPath, int descriptor, bool unnamed,
                         std::filesystem::path name)
    : mFinalPath(finalPath), mDescriptor(descriptor), mUnnamed(unnamed), mName(std::move(name)) {}

std::unique_ptr<PendingFile> PendingFile::Create(const std::filesystem::path& finalPath,
                                                 std::error_code& error) {
    error.clear();
    const std::filesystem::path folder = FolderOf(finalPath);
    int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        // For an unnamed file mName is its /proc path, which works only while the descriptor is
        // open.
        return std::unique_ptr<PendingFile>(
            new PendingFile(finalPath, descriptor, true, ProcName(descriptor)));
    }
    // File systems without unnamed files answer one of these; anything else
    // (no such folder, no permission) is the answer for a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = LastError();
        return nullptr;
    }
    const std::filesystem::path partial = PartialNameBeside(finalPath, getpid());
    // O_EXCL turns a file already there under the partial name into an error, so it is never
    // written over.
    descriptor = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = LastError();
        return nullptr;
    }
    return std::unique_ptr<PendingFile>(new PendingFile(finalPath, descriptor, false, partial));
}

PendingFile::~PendingFile() {
    if (mDescriptor >= 0) {
        close(mDescriptor);
    }
    // An unnamed file vanishes with its last descriptor, so it needs no unlink.
    if (!mPublished && !mUnnamed) {
        unlink(mName.c_str());
    }
}

std::FILE* PendingFile::OpenStream(std::error_code& error) const {
    error.clear();
    // The stream gets its own descriptor, so fclose on it leaves mDescriptor open for Publish.
    // Bytes still in the stream's buffer are not in the file yet: flush or close it before
    // publishing.
    const int copy = fcntl(mDescriptor, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    if (stream == nullptr) {
        error = LastError();
        if (copy >= 0) {
            close(copy);
        }
    }
    return stream;
}

void PendingFile::TakeModeAndOwner(const FileFacts& facts, std::error_code& error) {
    error.clear();
    // The owner first: changing it may clear set-id bits the mode then sets.
    if (fchown(mDescriptor, facts.owner, facts.group) != 0 && errno != EPERM) {
        error = LastError();
        return;
    }
    if (fchmod(mDescriptor, static_cast<mode_t>(facts.mode)) != 0) {
        error = LastError();
    }
}

void PendingFile::Publish(bool replace, std::error_code& error) {
    error.clear();
    // linkat never overwrites: an existing final name fails with EEXIST, as a publish without
    // replace must.
    if (mUnnamed && !replace) {
        if (!LinkUnnamed(mDescriptor, mFinalPath)) {
            error = LastError();
        }
    } else if (mUnnamed) {
        // Linked in under a hidden name first, then renamed over the old file.
        const std::filesystem::path hidden = PartialNameBeside(mFinalPath, getpid());
        if (!LinkUnnamed(mDescriptor, hidden)) {
            error = LastError();
        } else if (std::rename(hidden.c_str(), mFinalPath.c_str()) != 0) {
            // Read before unlink, which may change errno.
            error = LastError();
            unlink(hidden.c_str());
        }
    } else if (replace) {
        if (std::rename(mName.c_str(), mFinalPath.c_str()) != 0) {
            error = LastError();
        }
    } else {
        RenameNoReplace(mName, mFinalPath, error);
    }
    mPublished = !error;
    if (close(mDescriptor) != 0 && !error) {
        error = LastError();
    }
    // Cleared even when close fails, so the destructor cannot close a number that may by then
    // belong to another file.
    mDescriptor = -1;
}

}  // namespace platform
