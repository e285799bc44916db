// A module file opened for reading its headers and sections without loading
// it: only regular files, never waiting on a FIFO or a device, read at
// checked offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ModuleFile {
  public:
    explicit ModuleFile(const std::filesystem::path& path);
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;
    ~ModuleFile();

    // Why the file could not be opened for reading, or empty.
    const std::string& Error() const { return mError; }
    std::uint64_t Size() const { return mSize; }
    // The size bytes from offset, or nullopt when they do not all lie inside
    // the file or cannot be read.
    std::optional<std::vector<std::uint8_t>> Read(std::uint64_t offset, std::uint64_t size) const;
#if !defined(_WIN32)
    // The open descriptor, for readers that take one (libelf).
    int Descriptor() const {
        return mFd;
    }
#endif

  private:
#if defined(_WIN32)
    void* mHandle = nullptr;
#else
    int mFd = -1;
#endif
    std::uint64_t mSize = 0;
    std::string mError;
};

}  // namespace platform
