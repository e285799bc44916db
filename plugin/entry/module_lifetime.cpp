/*
 * Creates the module into gModule at load and releases that same reference at unload.
 */
#include "entry/module_lifetime.h"

namespace testora {

constinit pellin::ModuleReference gModule{};

void HandleProcessAttach(void* moduleHandle) {
    pellin::Module::Create(moduleHandle, gModule);
}

void HandleProcessDetach() {
    gModule.Release();
}

}  // namespace testora
