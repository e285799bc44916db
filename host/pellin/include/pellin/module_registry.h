// Which modules are registered with the host's object model right now.
#pragma once

#include <string>
#include <vector>

namespace pellin {

struct RegisteredModule {
    const void* handle;
    std::string path;  // the file it was loaded from
};

// [any thread] The modules whose Module object exists, in the order they
// were created.
std::vector<RegisteredModule> RegisteredModules();

}  // namespace pellin
