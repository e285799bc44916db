/*
 * Looks up a resource of a loaded module by UTF-16 name and type. Both keys are narrowed to ASCII
 * before the platform searches, and it takes the type ahead of the name. The output is cleared
 * first, so a false result leaves it empty.
 */
#include "qelcore/binary_from_module.h"

#include <optional>
#include <string>

#include "platform/module_handle.h"

namespace qelcore {
namespace {

// Resource keys are ASCII; a wide key with anything else matches nothing.
std::optional<std::string> AsciiKey(const std::u16string& key) {
    std::string ascii;
    for (const char16_t c : key) {
        // One bad unit, such as U+00E9 or an embedded null, rejects the whole key.
        if (c == 0 || c > 0x7F) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c));
    }
    return ascii;
}

}  // namespace

bool GetBinaryFromModule(void* moduleHandle, const std::u16string& resourceName,
                         const std::u16string& resourceType, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const auto name = AsciiKey(resourceName);
    const auto type = AsciiKey(resourceType);
    if (!name || !type) {
        return false;
    }
    auto found = platform::LoadedModuleResource(moduleHandle, *type, *name);
    if (!found) {
        return false;
    }
    bytes = std::move(*found);
    return true;
}

}  // namespace qelcore
