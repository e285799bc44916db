// The resource section of an ELF file, read with libelf.
#include <gelf.h>
#include <libelf.h>

#include <cstring>

#include "resource_readers.h"

namespace platform {
namespace {

// libelf's view of an open file, ended whatever happens.
class ElfView {
  public:
    // libelf demands elf_version before elf_begin. If either fails, mElf is null, which callers
    // test through Get and elf_end accepts.
    explicit ElfView(int fd)
        : mElf(elf_version(EV_CURRENT) == EV_NONE ? nullptr : elf_begin(fd, ELF_C_READ, nullptr)) {}
    ElfView(const ElfView&) = delete;
    ElfView& operator=(const ElfView&) = delete;
    ~ElfView() { elf_end(mElf); }
    Elf* Get() const { return mElf; }

  private:
    Elf* mElf;
};

// The bytes of the named section, or nullopt (with the reason) when it is
// absent or cannot be read whole. libelf checks the section lies inside the
// file.
std::optional<std::vector<std::uint8_t>> ReadSection(Elf* elf, const char* sectionName,
                                                     std::string& error) {
    std::size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf, &namesIndex) != 0) {
        error = std::string("bad section table: ") + elf_errmsg(-1);
        return std::nullopt;
    }
    Elf_Scn* section = nullptr;
    // Passing null starts the walk at the first section; each later call continues from the one
    // before.
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            continue;
        }
        const char* name = elf_strptr(elf, namesIndex, header.sh_name);
        if (name == nullptr || std::strcmp(name, sectionName) != 0) {
            continue;
        }
        // A section of type SHT_NOBITS, for one, has a size but no bytes in the file.
        if (header.sh_type != SHT_PROGBITS) {
            error = std::string("section ") + sectionName + " holds no data";
            return std::nullopt;
        }
        Elf_Data* data = elf_rawdata(section, nullptr);
        // An empty section may come with a null buffer; it passes and gives an empty vector.
        if (data == nullptr || data->d_size != header.sh_size ||
            (data->d_size > 0 && data->d_buf == nullptr)) {
            error = std::string("section ") + sectionName + " lies outside the file";
            return std::nullopt;
        }
        const auto* begin = static_cast<const std::uint8_t*>(data->d_buf);
        // Copied because the buffer belongs to libelf and goes away with the ElfView.
        return std::vector<std::uint8_t>(begin, begin + data->d_size);
    }
    error = std::string("no section ") + sectionName;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<ModuleResource>> ReadElfResources(const ModuleFile& file,
                                                            std::string& error) {
    const ElfView elf(file.Descriptor());
    if (elf.Get() == nullptr || elf_kind(elf.Get()) != ELF_K_ELF) {
        error = "not an ELF file";
        return std::nullopt;
    }
    // A copy cut short loses the section table first (it is at the end).
    GElf_Ehdr header;
    const std::uint64_t fileSize = file.Size();
    // The offset is tested first so that the subtraction cannot wrap below zero. In a file of
    // 10000 bytes with the table at 9000, 20 headers of 64 bytes need 1280 bytes but only 1000
    // remain, so the file is refused.
    if (gelf_getehdr(elf.Get(), &header) == nullptr || header.e_shoff > fileSize ||
        std::uint64_t{header.e_shnum} * header.e_shentsize > fileSize - header.e_shoff) {
        error = "the file is truncated or its ELF header is damaged";
        return std::nullopt;
    }
    const auto section = ReadSection(elf.Get(), kResourceSectionName, error);
    if (!section) {
        return std::nullopt;
    }
    return ParseContainer(*section, error);
}

// Looks at program headers rather than sections, because the loader maps a library by its
// segments. error is written only when the answer is false.
bool ElfSegmentsLieInsideTheFile(const ModuleFile& file, std::string& error) {
    const ElfView elf(file.Descriptor());
    if (elf.Get() == nullptr || elf_kind(elf.Get()) != ELF_K_ELF) {
        return true;  // not ELF: the loader refuses it with its own words
    }
    std::size_t count = 0;
    if (elf_getphdrnum(elf.Get(), &count) != 0) {
        error = "the file is truncated or its program headers are damaged";
        return false;
    }
    const std::uint64_t fileSize = file.Size();
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf.Get(), static_cast<int>(i), &segment) == nullptr) {
            error = "the file is truncated or its program headers are damaged";
            return false;
        }
        // Only PT_LOAD segments are mapped. p_filesz is compared, not p_memsz, since memory beyond
        // the file's part is zero-filled and needs no bytes there. With a file of 8192 bytes, a
        // segment at 4096 may hold up to 4096 bytes; one of 5000 is refused.
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)) {
            error = "the file is truncated: a segment the loader maps ends past its end";
            return false;
        }
    }
    return true;
}

}  // namespace platform
