/*
 * Answers questions about loaded modules through dladdr, with a module's load base as its handle.
 * GetModuleHandleExW turns an address into such a handle, ModuleFilePath turns the handle into a
 * path, and LoadedModuleResource reads the resources from the file at that path, not from memory.
 */
#include "platform/module_handle.h"

#include <dlfcn.h>

#include <algorithm>

#include "platform/module_resources.h"

namespace platform {
namespace {

// The loaded object containing address, as the loader reports it.
bool FindLoadedObject(const void* address, Dl_info& info) {
    return address != nullptr && dladdr(address, &info) != 0 && info.dli_fbase != nullptr;
}

}  // namespace

bool GetModuleHandleExW(std::uint32_t flags, const void* address, void** module) {
    *module = nullptr;
    // Both flags are required and no others: dladdr takes no reference, so the handle holds only
    // while the module stays loaded.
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

std::optional<std::vector<std::uint8_t>> LoadedModuleResource(const void* module,
                                                              const std::string& type,
                                                              const std::string& name) {
    const std::string path = ModuleFilePath(module);
    if (path.empty()) {
        return std::nullopt;
    }
    std::string error;
    auto resources = ReadModuleResources(path, error);
    if (!resources) {
        return std::nullopt;
    }
    // Folds ASCII letters only, whatever the locale: "version" finds "VERSION".
    const auto same = [](const std::string& a, const std::string& b) {
        const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
        return std::ranges::equal(a, b, [&](char x, char y) { return upper(x) == upper(y); });
    };
    for (ModuleResource& resource : *resources) {
        if (same(resource.type, type) && same(resource.name, name)) {
            // Moved out, as the list is dropped on return. The first match wins.
            return std::move(resource.bytes);
        }
    }
    return std::nullopt;
}

}  // namespace platform
