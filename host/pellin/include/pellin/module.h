// Modules registered with the host's object model: a module creates its
// Module object when it is loaded and releases it when it is unloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pellin {

class Module;
struct RegisteredModule;
std::vector<RegisteredModule> RegisteredModules();  // module_registry.h

// A counted reference to a Module, its count kept apart in 4 bytes from
// Allocator. An aggregate of two pointers, empty when zero-initialised and
// with nothing to destroy, so a module-wide reference is valid before any
// static constructor runs and after every static destructor; it is released
// explicitly.
struct ModuleReference {
    Module* object = nullptr;
    std::atomic<std::int32_t>* count = nullptr;

    // [loader thread] Drops this reference (an atomic decrement); when the
    // count reaches 0, deletes the object through its virtual destructor and
    // returns the count's block to Allocator::Dispose. The reference is empty
    // afterwards; releasing an empty one does nothing.
    void Release() noexcept;
};
static_assert(sizeof(std::atomic<std::int32_t>) == 4);

inline constexpr std::int32_t kModuleCreated = 0;
inline constexpr std::int32_t kModuleNoHandle = 1;  // the handle names no loaded module
inline constexpr std::int32_t kModuleInUse = 2;     // the reference given is not empty
inline constexpr std::int32_t kModuleNoMemory = 3;

class Module {
  public:
    // [loader thread] Creates the Module object of the loaded module whose
    // handle is given (see platform::GetModuleHandleExW), registers it (see
    // module_registry.h) and fills reference with it, count 1. reference must
    // be empty; on any result but kModuleCreated it is left as it was.
    static std::int32_t Create(void* moduleHandle, ModuleReference& reference) noexcept;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // Removes the module from the registry.
    virtual ~Module();

    void* Handle() const { return mHandle; }
    // The file the module was loaded from.
    const std::string& Path() const { return mPath; }

  private:
    Module(void* handle, std::string path);
    friend std::vector<RegisteredModule> RegisteredModules();

    void* mHandle;
    std::string mPath;
    // Neighbours in the registry, in the order of creation.
    Module* mPrevious = nullptr;
    Module* mNext = nullptr;
};

}  // namespace pellin
