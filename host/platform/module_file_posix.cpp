/*
 * Opens a regular file once and serves reads from it at given offsets. A failed opening is kept as
 * text in mError, and Read then refuses. The size is the one taken at opening, so later growth is
 * not seen.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "module_file.h"

namespace platform {

ModuleFile::ModuleFile(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO or a device in a scanned folder cannot
    // hold the reader; anything but a regular file is refused.
    mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (mFd < 0) {
        mError = std::strerror(errno);
        return;
    }
    struct stat status {};
    // Asked of the open descriptor, not of the path, so the file checked is the one read later. A
    // refused file stays open until the destructor closes it.
    if (fstat(mFd, &status) != 0 || !S_ISREG(status.st_mode)) {
        mError = "not a regular file";
        return;
    }
    mSize = static_cast<std::uint64_t>(status.st_size);
}

ModuleFile::~ModuleFile() {
    if (mFd >= 0) {
        close(mFd);
    }
}

std::optional<std::vector<std::uint8_t>> ModuleFile::Read(std::uint64_t offset,
                                                          std::uint64_t size) const {
    if (!mError.empty() || offset > mSize || size > mSize - offset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(mFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file: it has shrunk since its size was taken, and trying again
        // would loop forever.
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace platform
