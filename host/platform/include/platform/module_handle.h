// The handle of a loaded module: what a module asks for to find its own
// resources, and what the host's libraries take to name a module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kModuleHandleFromAddress =
    4;  // as GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
inline constexpr std::uint32_t kModuleHandleUnchangedRefcount = 2;  // as ..._UNCHANGED_REFCOUNT

// The handle of the loaded module that contains address (its load base),
// without adding to its load count; false and *module null if none. [any
// thread] Only the two flags above, together, are offered: a handle here
// never holds the module loaded, so a request for a counted handle (or by
// name) is refused. module may not be null.
bool GetModuleHandleExW(std::uint32_t flags, const void* address, void** module);

// The path of the file the module with this handle was loaded from, or an
// empty string when no loaded module has this handle. [any thread]
std::string ModuleFilePath(const void* module);

// The bytes of the resource of this type and name (ASCII, either case; a
// name "#N" is the number N) in the loaded module with this handle, or
// nullopt when it has none. Windows finds it in the loaded image
// (FindResourceW, LoadResource, SizeofResource); elsewhere it is read from
// the module's file. [any thread]
std::optional<std::vector<std::uint8_t>> LoadedModuleResource(const void* module,
                                                              const std::string& type,
                                                              const std::string& name);

}  // namespace platform
