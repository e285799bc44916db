/*
 * Opens a file on disk once and serves reads from it at given offsets. A failed opening is kept as
 * text in mError, which makes Read refuse.
 */
#include <windows.h>

#include <limits>

#include "module_file.h"
#include "win32_text.h"

namespace platform {

ModuleFile::ModuleFile(const std::filesystem::path& path) {
    // Shared with writers and deleters, as a scan must not stand in a
    // build's way; anything but a file on disk is refused before it is read.
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failure is INVALID_HANDLE_VALUE, not null: mHandle stays null, so the destructor closes
    // nothing.
    if (file == INVALID_HANDLE_VALUE) {
        mError = SystemMessage(GetLastError());
        return;
    }
    mHandle = file;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        mError = "not a regular file";
        return;
    }
    mSize = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
}

ModuleFile::~ModuleFile() {
    if (mHandle != nullptr) {
        CloseHandle(mHandle);
    }
}

std::optional<std::vector<std::uint8_t>> ModuleFile::Read(std::uint64_t offset,
                                                          std::uint64_t size) const {
    // Compared by subtraction, as offset + size could wrap. With 100 bytes, offset 90 and size 20,
    // 20 > 10 is refused.
    if (!mError.empty() || offset > mSize || size > mSize - offset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = offset + done;
        // The position goes with the call, split into two halves: 0x100000010 becomes Offset 0x10
        // and OffsetHigh 1.
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t left = bytes.size() - done;
        // ReadFile counts in a DWORD, so a longer rest is read in pieces of at most 2147483647
        // bytes.
        const DWORD want = left > std::numeric_limits<DWORD>::max() / 2
                               ? std::numeric_limits<DWORD>::max() / 2
                               : static_cast<DWORD>(left);
        DWORD got = 0;
        // No bytes before the range is full means that the file has shrunk since it was opened.
        if (!ReadFile(mHandle, bytes.data() + done, want, &got, &place) || got == 0) {
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

}  // namespace platform
