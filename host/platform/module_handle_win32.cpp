#include <windows.h>

#include "platform/module_handle.h"
#include "win32_text.h"

namespace platform {

static_assert(kModuleHandleFromAddress == GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS);
static_assert(kModuleHandleUnchangedRefcount == GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);

bool GetModuleHandleExW(std::uint32_t flags, const void* address, void** module) {
    *module = nullptr;
    // The same two flags as everywhere, so a module asks the same on every
    // platform; the answer is the system's.
    if (flags != (kModuleHandleFromAddress | kModuleHandleUnchangedRefcount) ||
        address == nullptr) {
        return false;
    }
    HMODULE handle = nullptr;
    if (!::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &handle)) {
        return false;
    }
    *module = handle;
    return true;
}

std::string ModuleFilePath(const void* module) {
    // A null handle would name the program itself.
    if (module == nullptr) {
        return {};
    }
    return LoadedModulePath(static_cast<HMODULE>(const_cast<void*>(module)));
}

}  // namespace platform
