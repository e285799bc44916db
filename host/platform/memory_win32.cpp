#include "platform/memory.h"

namespace platform {

// Large pages on Windows need a privilege a user's account lacks and memory
// reserved for them: blocks stay in small pages.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace platform
