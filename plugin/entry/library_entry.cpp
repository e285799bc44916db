// The platform's load and unload notifications, in the module itself (not in
// the objects the unit tests link). Everything else about start-up is in
// module_lifetime.cpp.
#include "entry/module_lifetime.h"

#if defined(_WIN32)

#include <windows.h>

// Process attach and detach register and release the module; thread attach
// and detach do nothing. Every notification reports success.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            testora::HandleProcessAttach(instance);
            break;
        case DLL_PROCESS_DETACH:
            testora::HandleProcessDetach();
            break;
        default:
            break;
    }
    return TRUE;
}

#else

#include "platform/module_handle.h"

namespace {

// A shared library's constructor and destructor run when the loader maps and
// unmaps it: the process attach and detach of this platform (there is no
// thread notification). The handle is found from this function's address.
__attribute__((constructor)) void OnLibraryLoad() {
    void* handle = nullptr;
    platform::GetModuleHandleExW(
        platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount,
        reinterpret_cast<const void*>(&OnLibraryLoad), &handle);
    testora::HandleProcessAttach(handle);
}

__attribute__((destructor)) void OnLibraryUnload() {
    testora::HandleProcessDetach();
}

}  // namespace

#endif
