#include "qelcore/binary_from_module.h"

#include <algorithm>

#include "platform/module_handle.h"
#include "platform/module_resources.h"

namespace qelcore {
namespace {

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Resource keys are ASCII; a wide key with anything else matches nothing.
bool SameKey(const std::string& key, const std::u16string& wanted) {
    return std::ranges::equal(key, wanted, [](char a, char16_t b) {
        return UpperAscii(static_cast<unsigned char>(a)) == UpperAscii(b);
    });
}

}  // namespace

bool GetBinaryFromModule(void* moduleHandle, const std::u16string& resourceName,
                         const std::u16string& resourceType, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const std::string path = platform::ModuleFilePath(moduleHandle);
    if (path.empty()) {
        return false;
    }
    std::string error;
    auto resources = platform::ReadModuleResources(path, error);
    if (!resources) {
        return false;
    }
    for (platform::ModuleResource& resource : *resources) {
        if (SameKey(resource.type, resourceType) && SameKey(resource.name, resourceName)) {
            bytes = std::move(resource.bytes);
            return true;
        }
    }
    return false;
}

}  // namespace qelcore
