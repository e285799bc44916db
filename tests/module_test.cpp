// Module objects, their counted references and the registry that lists them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_handles.h"
#include "pellin/allocator.h"
#include "pellin/module.h"
#include "pellin/module_registry.h"
#include "platform/dynamic_library.h"

namespace {

// The object-model library's own handle stands in for a module's.
void* PellinHandle() {
    return HandleOfLibraryHolding(reinterpret_cast<const void*>(&pellin::RegisteredModules));
}

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Follows one module through its whole life: registered when created, kept while a counted holder
// remains, and gone from both the registry and the allocator after the last release.
TEST(ModuleTest, CreateRegistersAndTheLastReleaseUnregisters) {
    const std::size_t blocks = pellin::Allocator::LiveBlocks();
    pellin::ModuleReference reference;
    ASSERT_EQ(pellin::Module::Create(PellinHandle(), reference), pellin::kModuleCreated);
    ASSERT_NE(reference.object, nullptr);
    EXPECT_EQ(reference.count->load(), 1);
    EXPECT_EQ(reference.object->Handle(), PellinHandle());
    EXPECT_THAT(pellin::RegisteredModules(),
                ElementsAre(Field(&pellin::RegisteredModule::path,
                                  platform::ModuleFilePath(PellinHandle()))));
    // The reference carries two pointers, object and count, yet creation adds a single live block.
    EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks + 1);

    // A second holder of the same object: the first release keeps it.
    pellin::ModuleReference copy = reference;
    // Copying a ModuleReference does not count, so a second holder has to raise the count by hand,
    // here from 1 to 2. Without this the first release would destroy the object under the copy.
    copy.count->fetch_add(1);
    reference.Release();
    EXPECT_EQ(reference.object, nullptr);
    EXPECT_EQ(reference.count, nullptr);
    EXPECT_EQ(pellin::RegisteredModules().size(), 1u);

    copy.Release();
    EXPECT_THAT(pellin::RegisteredModules(), IsEmpty());
    EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks);
    copy.Release();  // empty: nothing happens
}

TEST(ModuleTest, CreateRefusesWhatItCannotRegister) {
    const std::size_t blocks = pellin::Allocator::LiveBlocks();
    pellin::ModuleReference reference;
    const int onTheStack = 0;
    EXPECT_EQ(pellin::Module::Create(nullptr, reference), pellin::kModuleNoHandle);
    // A non-null address that is not a module's handle gets the same answer as null.
    EXPECT_EQ(pellin::Module::Create(const_cast<int*>(&onTheStack), reference),
              pellin::kModuleNoHandle);
    EXPECT_EQ(reference.object, nullptr);
    EXPECT_EQ(reference.count, nullptr);

    ASSERT_EQ(pellin::Module::Create(PellinHandle(), reference), pellin::kModuleCreated);
    // A plain copy kept for comparison only. It was never counted, so it must not be released; the
    // count is still 1 and belongs to reference.
    const pellin::ModuleReference held = reference;
    // The refusal leaves the held module in place. Overwriting it would lose the only counted
    // reference, and the final block count would not match.
    EXPECT_EQ(pellin::Module::Create(PellinHandle(), reference), pellin::kModuleInUse);
    EXPECT_EQ(reference.object, held.object);
    EXPECT_EQ(pellin::RegisteredModules().size(), 1u);
    reference.Release();
    EXPECT_THAT(pellin::RegisteredModules(), IsEmpty());
    EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks);
}

}  // namespace
