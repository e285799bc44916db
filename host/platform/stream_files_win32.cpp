/*
 * Opens, duplicates and inspects C streams through C runtime descriptors and the Windows handles
 * beneath them. StreamOn takes over the descriptor it is given, putting it into a binary stream or
 * closing it on failure.
 */
#include <fcntl.h>
#include <windows.h>
// io.h after windows.h: _get_osfhandle.
#include <io.h>

#include <cerrno>

#include "platform/stream_files.h"

namespace platform {
namespace {

std::FILE* StreamOn(int descriptor, std::error_code& error) {
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    // In text mode the runtime would write each "\n" as "\r\n".
    _setmode(descriptor, _O_BINARY);
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        error.assign(errno, std::generic_category());
        _close(descriptor);
    }
    return stream;
}

}  // namespace

std::FILE* OpenExistingForWriting(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // Neither creates nor truncates: a missing file is an error, and old content stays until
    // written over.
    return StreamOn(_wopen(path.wstring().c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT), error);
}

std::FILE* DuplicateStream(std::FILE* stream, std::error_code& error) {
    error.clear();
    return StreamOn(_dup(_fileno(stream)), error);
}

bool IsSeekable(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // Only disk files count as seekable; consoles and pipes have other types.
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool ReaderHasGone(std::FILE*) {
    return false;
}

std::filesystem::path NameOfOpenStream(std::FILE* stream) {
    // The file's own name, where it has one (a console or a pipe has none).
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return {};
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
        if (length == 0) {
            return {};
        }
        // On success the length leaves out the closing null; when the buffer is too small it is
        // the size needed. A path of 300 characters does not fit the first 260, so the buffer
        // grows and the next call returns 300.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(length + 1);
    }
}

void UseBinaryStandardStreams() {
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
}

}  // namespace platform
