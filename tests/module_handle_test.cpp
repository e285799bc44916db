// Module handles from addresses, and the files they name.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

#include "loaded_module.h"
#include "platform/dynamic_library.h"
#include "platform/module_handle.h"

namespace {

// Checks the two lookups between a loaded module and its file: address to handle, and handle to
// path. Each test opens the built module by path and holds the library object for its whole body.
// That matters because the lookup is asked not to change the reference count, so the handle alone
// does not keep the module mapped.
constexpr std::uint32_t kFlags =
    platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount;

void* EntryOfModule(const platform::DynamicLibrary& library) {
    return library.FindSymbol(sdk::kImportEntryName);
}

TEST(ModuleHandleTest, AnAddressInsideAModuleGivesItsLoadBase) {
    std::string error;
    const platform::DynamicLibrary library =
        platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    void* handle = nullptr;
    ASSERT_TRUE(platform::GetModuleHandleExW(kFlags, EntryOfModule(library), &handle));
    ASSERT_NE(handle, nullptr);
    Dl_info info{};
    // dladdr answers from the loader itself, so the expected base does not come from the code
    // under test. It returns 0 on failure.
    ASSERT_NE(dladdr(EntryOfModule(library), &info), 0);
    EXPECT_EQ(handle, info.dli_fbase);
    EXPECT_EQ(platform::ModuleFilePath(handle), TESTORA_MODULE_PATH);

    // Another library's code has another handle and file.
    void* platformHandle = nullptr;
    ASSERT_TRUE(platform::GetModuleHandleExW(
        kFlags, reinterpret_cast<const void*>(&platform::ModuleFilePath), &platformHandle));
    EXPECT_NE(platformHandle, handle);
    EXPECT_NE(platform::ModuleFilePath(platformHandle), TESTORA_MODULE_PATH);
}

TEST(ModuleHandleTest, RefusesWhatItDoesNotOffer) {
    std::string error;
    const platform::DynamicLibrary library =
        platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    const int onTheStack = 0;
    const auto onTheHeap = std::make_unique<int>(0);
    struct Case {
        const char* what;
        std::uint32_t flags;
        const void* address;
    };
    // The first four rows pair a good address with bad flags, and the last three pair good flags
    // with a bad address, so each refusal has one cause.
    const Case cases[] = {
        {"no flags", 0, EntryOfModule(library)},
        {"a counted handle", platform::kModuleHandleFromAddress, EntryOfModule(library)},
        {"by name", platform::kModuleHandleUnchangedRefcount, EntryOfModule(library)},
        {"pinned", kFlags | 1, EntryOfModule(library)},
        {"null address", kFlags, nullptr},
        {"stack address", kFlags, &onTheStack},
        {"heap address", kFlags, onTheHeap.get()},
    };
    for (const Case& c : cases) {
        // A made-up non-null value, so the null check below proves that a refused call overwrites
        // the handle instead of leaving it alone.
        void* handle = reinterpret_cast<void*>(0x1234);
        EXPECT_FALSE(platform::GetModuleHandleExW(c.flags, c.address, &handle)) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
}

TEST(ModuleHandleTest, OnlyALoadBaseNamesAFile) {
    std::string error;
    const platform::DynamicLibrary library =
        platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    const int onTheStack = 0;
    EXPECT_EQ(platform::ModuleFilePath(nullptr), "");
    // The entry lies inside the module but is not its load base, so it does not yield the path
    // that the base yields in the first test.
    EXPECT_EQ(platform::ModuleFilePath(EntryOfModule(library)), "");
    EXPECT_EQ(platform::ModuleFilePath(&onTheStack), "");
}

}  // namespace
