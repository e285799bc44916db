// The resource directory of a PE file (a Windows module), read from the file
// without loading it. Every offset and count is checked against the bytes
// it names before they are read.
#include <cstring>
#include <set>

#include "resource_readers.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The file's headers, at offsets from their starts.
namespace dos_header {
inline constexpr char kMagic[2] = {'M', 'Z'};
inline constexpr std::size_t kPeHeaderOffset = 0x3C;  // uint32
inline constexpr std::size_t kSize = 0x40;
}  // namespace dos_header
namespace pe_header {
inline constexpr char kSignature[4] = {'P', 'E', 0, 0};
inline constexpr std::size_t kSectionCount = 6;         // uint16, after the signature
inline constexpr std::size_t kOptionalHeaderSize = 20;  // uint16
inline constexpr std::size_t kOptionalHeader = 24;      // the optional header follows
}  // namespace pe_header
namespace optional_header {
inline constexpr std::size_t kMagic = 0;  // uint16
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// The data directories' count and the directories (RVA, size), by magic.
inline constexpr std::size_t kDirectoryCountPe32 = 92;
inline constexpr std::size_t kDirectoryCountPe32Plus = 108;
inline constexpr std::size_t kResourceDirectoryIndex = 2;
inline constexpr std::size_t kDirectorySize = 8;
}  // namespace optional_header
namespace section_header {
inline constexpr std::size_t kVirtualSize = 8;      // uint32
inline constexpr std::size_t kVirtualAddress = 12;  // uint32
inline constexpr std::size_t kRawSize = 16;         // uint32
inline constexpr std::size_t kRawOffset = 20;       // uint32
inline constexpr std::size_t kSize = 40;
}  // namespace section_header
// The resource directory: tables of entries, three levels deep (type, name,
// language), offsets from the directory's start.
namespace resource_table {
inline constexpr std::size_t kNamedCount = 12;  // uint16
inline constexpr std::size_t kIdCount = 14;     // uint16
inline constexpr std::size_t kSize = 16;        // the entries follow
inline constexpr std::size_t kEntryKey = 0;     // uint32: an id, or a name's offset | high bit
inline constexpr std::size_t kEntryTarget = 4;  // uint32: a data entry, or a table | high bit
inline constexpr std::size_t kEntrySize = 8;
inline constexpr std::uint32_t kHighBit = 0x80000000;
inline constexpr std::size_t kDataRva = 0;   // uint32, of a data entry
inline constexpr std::size_t kDataSize = 4;  // uint32
inline constexpr std::size_t kDataEntrySize = 16;
inline constexpr int kLevels = 3;
}  // namespace resource_table

