#include "platform/file_rename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

void RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error) {
    error.clear();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error.assign(errno, std::generic_category());
        return;
    }
    // File systems without the flag: a hard link fails when to exists.
    if (link(from.c_str(), to.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        return;
    }
    unlink(from.c_str());
}

}  // namespace platform
