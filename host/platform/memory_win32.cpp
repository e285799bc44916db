#include "platform/memory.h"

namespace platform {

// Large pages on Windows need a privilege a user's account lacks and memory
// reserved for them: blocks stay in small pages.
void AdviseLargePages(void*, std::size_t) {}

// The C library's heap keeps what is freed as it sees fit.
void ReuseFreedMemory() {}

}  // namespace platform
