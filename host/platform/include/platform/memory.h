// How the system backs the process's memory.
#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back a large block, not yet touched, with large pages
// where it offers them: a 1080p frame of floats is 33 MB, 8,000 faults of
// small pages the first time it is written, about 17 of large ones. Nothing
// where the system has no such request; the block's contents are the same
// either way.
void AdviseLargePages(void* block, std::size_t bytes);

}  // namespace platform
