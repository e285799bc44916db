#include <windows.h>

#include <algorithm>

#include "platform/module_handle.h"
#include "platform/module_resources.h"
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

std::optional<std::vector<std::uint8_t>> LoadedModuleResource(const void* module,
                                                              const std::string& type,
                                                              const std::string& name) {
    // Only a loaded module's handle (its load base) is looked into: the
    // loader knows its file.
    if (name.empty() || type.empty() || ModuleFilePath(module).empty()) {
        return std::nullopt;
    }
    const auto handle = static_cast<HMODULE>(const_cast<void*>(module));
    // The standard types by their numbers; the system takes "#N" names as
    // numbers and compares names without regard to case.
    std::string upperType = type;
    std::transform(upperType.begin(), upperType.end(), upperType.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    const auto standard = StandardResourceTypeId(upperType);
    const std::wstring wideType = WideFromUtf8(type);
    const std::wstring wideName = WideFromUtf8(name);
    HRSRC found = FindResourceW(handle, wideName.c_str(),
                                standard ? MAKEINTRESOURCEW(*standard) : wideType.c_str());
    if (found == nullptr) {
        return std::nullopt;
    }
    const HGLOBAL loaded = LoadResource(handle, found);
    const DWORD size = SizeofResource(handle, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr && size != 0) {
        return std::nullopt;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(first, first + size);
}

}  // namespace platform
