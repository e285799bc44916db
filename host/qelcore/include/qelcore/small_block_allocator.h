// The host's allocator for small, short-lived blocks: strings, map nodes,
// lists exchanged with the host's libraries.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace qelcore {

#pragma GCC visibility push(default)

// [any thread] The process's pooled resource (a synchronised pool). It lives
// until the process ends, so blocks freed during static destruction stay
// valid to free.
std::pmr::memory_resource& SmallBlockResource();

#pragma GCC visibility pop

// An allocator for the standard containers over SmallBlockResource. All
// instances are interchangeable.
template <typename T>
class SmallBlockAllocator {
  public:
    using value_type = T;

    SmallBlockAllocator() noexcept = default;
    template <typename U>
    SmallBlockAllocator(const SmallBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        return static_cast<T*>(SmallBlockResource().allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        SmallBlockResource().deallocate(block, count * sizeof(T), alignof(T));
    }

    template <typename U>
    friend bool operator==(const SmallBlockAllocator&, const SmallBlockAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace qelcore
