// What a path names on the file system, as an output or an input sees it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

enum class FileKind {
    kMissing,    // nothing by that name (a dangling link's target included)
    kRegular,    // an ordinary file
    kStream,     // a character device or a FIFO: written as it is, never replaced
    kDirectory,  // a folder
    kOther,      // a socket, a block device, ...
};

// The file a path or an open descriptor reaches, links followed.
struct FileFacts {
    FileKind kind = FileKind::kMissing;
    // A FIFO or pipe (kind kStream): it cannot be sought in, and opening it
    // for writing waits until it has a reader.
    bool pipe = false;
    std::uint64_t device = 0;  // with inode: the same file by any name
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;

    bool SameFileAs(const FileFacts& other) const {
        return kind != FileKind::kMissing && other.kind != FileKind::kMissing &&
               device == other.device && inode == other.inode;
    }
};

// Facts of the file path names, symbolic links followed. A missing file is
// kind kMissing with no error; error holds any other reason the file could
// not be examined (a parent that is not a folder, no permission).
FileFacts Examine(const std::filesystem::path& path, std::error_code& error);
// Facts of the file behind an open stream (standard output, say).
FileFacts ExamineStream(std::FILE* stream, std::error_code& error);

// The path that path's chain of symbolic links ends at, relative targets
// taken from the link's own folder; the last name need not exist (a
// dangling link gives the name it points at). error on a loop or an
// unreadable link.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error);

}  // namespace platform
