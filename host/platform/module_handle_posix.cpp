#include "platform/module_handle.h"

#include <dlfcn.h>

namespace platform {
namespace {

// The loaded object containing address, as the loader reports it.
bool FindLoadedObject(const void* address, Dl_info& info) {
    return address != nullptr && dladdr(address, &info) != 0 && info.dli_fbase != nullptr;
}

}  // namespace

bool GetModuleHandleExW(std::uint32_t flags, const void* address, void** module) {
    *module = nullptr;
    if (flags != (kModuleHandleFromAddress | kModuleHandleUnchangedRefcount)) {
        return false;
    }
    Dl_info info{};
    if (!FindLoadedObject(address, info)) {
        return false;
    }
    *module = info.dli_fbase;
    return true;
}

std::string ModuleFilePath(const void* module) {
    Dl_info info{};
    // A handle is a load base: an address inside a module that is not its
    // base names no module.
    if (!FindLoadedObject(module, info) || info.dli_fbase != module || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

}  // namespace platform
