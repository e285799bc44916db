// The resources of a module file: typed, named blobs that a host reads
// without loading the module (to list it) and that the module reads back
// (its dialog layout).
//
// In an ELF module they live in one section that is not loaded, so they cost
// no memory at run time and survive strip. The section holds a container,
// all fields little-endian 32-bit:
//   magic "TRSC", format version 1, entry count N,
//   N entries of {type offset, type size, name offset, name size, data offset, data size},
//   then the strings and the data.
// Offsets count from the start of the section. Types and names are printable
// ASCII without spaces; an integer id is written as '#' and its decimal digits.
//
// In a PE module (Windows) they are the file's own resources, in its resource
// directory: the numbered types BITMAP (2) and VERSION (16) by those names,
// other types and the names as written, or '#' and the id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kResourceSectionName = ".testora.resources";

namespace resource_container {
inline constexpr char kMagic[4] = {'T', 'R', 'S', 'C'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;  // magic, version, count
inline constexpr std::size_t kEntrySize = 24;   // six 32-bit words
inline constexpr std::size_t kDataAlignment = 8;
}  // namespace resource_container

struct ModuleResource {
    std::string type;
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// [any thread] The resources of the module file at path: an ELF module's in
// the order they were packed, a PE module's in the order of its directory
// (named types first; of each name its first language). nullopt, with error
// saying why, when the file cannot be read, is neither ELF nor PE (on
// Windows: is not PE), has no resources, or they are damaged anywhere (a
// bounds or format check fails): nothing of a damaged file is returned.
std::optional<std::vector<ModuleResource>> ReadModuleResources(const std::filesystem::path& path,
                                                               std::string& error);

// The container for these resources, as the build packs it into a module.
// Throws std::invalid_argument for a type or name that the reader would
// refuse, or a container past 4 GiB.
std::vector<std::uint8_t> PackResources(const std::vector<ModuleResource>& resources);

// True if text may be a resource type or name.
bool IsResourceKey(const std::string& text);

// The number of a type that a PE file's directory holds by number (BITMAP,
// VERSION), or nullopt for a type held by name.
std::optional<std::uint16_t> StandardResourceTypeId(const std::string& type);
// The type written for a numbered type of a PE file's directory: its
// standard name, or '#' and the number.
std::string ResourceTypeOfId(std::uint16_t id);

}  // namespace platform
