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

// From here on, blocks of up to 32 MB come from the process's heap, and what
// it frees stays there for its next blocks: not handed back to the system to
// be mapped, faulted in and cleared again when the next picture is decoded
// or frame drawn (a fault of fresh memory costs more than the writing of
// it). For a process that allocates and frees such blocks all along and
// ends soon; its resident memory stays at its peak. Nothing where the
// system's allocator has no such setting.
void ReuseFreedMemory();

}  // namespace platform