std::uint16_t Read16(const Bytes& bytes, std::size_t offset) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::uint32_t Read32(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool Fits(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Where the resource directory lies: its section's bytes as the file holds
// them, and the directory's RVA and the section's.
struct ResourceSection {
    Bytes bytes;
    std::uint32_t sectionRva = 0;
    std::uint32_t directoryRva = 0;
};

std::optional<ResourceSection> FindResourceSection(const ModuleFile& file, std::string& error) {
    const auto damaged = [&error](const char* what) {
        error = std::string("the file is truncated or its ") + what + " is damaged";
        return std::nullopt;
    };
    const auto dos = file.Read(0, dos_header::kSize);
    if (!dos || std::memcmp(dos->data(), dos_header::kMagic, sizeof dos_header::kMagic) != 0) {
        error = "not a PE file";
        return std::nullopt;
    }
    const std::uint32_t peOffset = Read32(*dos, dos_header::kPeHeaderOffset);
    const auto pe = file.Read(peOffset, pe_header::kOptionalHeader);
    if (!pe || std::memcmp(pe->data(), pe_header::kSignature, sizeof pe_header::kSignature) != 0) {
        error = "not a PE file (no PE header)";
        return std::nullopt;
    }
    const std::uint16_t optionalSize = Read16(*pe, pe_header::kOptionalHeaderSize);
    const std::uint16_t sectionCount = Read16(*pe, pe_header::kSectionCount);
    const std::uint64_t optionalOffset = std::uint64_t{peOffset} + pe_header::kOptionalHeader;
    const auto optional = file.Read(optionalOffset, optionalSize);
    if (!optional || optionalSize < 2) {
        return damaged("PE header");
    }
    const std::uint16_t magic = Read16(*optional, optional_header::kMagic);
    std::size_t countOffset = 0;
    if (magic == optional_header::kMagicPe32) {
        countOffset = optional_header::kDirectoryCountPe32;
    } else if (magic == optional_header::kMagicPe32Plus) {
        countOffset = optional_header::kDirectoryCountPe32Plus;
    } else {
        return damaged("optional header");
    }
    const std::size_t resourceEntry =
        countOffset + 4 +
        optional_header::kResourceDirectoryIndex * optional_header::kDirectorySize;
    if (!Fits(*optional, countOffset, 4) ||
        Read32(*optional, countOffset) <= optional_header::kResourceDirectoryIndex ||
        !Fits(*optional, resourceEntry, optional_header::kDirectorySize)) {
        error = "the file has no resource directory";
        return std::nullopt;
    }
    const std::uint32_t directoryRva = Read32(*optional, resourceEntry);
    if (directoryRva == 0 || Read32(*optional, resourceEntry + 4) == 0) {
        error = "the file has no resource directory";
        return std::nullopt;
    }
    const auto sections = file.Read(optionalOffset + optionalSize,
                                    std::uint64_t{sectionCount} * section_header::kSize);
    if (!sections) {
        return damaged("section table");
    }
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = i * section_header::kSize;
        const std::uint32_t rva = Read32(*sections, header + section_header::kVirtualAddress);
        const std::uint32_t virtualSize = Read32(*sections, header + section_header::kVirtualSize);
        const std::uint32_t rawSize = Read32(*sections, header + section_header::kRawSize);
        // What the loader maps of the file: the raw bytes, cut to the
        // section's size in memory where that is smaller.
        const std::uint32_t size =
            virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
        if (directoryRva < rva || directoryRva - rva >= size) {
            continue;
        }
        auto bytes = file.Read(Read32(*sections, header + section_header::kRawOffset), size);
        if (!bytes) {
            return damaged("resource section");
        }
        return ResourceSection{std::move(*bytes), rva, directoryRva};
    }
    error = "the resource directory lies in no section of the file";
    return std::nullopt;
}

// The entries of the directory, each table once, each resource's data
// checked to lie in the resource section.
class DirectoryReader {
  public:
    DirectoryReader(const ResourceSection& section, std::string& error)
        : mBytes(section.bytes),
          mBase(section.directoryRva - section.sectionRva),
          mSectionRva(section.sectionRva),
          mError(error) {}

    std::optional<std::vector<ModuleResource>> Read() {
        std::vector<ModuleResource> resources;
        if (!ReadTable(0, 0, {}, resources)) {
            return std::nullopt;
        }
        return resources;
    }

  private:
    bool Fail(const std::string& what) {
        mError = "the resource directory is damaged: " + what;
        return false;
    }

    // level 0: types, 1: names, 2: languages (the first one is taken).
    bool ReadTable(std::uint32_t offset, int level, const ModuleResource& partial,
                   std::vector<ModuleResource>& resources) {
        // Each table is read once: tables that share entries or loop would
        // otherwise make the walk grow without bound.
        if (!mVisited.insert(offset).second) {
            return Fail("a table is reached twice");
        }
        const std::uint64_t start = std::uint64_t{mBase} + offset;
        if (!Fits(mBytes, start, resource_table::kSize)) {
            return Fail("a table lies outside its section");
        }
        const std::size_t count = std::size_t{Read16(mBytes, start + resource_table::kNamedCount)} +
                                  Read16(mBytes, start + resource_table::kIdCount);
        if (!Fits(mBytes, start + resource_table::kSize, count * resource_table::kEntrySize)) {
            return Fail("a table's entries lie outside its section");
        }
        const std::size_t taken = level == resource_table::kLevels - 1 && count > 0 ? 1 : count;
        for (std::size_t i = 0; i < taken; ++i) {
            const std::size_t entry =
                start + resource_table::kSize + i * resource_table::kEntrySize;
            const std::uint32_t key = Read32(mBytes, entry + resource_table::kEntryKey);
            const std::uint32_t target = Read32(mBytes, entry + resource_table::kEntryTarget);
            const bool isTable = (target & resource_table::kHighBit) != 0;
            ModuleResource resource = partial;
            if (level == resource_table::kLevels - 1) {
                if (isTable) {
                    return Fail("a language entry is a table");
                }
                if (!ReadData(target, resource)) {
                    return false;
                }
                resources.push_back(std::move(resource));
                continue;
            }
            if (!isTable) {
                return Fail("a type or name entry holds data");
            }
            std::string text;
            if (!KeyText(key, level == 0, text)) {
                return false;
            }
            (level == 0 ? resource.type : resource.name) = std::move(text);
            if (!ReadTable(target & ~resource_table::kHighBit, level + 1, resource, resources)) {
                return false;
            }
        }
        return true;
    }

    // The text of an entry's key: ids as '#' and the number (types with a
    // standard name by that name), names as their ASCII text.
    bool KeyText(std::uint32_t key, bool isType, std::string& text) {
        if ((key & resource_table::kHighBit) == 0) {
            if (key > 0xFFFF) {
                return Fail("an id past 65535");
            }
            const auto id = static_cast<std::uint16_t>(key);
            text = isType ? ResourceTypeOfId(id) : "#" + std::to_string(id);
            return true;
        }
        const std::uint64_t at = std::uint64_t{mBase} + (key & ~resource_table::kHighBit);
        if (!Fits(mBytes, at, 2) || !Fits(mBytes, at + 2, std::uint64_t{Read16(mBytes, at)} * 2)) {
            return Fail("a name lies outside its section");
        }
        text.clear();
        for (std::size_t i = 0; i < Read16(mBytes, at); ++i) {
            const std::uint16_t c = Read16(mBytes, at + 2 + 2 * i);
            if (c <= u' ' || c > u'~') {
                return Fail("a name that is not printable ASCII");
            }
            text.push_back(static_cast<char>(c));
        }
        if (!IsResourceKey(text)) {
            return Fail("an empty name");
        }
        return true;
    }

    bool ReadData(std::uint32_t offset, ModuleResource& resource) {
        const std::uint64_t entry = std::uint64_t{mBase} + offset;
        if (!Fits(mBytes, entry, resource_table::kDataEntrySize)) {
            return Fail("a data entry lies outside its section");
        }
        const std::uint32_t rva = Read32(mBytes, entry + resource_table::kDataRva);
        const std::uint32_t size = Read32(mBytes, entry + resource_table::kDataSize);
        if (rva < mSectionRva || !Fits(mBytes, rva - mSectionRva, size)) {
            return Fail("the data of " + resource.type + " " + resource.name +
                        " lies outside the resource section");
        }
        const auto begin = mBytes.begin() + static_cast<std::ptrdiff_t>(rva - mSectionRva);
        resource.bytes.assign(begin, begin + size);
        return true;
    }

    const Bytes& mBytes;
    std::uint32_t mBase;
    std::uint32_t mSectionRva;
    std::string& mError;
    std::set<std::uint32_t> mVisited;
};

}  // namespace

std::optional<std::vector<ModuleResource>> ReadPeResources(const ModuleFile& file,
                                                           std::string& error) {
    const auto section = FindResourceSection(file, error);
    if (!section) {
        return std::nullopt;
    }
    return DirectoryReader(*section, error).Read();
}

}  // namespace platform
