// What a host learns of a plug-in file without loading it: its resources and
// the registration its property list holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/module_resources.h"

namespace host {

struct ResourceSummary {
    std::string type;
    std::string name;
    std::size_t size;
};

struct PluginDescription {
    std::filesystem::path path;
    std::string nameKey;  // the localisation key of the name
    std::string name;     // localised: the key's default text
    std::string matchName;
    std::string category;
    std::optional<std::uint32_t> fileType;  // from the IMPT marker
    std::string entryPointX86;
    std::string entryPointX64;
    // ePVR, eSVR, eVER, as 32-bit little-endian words.
    std::array<std::optional<std::uint32_t>, 3> versions;
    std::vector<ResourceSummary> resources;
};

// UsageError unless path names a regular file (through links), saying what
// it is instead: missing, a directory, a device or a FIFO (never opened, so
// never waited on).
void CheckPluginFileKind(const std::filesystem::path& path);

// Reads the file's resources and its property list, every field checked
// against the bytes it has. nullopt, with the reason, for a file that is not
// a plug-in: a module for another system or processor, not a module with
// resources, no property list, a damaged one, or
// a kind other than 'IMPT'. Texts are kept to printable ASCII ('?' for any
// other byte). resources, if given, receives the file's resources.
std::optional<PluginDescription> DescribePluginFile(
    const std::filesystem::path& path, std::string& reason,
    std::vector<platform::ModuleResource>* resources = nullptr);

// The description as lines of text (resources table included if withResources).
void PrintDescription(std::ostream& out, const PluginDescription& description, bool withResources);
nlohmann::json ToJson(const PluginDescription& description, bool withResources);

// A four-character code as text, first character from the top byte: 'TSTR'.
std::string FourCharacterCode(std::uint32_t code);

}  // namespace host
