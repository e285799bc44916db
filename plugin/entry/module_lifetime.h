// The module's registration with the host's object model, made when the
// library loads and dropped when it unloads. library_entry.cpp calls these
// from the platform's load and unload notifications.
#pragma once

#include "pellin/module.h"

namespace testora {

// Empty (zero) until the module is registered: constant-initialised, it is
// valid before any static constructor of the module runs.
extern pellin::ModuleReference gModule;

// [loader thread, once, before the host's first call] Registers the module
// whose handle is given and keeps the reference in gModule. Module::Create's
// result is not examined: a module the host could not register still runs.
void HandleProcessAttach(void* moduleHandle);

// [loader thread, once, after the host's last call] Drops gModule's
// reference; the last one deletes the Module object and returns its count.
void HandleProcessDetach();

}  // namespace testora
