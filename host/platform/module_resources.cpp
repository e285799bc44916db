/*
 * Reads the resources of a module file and converts between a list of resources and its packed
 * container. ReadModuleResources picks the ELF or PE reader by the file's first bytes. The
 * container is a header, a table with one entry per resource, then the contents; PackResources
 * writes it and ParseContainer reads it back, so a change of layout must be made in both. Parsing
 * reports failure through error and nullopt, while packing throws.
 */
#include "platform/module_resources.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "resource_readers.h"

namespace platform {
namespace {

namespace layout = resource_container;

// Copied rather than read through a pointer, as offset need not be aligned. The caller has checked
// that four bytes are there.
std::uint32_t ReadWord(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// Overwrites four bytes in place and does not grow the vector: offset + 4 must already lie inside
// it.
void AppendWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("resource container past 4 GiB");
    }
    const auto word = static_cast<std::uint32_t>(value);
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

// The numbered types that have a name of their own.
constexpr std::array<std::pair<std::uint16_t, const char*>, 2> kStandardTypes = {{
    {2, "BITMAP"},
    {16, "VERSION"},
}};

}  // namespace

// Every range is checked against the container before it is read.
std::optional<std::vector<ModuleResource>> ParseContainer(const std::vector<std::uint8_t>& bytes,
                                                          std::string& error) {
    const std::size_t size = bytes.size();
    // The size is tested first: it keeps the comparison inside the bytes and the subtraction below
    // from wrapping.
    if (size < layout::kHeaderSize ||
        std::memcmp(bytes.data(), layout::kMagic, sizeof layout::kMagic) != 0) {
        error = "the resource section has no container";
        return std::nullopt;
    }
    if (ReadWord(bytes, 4) != layout::kVersion) {
        error = "the resource container's format is unknown";
        return std::nullopt;
    }
    const std::uint64_t count = ReadWord(bytes, 8);
    // Divided rather than multiplied, so that a huge count cannot overflow. It also bounds the
    // memory reserved below by the container's real size.
    if (count > (size - layout::kHeaderSize) / layout::kEntrySize) {
        error = "the resource container's table is truncated";
        return std::nullopt;
    }
    // The bytes of the range named by words (word, word + 1) of an entry.
    const auto range = [&bytes, size](std::size_t entry, std::size_t word, auto& out) {
        const std::uint64_t offset = ReadWord(bytes, entry + 4 * word);
        const std::uint64_t length = ReadWord(bytes, entry + 4 * word + 4);
        // The order matters: size - offset would wrap if offset were past the end. An empty range
        // at the very end is accepted.
        if (offset > size || length > size - offset) {
            return false;
        }
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        out.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
        return true;
    };
    std::vector<ModuleResource> resources;
    resources.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = layout::kHeaderSize + i * layout::kEntrySize;
        ModuleResource resource;
        // Six words per entry: offset and length of the type (0, 1), of the name (2, 3) and of the
        // bytes (4, 5).
        if (!range(entry, 0, resource.type) || !range(entry, 2, resource.name) ||
            !range(entry, 4, resource.bytes)) {
            error = "resource " + std::to_string(i) + " lies outside the container";
            return std::nullopt;
        }
        if (!IsResourceKey(resource.type) || !IsResourceKey(resource.name)) {
            error = "resource " + std::to_string(i) + " has a malformed type or name";
            return std::nullopt;
        }
        resources.push_back(std::move(resource));
    }
    return resources;
}

// Compares case exactly, so callers pass the type in upper case.
std::optional<std::uint16_t> StandardResourceTypeId(const std::string& type) {
    for (const auto& [id, name] : kStandardTypes) {
        if (type == name) {
            return id;
        }
    }
    return std::nullopt;
}

// Gives 16 as "VERSION" and, having no name for it, 10 as "#10".
std::string ResourceTypeOfId(std::uint16_t id) {
    for (const auto& [standardId, name] : kStandardTypes) {
        if (id == standardId) {
            return name;
        }
    }
    return "#" + std::to_string(id);
}

bool IsResourceKey(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        // Refuses spaces, control characters and everything outside ASCII. Bytes from 128 up fail
        // either way: they are negative where char is signed and past '~' where it is not.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<ModuleResource>> ReadModuleResources(const std::filesystem::path& path,
                                                               std::string& error) {
    const ModuleFile file(path);
    if (!file.Error().empty()) {
        error = "cannot read " + path.string() + ": " + file.Error();
        return std::nullopt;
    }
    constexpr char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
    // Empty for a file under four bytes, which then falls through to the last error.
    const auto magic = file.Read(0, sizeof kElfMagic);
    if (magic && std::memcmp(magic->data(), kElfMagic, sizeof kElfMagic) == 0) {
#if defined(_WIN32)
        error = "an ELF file, not a module of this platform";
        return std::nullopt;
#else
        return ReadElfResources(file, error);
#endif
    }
    if (magic && (*magic)[0] == 'M' && (*magic)[1] == 'Z') {
        return ReadPeResources(file, error);
    }
    error = "not a module file (neither ELF nor PE)";
    return std::nullopt;
}

std::vector<std::uint8_t> PackResources(const std::vector<ModuleResource>& resources) {
    // The table gets its full size first, so that contents can be appended behind it while its
    // entries are filled in.
    std::vector<std::uint8_t> bytes(layout::kHeaderSize + resources.size() * layout::kEntrySize);
    std::memcpy(bytes.data(), layout::kMagic, sizeof layout::kMagic);
    AppendWord(bytes, 4, layout::kVersion);
    AppendWord(bytes, 8, resources.size());
    const auto append = [&bytes](std::size_t entry, const auto& content, std::size_t alignment) {
        // Pads with zeros up to the next multiple: 45 bytes at an alignment of 8 become 48. The
        // offset is recorded after the padding and before the content goes in.
        bytes.resize((bytes.size() + alignment - 1) / alignment * alignment);
        AppendWord(bytes, entry, bytes.size());
        AppendWord(bytes, entry + 4, content.size());
        bytes.insert(bytes.end(), content.begin(), content.end());
    };
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const ModuleResource& resource = resources[i];
        // The same test as in ParseContainer, so that nothing is packed that could not be read
        // back.
        if (!IsResourceKey(resource.type) || !IsResourceKey(resource.name)) {
            throw std::invalid_argument("bad resource type or name: '" + resource.type + "' '" +
                                        resource.name + "'");
        }
        const std::size_t entry = layout::kHeaderSize + i * layout::kEntrySize;
        // Byte offsets 0, 8 and 16 are the word pairs ParseContainer reads. Only the data is
        // aligned; the texts are packed tightly.
        append(entry, resource.type, 1);
        append(entry + 8, resource.name, 1);
        append(entry + 16, resource.bytes, layout::kDataAlignment);
    }
    return bytes;
}

}  // namespace platform
