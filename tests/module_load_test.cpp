// Loading and unloading the built module, as a host does: it registers
// itself while loaded and leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pellin/allocator.h"
#include "pellin/module_registry.h"
#include "platform/dynamic_library.h"
#include "platform/module_handle.h"
#include "scratch_directory.h"
#include "sdk/records.h"
#include "sdk/selectors.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What the process has mapped, where the system lists it; empty elsewhere.
std::string ProcessMaps() {
    std::ifstream in("/proc/self/maps");
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// Selectors whose records the foundation defines, answered by the module
// whatever the records say.
void CallTheModule(sdk::ImportEntry entry) {
    std::vector<unsigned char> first(4096);
    std::vector<unsigned char> second(4096);
    for (const std::int32_t selector : {sdk::kSelectorInitialize, sdk::kSelectorFixedAnswer}) {
        entry(selector, nullptr, first.data(), nullptr);
    }
    for (const std::int32_t selector : {sdk::kSelectorFileType, sdk::kSelectorPixelFormat}) {
        entry(selector, nullptr, nullptr, second.data());
    }
    entry(sdk::kSelectorDispose, nullptr, nullptr, nullptr);
}

TEST(ModuleLoadTest, LoadingRegistersAndUnloadingLeavesNothing) {
    const std::size_t blocks = pellin::Allocator::LiveBlocks();
    ASSERT_THAT(pellin::RegisteredModules(), IsEmpty());
    for (const bool withCalls : {false, true, false}) {
        std::string error;
        platform::DynamicLibrary library =
            platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
        ASSERT_TRUE(library) << error;
        auto entry = reinterpret_cast<sdk::ImportEntry>(library.FindSymbol(sdk::kImportEntryName));
        void* handle = nullptr;
        ASSERT_TRUE(platform::GetModuleHandleExW(
            platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount,
            reinterpret_cast<const void*>(entry), &handle));
        const auto modules = pellin::RegisteredModules();
        ASSERT_EQ(modules.size(), 1u);
        EXPECT_EQ(modules[0].handle, handle);
        EXPECT_EQ(modules[0].path, TESTORA_MODULE_PATH);
        EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks + 1);
        if (withCalls) {
            CallTheModule(entry);
        }

        library.Close();
        EXPECT_THAT(pellin::RegisteredModules(), IsEmpty()) << "with calls: " << withCalls;
        EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks);
        EXPECT_FALSE(platform::DynamicLibrary::IsLoaded(TESTORA_MODULE_PATH)) << "still loaded";
        EXPECT_THAT(ProcessMaps(), Not(HasSubstr(TESTORA_MODULE_PATH))) << "still mapped";
    }
}

// A copy of the module cut short is refused with a reason; the loader would
// map pages past the end of the file, and the first touch of them ends the
// process (under AddressSanitizer, in the loader's own memset).
TEST(ModuleLoadTest, AModuleCutShortIsRefusedNotLoaded) {
    std::ifstream in(TESTORA_MODULE_PATH, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ScratchDirectory dir;
    for (const std::size_t kept : {std::size_t{72}, std::size_t{2000}, std::size_t{20000},
                                   bytes.size() / 3, bytes.size() / 2}) {
        const std::string cut = dir / ("cut-" + std::to_string(kept) + ".so");
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, kept);
        std::string error;
        const platform::DynamicLibrary library = platform::DynamicLibrary::Open(cut, error);
        EXPECT_FALSE(library) << kept << " bytes kept";
        EXPECT_THAT(error, Not(IsEmpty())) << kept << " bytes kept";
    }
    EXPECT_THAT(pellin::RegisteredModules(), IsEmpty());
}

}  // namespace
