#include "module_location.h"

#include <string>

#include "platform/module_handle.h"

namespace testora_gst {

std::filesystem::path DefaultModulePath() {
    void* self = nullptr;
    if (!platform::GetModuleHandleExW(
            platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount,
            reinterpret_cast<const void*>(&DefaultModulePath), &self)) {
        return {};
    }
    const std::string plugin = platform::ModuleFilePath(self);
    if (plugin.empty()) {
        return {};
    }
    // A plug-in found through a relative GST_PLUGIN_PATH is named relative to
    // the folder the program started in.
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(plugin), error).parent_path();
    return (folder / TESTORA_MODULE_FROM_GST_PLUGIN).lexically_normal();
}

}  // namespace testora_gst
