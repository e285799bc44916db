/*
 * Opens, duplicates and inspects C streams through their POSIX descriptors. Both openers hand a
 * fresh descriptor to StreamOn, which takes it over: it ends up inside the returned stream or is
 * closed.
 */
#include "platform/stream_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

std::FILE* StreamOn(int descriptor, std::error_code& error) {
    // Negative means the caller's open or fcntl has just failed, and errno still holds its reason.
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        error.assign(errno, std::generic_category());
        close(descriptor);
    }
    return stream;
}

}  // namespace

std::FILE* OpenExistingForWriting(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // Without O_CREAT or O_TRUNC a missing file is an error, and old content stays until written
    // over.
    return StreamOn(open(path.c_str(), O_WRONLY | O_CLOEXEC), error);
}

std::FILE* DuplicateStream(std::FILE* stream, std::error_code& error) {
    error.clear();
    return StreamOn(fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0), error);
}

bool IsSeekable(std::FILE* stream) {
    // Moving by zero leaves the position alone; pipes fail here.
    return lseek(fileno(stream), 0, SEEK_CUR) != -1;
}

bool ReaderHasGone(std::FILE* stream) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return false;
    }
    // A pipe's writing end polls as an error once no reader is left.
    pollfd descriptor{fileno(stream), POLLOUT, 0};
    // A timeout of zero makes poll answer at once.
    return poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLERR) != 0;
}

std::filesystem::path NameOfOpenStream(std::FILE* stream) {
    return "/proc/self/fd/" + std::to_string(fileno(stream));
}

void UseBinaryStandardStreams() {}

}  // namespace platform
