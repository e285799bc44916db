/*
 * Hands a library handle from one owner to another, leaving the source null so that the handle is
 * closed only once.
 */
#include "platform/dynamic_library.h"

#include <utility>

namespace platform {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : mHandle(std::exchange(other.mHandle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test, self-assignment would close the handle it keeps.
    if (this != &other) {
        Close();
        mHandle = std::exchange(other.mHandle, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    Close();
}

}  // namespace platform
