/*
 * Loads, searches and frees DLLs through the Windows loader, turning UTF-8 paths into wide strings
 * first. A successful Open holds one load of the library, which Close gives back; IsLoaded and
 * ModulePathOfAddress leave the load count unchanged.
 */
#include <windows.h>

#include "platform/dynamic_library.h"
#include "win32_text.h"

namespace platform {

DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string& error) {
    DynamicLibrary library;
    // A file that is not a library, or one whose dependencies are missing,
    // is an error returned here, never a message box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    library.mHandle = LoadLibraryW(WideFromUtf8(path).c_str());
    // Read before the error mode is restored, since that call could replace the thread's last
    // error.
    const DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (library.mHandle == nullptr) {
        error = "cannot load " + path + ": " + SystemMessage(code);
    }
    return library;
}

void* DynamicLibrary::FindSymbol(const char* name) const {
    if (mHandle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name));
}

void DynamicLibrary::Close() {
    if (mHandle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(mHandle));
        mHandle = nullptr;
    }
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    return GetModuleHandleW(WideFromUtf8(path).c_str()) != nullptr;
}

std::string ModulePathOfAddress(const void* address) {
    HMODULE module = nullptr;
    // Null is refused first because GetModuleHandleExW takes a null name to mean the process's own
    // executable.
    if (address == nullptr ||
        !::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    return LoadedModulePath(module);
}

}  // namespace platform
