/*
 * Moves a file with one call that refuses a taken name, then turns a Windows failure code into an
 * std::error_code.
 */
#include <windows.h>

#include "platform/file_rename.h"

namespace platform {

void RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error) {
    error.clear();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) {
        return;
    }
    const DWORD code = GetLastError();
    // Either code means the name is taken; both become the portable file_exists.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        error = std::make_error_code(std::errc::file_exists);
    } else {
        error.assign(static_cast<int>(code), std::system_category());
    }
}

}  // namespace platform
