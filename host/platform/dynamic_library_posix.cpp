#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "module_file.h"
#include "resource_readers.h"

namespace platform {

DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string& error) {
    DynamicLibrary library;
    // A library cut short is refused before the loader maps it (touching
    // its missing pages would end the process). A name the loader searches
    // for, or a file that cannot be read here, is left to the loader.
    if (const ModuleFile file(path);
        file.Error().empty() && !ElfSegmentsLieInsideTheFile(file, error)) {
        return library;
    }
    // RTLD_LOCAL: a module's symbols stay its own, as on a host that loads
    // many plug-ins side by side.
    library.mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.mHandle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
    }
    return library;
}

void* DynamicLibrary::FindSymbol(const char* name) const {
    return mHandle != nullptr ? dlsym(mHandle, name) : nullptr;
}

void DynamicLibrary::Close() {
    if (mHandle != nullptr) {
        dlclose(mHandle);
        mHandle = nullptr;
    }
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    // RTLD_NOLOAD finds a loaded library without loading it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

std::string ModulePathOfAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

}  // namespace platform
