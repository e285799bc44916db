#include <windows.h>
// io.h after windows.h: _get_osfhandle.
#include <io.h>

#include <cstdio>

#include "platform/file_facts.h"
#include "win32_handles.h"

namespace platform {
namespace {

// Links followed in one chain before it counts as a loop.
constexpr int kMaxLinks = 40;

}  // namespace

FileFacts FactsOfHandle(HANDLE handle, std::error_code& error) {
    FileFacts facts;
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
        case FILE_TYPE_PIPE:
            facts.kind = FileKind::kStream;  // a console, NUL or a pipe
            facts.pipe = GetFileType(handle) == FILE_TYPE_PIPE;
            return facts;
        case FILE_TYPE_DISK:
            break;
        default:
            facts.kind = FileKind::kOther;
            return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return {};
    }
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                         : FileKind::kRegular;
    // The volume and the file's index name it by any of its names.
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    // Windows files have a read-only attribute, not permission bits.
    facts.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return facts;
}

FileFacts Examine(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // No access asked: the facts only. Backup semantics open folders too.
    const HANDLE handle = CreateFileW(path.wstring().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            error.assign(static_cast<int>(code), std::system_category());
        }
        return {};
    }
    const FileFacts facts = FactsOfHandle(handle, error);
    CloseHandle(handle);
    return facts;
}

FileFacts ExamineStream(std::FILE* stream, std::error_code& error) {
    error.clear();
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return {};
    }
    return FactsOfHandle(handle, error);
}

std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::filesystem::path current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ignored;
        if (!std::filesystem::is_symlink(current, ignored)) {
            return current;  // not a link (or missing): the chain ends here
        }
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

}  // namespace platform
