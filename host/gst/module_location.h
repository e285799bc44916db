// Where the elements find the module.
#pragma once

#include <filesystem>

namespace testora_gst {

// The module installed (or built) with this plug-in: in the Testora plug-ins
// folder, found from the folder this plug-in was loaded from. Empty if the
// loader cannot say where this plug-in is.
std::filesystem::path DefaultModulePath();

}  // namespace testora_gst
