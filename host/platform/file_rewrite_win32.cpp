/*
 * Overwrites the start of an existing file through a C runtime descriptor. The open file's volume
 * and index must match the earlier facts before a byte is written, and a failed write is followed
 * by an attempt to put the previous bytes back.
 */
#include <fcntl.h>
#include <windows.h>
// io.h after windows.h: _get_osfhandle.
#include <io.h>

#include <cerrno>

#include "platform/file_rewrite.h"
#include "win32_handles.h"

namespace platform {
namespace {

bool WriteAllAtStart(int descriptor, const void* bytes, std::size_t size) {
    // _write goes on from the file position, so the restoring call too must first return to 0.
    if (_lseeki64(descriptor, 0, SEEK_SET) != 0) {
        return false;
    }
    const auto* next = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const int n = _write(descriptor, next + done, static_cast<unsigned>(size - done));
        if (n <= 0) {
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
    // _O_BINARY keeps each newline one byte; text mode would write two and shift what follows.
    const int descriptor = _wopen(path.wstring().c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return;
    }
    const FileFacts now =
        FactsOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), error);
    // If the facts could not be read, error is set and both branches are skipped, leaving only the
    // close.
    if (!error && (now.device != was.device || now.inode != was.inode)) {
        error = std::make_error_code(std::errc::device_or_resource_busy);
    } else if (!error && !WriteAllAtStart(descriptor, bytes, size)) {
        // Stored before the restoring write can change errno.
        error.assign(errno, std::generic_category());
        WriteAllAtStart(descriptor, previous, size);
    }
    if (_close(descriptor) != 0 && !error) {
        error.assign(errno, std::generic_category());
    }
}

}  // namespace platform
