// Loading a shared library and finding its symbols.
#pragma once

#include <string>

namespace platform {

// A loaded library; unloaded when the last copy of the handle goes.
class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Loads the library at path. On failure the result is empty and error
    // holds the loader's reason.
    static DynamicLibrary Open(const std::string& path, std::string& error);

    explicit operator bool() const { return mHandle != nullptr; }
    // The address of an exported symbol, or null.
    void* FindSymbol(const char* name) const;
    // Unloads now; the handle becomes empty.
    void Close();

    // Whether the library at path is loaded in this process now; never
    // loads it.
    static bool IsLoaded(const std::string& path);

  private:
    void* mHandle = nullptr;
};

// The path of the file that the code or data at address was loaded from,
// or an empty string.
std::string ModulePathOfAddress(const void* address);

}  // namespace platform
