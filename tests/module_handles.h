// Module handles for tests: the handle of whatever library holds an address.
#pragma once

#include "platform/module_handle.h"

// The handle (load base) of the library holding address, or null.
inline void* HandleOfLibraryHolding(const void* address) {
    void* handle = nullptr;
    platform::GetModuleHandleExW(
        platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount, address,
        &handle);
    return handle;
}
