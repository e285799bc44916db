// The object model's allocator: blocks that a module and the host's
// libraries hand to each other, such as the count of a module reference.
#pragma once

#include <cstddef>

namespace pellin {

class Allocator {
  public:
    // [any thread] A block of at least size bytes, aligned for any object;
    // throws std::bad_alloc. The caller owns it until it returns it through
    // Dispose.
    static void* Allocate(std::size_t size);
    // [any thread] Returns a block from Allocate; null does nothing.
    static void Dispose(void* block) noexcept;
    // [any thread] How many blocks are allocated and not yet disposed: what
    // a host checks to see that an unloaded module left nothing behind.
    static std::size_t LiveBlocks() noexcept;
};

}  // namespace pellin
