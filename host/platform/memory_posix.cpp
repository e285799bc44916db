#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

namespace platform {

void AdviseLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // madvise takes whole pages: those that lie within the block.
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || block == nullptr) {
        return;
    }
    const auto size = static_cast<std::uintptr_t>(page);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + size - 1) / size * size;
    const std::uintptr_t end = (start + bytes) / size * size;
    if (end > first) {
        // Advice only: where it is refused, the pages are small ones.
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

void ReuseFreedMemory() {
#if defined(__GLIBC__)
    // 32 MiB is the most glibc takes: a 1080p frame of floats is under it.
    // Failures leave the allocator as it was.
    constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 8 * kLargestHeapBlock);
#endif
}

}  // namespace platform
