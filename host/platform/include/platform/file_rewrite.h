// Changing an existing file's bytes where they are: the file keeps its
// inode, so its hard links, mode, owner and group stay as they were.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

#include "platform/file_facts.h"

namespace platform {

// Writes size bytes over the start of the file path names (links followed).
// error is std::errc::device_or_resource_busy, and nothing is written, when
// path no longer names the file examined as was (same device and inode). On
// a short write (a file-size limit) previous, the bytes that were there, is
// put back and error holds the reason. A FIFO or a character device, which
// cannot be sought in, is written the size bytes in order (opening a FIFO
// waits for its reader).
void RewriteInPlace(const std::filesystem::path& path, const FileFacts& was, const void* bytes,
                    const void* previous, std::size_t size, std::error_code& error);

}  // namespace platform
