#include "qelcore/small_block_allocator.h"

namespace qelcore {

std::pmr::memory_resource& SmallBlockResource() {
    // Never destroyed: modules may free blocks after this library's statics
    // are gone.
    static auto* resource = new std::pmr::synchronized_pool_resource();
    return *resource;
}

}  // namespace qelcore
