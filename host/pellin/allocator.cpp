#include "pellin/allocator.h"

#include <atomic>
#include <new>

namespace pellin {
namespace {

// Constant-initialised, so it is valid before and after every static
// constructor and destructor of the process.
constinit std::atomic<std::size_t> gLiveBlocks{0};

}  // namespace

void* Allocator::Allocate(std::size_t size) {
    void* block = ::operator new(size == 0 ? 1 : size);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Allocator::Dispose(void* block) noexcept {
    if (block != nullptr) {
        gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
        ::operator delete(block);
    }
}

std::size_t Allocator::LiveBlocks() noexcept {
    return gLiveBlocks.load(std::memory_order_relaxed);
}

}  // namespace pellin
