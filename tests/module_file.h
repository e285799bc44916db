// Module files as bytes, for tests that damage copies of the module.
#pragma once

#if !defined(_WIN32)
#include <gelf.h>
#include <libelf.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/module_resources.h"

using FileBytes = std::vector<std::uint8_t>;

inline FileBytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return FileBytes{std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFileBytes(const std::string& path, const FileBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

#if !defined(_WIN32)
// Where a section lies in an ELF file, and where its header is.
struct SectionPlace {
    std::size_t offset;        // of its data
    std::size_t size;          // of its data
    std::size_t headerOffset;  // of its section header
};

// The named section of the (well-formed, 64-bit) ELF image.
inline std::optional<SectionPlace> FindSection(FileBytes bytes, const char* name) {
    elf_version(EV_CURRENT);
    Elf* elf = elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size());
    std::optional<SectionPlace> place;
    std::size_t namesIndex = 0;
    GElf_Ehdr fileHeader;
    if (elf != nullptr && elf_getshdrstrndx(elf, &namesIndex) == 0 &&
        gelf_getehdr(elf, &fileHeader) != nullptr) {
        Elf_Scn* section = nullptr;
        while ((section = elf_nextscn(elf, section)) != nullptr) {
            GElf_Shdr header;
            gelf_getshdr(section, &header);
            const char* sectionName = elf_strptr(elf, namesIndex, header.sh_name);
            if (sectionName != nullptr && std::strcmp(sectionName, name) == 0) {
                place =
                    SectionPlace{header.sh_offset, header.sh_size,
                                 fileHeader.e_shoff + elf_ndxscn(section) * fileHeader.e_shentsize};
            }
        }
    }
    elf_end(elf);
    return place;
}

#endif

inline std::uint32_t ReadWordAt(const FileBytes& bytes, std::size_t offset) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

inline void WriteWordAt(FileBytes& bytes, std::size_t offset, std::uint32_t word) {
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

inline void WriteDoubleWordAt(FileBytes& bytes, std::size_t offset, std::uint64_t word) {
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

// The bytes of a resource of the built module, as the host reads them;
// empty if there is none.
inline FileBytes PackedResource(const std::string& type, const std::string& name) {
    std::string error;
    const auto resources = platform::ReadModuleResources(TESTORA_MODULE_PATH, error);
    if (resources) {
        for (const platform::ModuleResource& resource : *resources) {
            if (resource.type == type && resource.name == name) {
                return resource.bytes;
            }
        }
    }
    return {};
}

#if !defined(_WIN32)
// Where the data of a resource lies in a (well-formed) ELF module file, to
// damage it in a copy; nullopt if it is not there.
inline std::optional<std::size_t> ResourceDataOffset(const FileBytes& module,
                                                     const std::string& type,
                                                     const std::string& name) {
    const auto section = FindSection(module, platform::kResourceSectionName);
    if (!section) {
        return std::nullopt;
    }
    const std::size_t base = section->offset;
    const auto text = [&](std::size_t entry, std::size_t word) {
        const std::size_t offset = base + ReadWordAt(module, entry + 4 * word);
        return std::string(module.begin() + offset,
                           module.begin() + offset + ReadWordAt(module, entry + 4 * word + 4));
    };
    for (std::uint32_t i = 0; i < ReadWordAt(module, base + 8); ++i) {
        const std::size_t entry = base + 12 + 24 * i;
        if (text(entry, 0) == type && text(entry, 2) == name) {
            return base + ReadWordAt(module, entry + 16);
        }
    }
    return std::nullopt;
}
#endif
