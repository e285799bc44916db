// Moving a finished file into place.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Renames from to to unless to exists, in one step: a file that appears
// under the final name meanwhile is never replaced. On failure error holds
// the reason (std::errc::file_exists when to exists).
void RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error);

}  // namespace platform
