// Where a file is written before it is published under its final name: the
// part both systems share.
#pragma once

#include <filesystem>

namespace platform {

// The folder a path's file is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// A hidden name beside finalPath, unique to this process and call; the
// final name is shortened to keep it within a file name's length.
std::filesystem::path PartialNameBeside(const std::filesystem::path& finalPath, long processId);

}  // namespace platform
