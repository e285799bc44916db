#include "pellin/module.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "pellin/allocator.h"
#include "pellin/module_registry.h"
#include "platform/module_handle.h"

namespace pellin {
namespace {

// The registry is a list threaded through the Module objects, under a lock:
// it allocates nothing and has nothing to destroy, so it is valid from
// before the first static constructor of the process to after the last
// destructor, whenever a module registers or unregisters, and leaves nothing
// behind when this library is unloaded.
// std::mutex is not constant-initialised on every system (on Windows it
// wraps a lock made on first use), so the lock is a flag: registering is
// rare and short.
class RegistryLock {
  public:
    void lock() noexcept {
        while (mFlag.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    void unlock() noexcept { mFlag.clear(std::memory_order_release); }

  private:
    std::atomic_flag mFlag;
};
static_assert(std::is_trivially_destructible_v<RegistryLock>);
constinit RegistryLock gRegistryMutex;
constinit Module* gFirstModule = nullptr;
constinit Module* gLastModule = nullptr;

}  // namespace

Module::Module(void* handle, std::string path) : mHandle(handle), mPath(std::move(path)) {
    const std::lock_guard lock(gRegistryMutex);
    mPrevious = gLastModule;
    (mPrevious != nullptr ? mPrevious->mNext : gFirstModule) = this;
    gLastModule = this;
}

Module::~Module() {
    const std::lock_guard lock(gRegistryMutex);
    (mPrevious != nullptr ? mPrevious->mNext : gFirstModule) = mNext;
    (mNext != nullptr ? mNext->mPrevious : gLastModule) = mPrevious;
}

std::int32_t Module::Create(void* moduleHandle, ModuleReference& reference) noexcept {
    if (reference.object != nullptr || reference.count != nullptr) {
        return kModuleInUse;
    }
    void* countBlock = nullptr;
    Module* object = nullptr;
    try {
        std::string path = platform::ModuleFilePath(moduleHandle);
        if (path.empty()) {
            return kModuleNoHandle;
        }
        countBlock = Allocator::Allocate(sizeof(std::atomic<std::int32_t>));
        object = new Module(moduleHandle, std::move(path));
    } catch (const std::bad_alloc&) {
        Allocator::Dispose(countBlock);
        return kModuleNoMemory;
    }
    reference.count = new (countBlock) std::atomic<std::int32_t>(1);
    reference.object = object;
    return kModuleCreated;
}

void ModuleReference::Release() noexcept {
    Module* releasedObject = std::exchange(object, nullptr);
    std::atomic<std::int32_t>* releasedCount = std::exchange(count, nullptr);
    if (releasedCount == nullptr) {
        return;
    }
    if (releasedCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete releasedObject;
        releasedCount->~atomic();
        Allocator::Dispose(releasedCount);
    }
}

std::vector<RegisteredModule> RegisteredModules() {
    const std::lock_guard lock(gRegistryMutex);
    std::vector<RegisteredModule> modules;
    for (const Module* module = gFirstModule; module != nullptr; module = module->mNext) {
        modules.push_back(RegisteredModule{module->Handle(), module->Path()});
    }
    return modules;
}

}  // namespace pellin
