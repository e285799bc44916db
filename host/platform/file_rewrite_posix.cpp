/*
 * Overwrites the start of an existing file through one descriptor: open, compare its identity with
 * the facts taken earlier, write, close. A failed positioned write is followed by an attempt to
 * write the previous bytes back; FIFOs and character devices get plain sequential writes. The
 * first error met is the one reported.
 */
#include "platform/file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// At the start of a file; a FIFO or a device, which cannot be sought in,
// takes the bytes in order.
bool WriteAllAt(int descriptor, const void* bytes, std::size_t size, bool inOrder) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    // A call may take fewer bytes than asked: with size 10 and 6 written, the next pass sends 4
    // from offset 6.
    while (done < size) {
        const ssize_t n =
            inOrder ? write(descriptor, next + done, size - done)
                    : pwrite(descriptor, next + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero return sets no errno, so EIO gives the caller a reason.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void RewriteInPlace(const std::filesystem::path& path, const FileFacts& was, const void* bytes,
                    const void* previous, std::size_t size, std::error_code& error) {
    error.clear();
    // Without O_TRUNC, bytes past size stay as they are.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return;
    }
    struct stat status {};
    // Asks the descriptor, not the path, so the file checked is the one written.
    if (fstat(descriptor, &status) != 0) {
        error.assign(errno, std::generic_category());
    } else if (static_cast<std::uint64_t>(status.st_dev) != was.device ||
               static_cast<std::uint64_t>(status.st_ino) != was.inode) {
        error = std::make_error_code(std::errc::device_or_resource_busy);
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        // Nothing to put back: what was read from it is gone.
        if (!WriteAllAt(descriptor, bytes, size, true)) {
            error.assign(errno, std::generic_category());
        }
    } else if (!WriteAllAt(descriptor, bytes, size, false)) {
        // Taken before the restoring write, which may change errno.
        error.assign(errno, std::generic_category());
        WriteAllAt(descriptor, previous, size, false);
    }
    if (close(descriptor) != 0 && !error) {
        error.assign(errno, std::generic_category());
    }
}

}  // namespace platform
