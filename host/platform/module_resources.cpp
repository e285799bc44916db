#include "platform/module_resources.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace platform {
namespace {

namespace layout = resource_container;

// The file, opened for libelf, and closed again whatever happens.
class ElfFile {
  public:
    explicit ElfFile(const std::filesystem::path& path) {
        if (elf_version(EV_CURRENT) == EV_NONE) {
            return;
        }
        // Non-blocking, so that a FIFO or a device in a scanned folder cannot
        // hold the reader; anything but a regular file is refused.
        mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (mFd < 0) {
            mError = std::strerror(errno);
            return;
        }
        struct stat status {};
        if (fstat(mFd, &status) != 0 || !S_ISREG(status.st_mode)) {
            mError = "not a regular file";
            return;
        }
        mSize = static_cast<std::uint64_t>(status.st_size);
        mElf = elf_begin(mFd, ELF_C_READ, nullptr);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;
    ~ElfFile() {
        elf_end(mElf);
        if (mFd >= 0) {
            close(mFd);
        }
    }
    // Why the file could not be opened for reading, or empty.
    const std::string& Error() const { return mError; }
    std::uint64_t Size() const { return mSize; }
    Elf* Get() const { return mElf; }

  private:
    int mFd = -1;
    Elf* mElf = nullptr;
    std::uint64_t mSize = 0;
    std::string mError;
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
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            continue;
        }
        const char* name = elf_strptr(elf, namesIndex, header.sh_name);
        if (name == nullptr || std::strcmp(name, sectionName) != 0) {
            continue;
        }
        if (header.sh_type != SHT_PROGBITS) {
            error = std::string("section ") + sectionName + " holds no data";
            return std::nullopt;
        }
        Elf_Data* data = elf_rawdata(section, nullptr);
        if (data == nullptr || data->d_size != header.sh_size ||
            (data->d_size > 0 && data->d_buf == nullptr)) {
            error = std::string("section ") + sectionName + " lies outside the file";
            return std::nullopt;
        }
        const auto* begin = static_cast<const std::uint8_t*>(data->d_buf);
        return std::vector<std::uint8_t>(begin, begin + data->d_size);
    }
    error = std::string("no section ") + sectionName;
    return std::nullopt;
}

std::uint32_t ReadWord(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// Every range is checked against the container before it is read.
std::optional<std::vector<ModuleResource>> ParseContainer(const std::vector<std::uint8_t>& bytes,
                                                          std::string& error) {
    const std::size_t size = bytes.size();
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
    if (count > (size - layout::kHeaderSize) / layout::kEntrySize) {
        error = "the resource container's table is truncated";
        return std::nullopt;
    }
    // The bytes of the range named by words (word, word + 1) of an entry.
    const auto range = [&bytes, size](std::size_t entry, std::size_t word, auto& out) {
        const std::uint64_t offset = ReadWord(bytes, entry + 4 * word);
        const std::uint64_t length = ReadWord(bytes, entry + 4 * word + 4);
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

void AppendWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("resource container past 4 GiB");
    }
    const auto word = static_cast<std::uint32_t>(value);
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

}  // namespace

bool IsResourceKey(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<ModuleResource>> ReadModuleResources(const std::filesystem::path& path,
                                                               std::string& error) {
    const ElfFile file(path);
    if (!file.Error().empty()) {
        error = "cannot read " + path.string() + ": " + file.Error();
        return std::nullopt;
    }
    if (file.Get() == nullptr || elf_kind(file.Get()) != ELF_K_ELF) {
        error = "not an ELF file";
        return std::nullopt;
    }
    // A copy cut short loses the section table first (it is at the end).
    GElf_Ehdr header;
    const std::uint64_t fileSize = file.Size();
    if (gelf_getehdr(file.Get(), &header) == nullptr || header.e_shoff > fileSize ||
        std::uint64_t{header.e_shnum} * header.e_shentsize > fileSize - header.e_shoff) {
        error = "the file is truncated or its ELF header is damaged";
        return std::nullopt;
    }
    const auto section = ReadSection(file.Get(), kResourceSectionName, error);
    if (!section) {
        return std::nullopt;
    }
    return ParseContainer(*section, error);
}

std::vector<std::uint8_t> PackResources(const std::vector<ModuleResource>& resources) {
    std::vector<std::uint8_t> bytes(layout::kHeaderSize + resources.size() * layout::kEntrySize);
    std::memcpy(bytes.data(), layout::kMagic, sizeof layout::kMagic);
    AppendWord(bytes, 4, layout::kVersion);
    AppendWord(bytes, 8, resources.size());
    const auto append = [&bytes](std::size_t entry, const auto& content, std::size_t alignment) {
        bytes.resize((bytes.size() + alignment - 1) / alignment * alignment);
        AppendWord(bytes, entry, bytes.size());
        AppendWord(bytes, entry + 4, content.size());
        bytes.insert(bytes.end(), content.begin(), content.end());
    };
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const ModuleResource& resource = resources[i];
        if (!IsResourceKey(resource.type) || !IsResourceKey(resource.name)) {
            throw std::invalid_argument("bad resource type or name: '" + resource.type + "' '" +
                                        resource.name + "'");
        }
        const std::size_t entry = layout::kHeaderSize + i * layout::kEntrySize;
        append(entry, resource.type, 1);
        append(entry + 8, resource.name, 1);
        append(entry + 16, resource.bytes, layout::kDataAlignment);
    }
    return bytes;
}

}  // namespace platform
