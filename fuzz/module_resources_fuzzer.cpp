// Reading the resources of a module file and describing it, as testora-host
// list and info do without loading it, on any file at all: the input is the
// file's bytes, whole or cut short.
//
// Both must answer every file with a result or a reason, never read outside
// what they were given; the resources returned must be what a build could
// have packed, and a description must print as text and as JSON.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "module/plugin_description.h"
#include "platform/module_resources.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One anonymous in-memory file for every input, reached by its /proc path.
int ModuleFile() {
    static const int fd = memfd_create("module", MFD_CLOEXEC);
    Check(fd >= 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ModuleFile();
    Check(ftruncate(fd, 0) == 0);
    Check(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::string reason;
    if (const auto description = host::DescribePluginFile(path, reason)) {
        std::ostringstream text;
        host::PrintDescription(text, *description, true);
        Check(!text.str().empty());
        Check(!host::ToJson(*description, true).dump().empty());
    } else {
        Check(!reason.empty());
    }

    std::string error;
    const auto resources = platform::ReadModuleResources(path, error);
    if (!resources) {
        Check(!error.empty());
        return 0;
    }
    // Every range returned came from the file (ranges may share bytes); a
    // build could pack what was read.
    for (const platform::ModuleResource& resource : *resources) {
        Check(platform::IsResourceKey(resource.type) && platform::IsResourceKey(resource.name));
        Check(resource.bytes.size() <= size);
    }
    Check(!platform::PackResources(*resources).empty());
    return 0;
}
