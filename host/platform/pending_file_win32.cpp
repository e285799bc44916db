/*
 * Writes a named partial file beside its destination and renames it into place on publishing.
 * Create makes the file through the Win32 API and wraps its handle in a C runtime descriptor,
 * which OpenStream duplicates for each stream. Publish closes that descriptor for good, so it
 * comes last. Unless it succeeded, the destructor deletes the partial file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <windows.h>
// io.h after windows.h: _get_osfhandle.
#include <io.h>
#include <process.h>

#include <cerrno>
#include <string>

#include "partial_name.h"
#include "platform/file_rename.h"
#include "platform/pending_file.h"

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& finalPath, int descriptor, bool unnamed,
                         std::filesystem::path name)
    : mFinalPath(finalPath), mDescriptor(descriptor), mUnnamed(unnamed), mName(std::move(name)) {}

// Windows files always have a name: the partial file is a named one beside
// the final name, and a rename publishes it.
std::unique_ptr<PendingFile> PendingFile::Create(const std::filesystem::path& finalPath,
                                                 std::error_code& error) {
    error.clear();
    const std::filesystem::path partial = PartialNameBeside(finalPath, _getpid());
    // Shared for deleting, so that an interrupt can remove it while it is
    // open (platform/interrupts.h).
    const HANDLE handle = CreateFileW(partial.wstring().c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // The two common failures become portable error codes, comparable with std::errc values;
        // other codes keep their Windows number in the system category.
        error = code == ERROR_PATH_NOT_FOUND
                    ? std::make_error_code(std::errc::no_such_file_or_directory)
                : code == ERROR_ACCESS_DENIED
                    ? std::make_error_code(std::errc::permission_denied)
                    : std::error_code(static_cast<int>(code), std::system_category());
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    // On success the descriptor owns the handle and _close closes both. On failure the handle is
    // still ours and the new file already exists, so both are undone here, after errno has been
    // read.
    if (descriptor < 0) {
        error = LastError();
        CloseHandle(handle);
        DeleteFileW(partial.wstring().c_str());
        return nullptr;
    }
    return std::unique_ptr<PendingFile>(new PendingFile(finalPath, descriptor, false, partial));
}

PendingFile::~PendingFile() {
    if (mDescriptor >= 0) {
        _close(mDescriptor);
    }
    if (!mPublished) {
        // TakeModeAndOwner may have made the file read-only, and _wunlink refuses such files.
        _wchmod(mName.wstring().c_str(), _S_IREAD | _S_IWRITE);
        _wunlink(mName.wstring().c_str());
    }
}

std::FILE* PendingFile::OpenStream(std::error_code& error) const {
    error.clear();
    const int copy = _dup(mDescriptor);
    std::FILE* stream = copy >= 0 ? _fdopen(copy, "wb") : nullptr;
    if (stream == nullptr) {
        error = LastError();
        if (copy >= 0) {
            _close(copy);
        }
    }
    return stream;
}

void PendingFile::TakeModeAndOwner(const FileFacts& facts, std::error_code& error) {
    // Only the read-only attribute carries over; owners are the system's.
    error.clear();
    // 0200 is the owner's write bit: mode 0444 has it clear and sets read-only, 0644 has it set
    // and changes nothing. This goes by the partial name, so it must run before Publish renames
    // the file.
    if ((facts.mode & 0200) == 0 && _wchmod(mName.wstring().c_str(), _S_IREAD) != 0) {
        error = LastError();
    }
}

void PendingFile::Publish(bool replace, std::error_code& error) {
    error.clear();
    // An open file cannot be renamed here: closed first.
    const bool closed = _close(mDescriptor) == 0;
    mDescriptor = -1;
    if (!closed) {
        // Returning with mPublished still false leaves the partial file to the destructor, and the
        // final name untouched.
        error = LastError();
        return;
    }
    if (replace) {
        // MOVEFILE_WRITE_THROUGH holds the call back until the move has reached the disk.
        if (!MoveFileExW(mName.wstring().c_str(), mFinalPath.wstring().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error.assign(static_cast<int>(GetLastError()), std::system_category());
        }
    } else {
        RenameNoReplace(mName, mFinalPath, error);
    }
    mPublished = !error;
}

}  // namespace platform
