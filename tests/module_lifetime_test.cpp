// The module's registration, driven as the load and unload notifications
// drive it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "entry/module_lifetime.h"
#include "module_handles.h"
#include "pellin/allocator.h"
#include "pellin/module_registry.h"

namespace {

// The object-model library's own handle stands in for a module's.
void* PellinHandle() {
    return HandleOfLibraryHolding(reinterpret_cast<const void*>(&pellin::RegisteredModules));
}

using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(ModuleLifetimeTest, AttachRegistersAndDetachReleases) {
    const std::size_t blocks = pellin::Allocator::LiveBlocks();
    testora::HandleProcessAttach(PellinHandle());
    ASSERT_NE(testora::gModule.object, nullptr);
    EXPECT_THAT(pellin::RegisteredModules(), SizeIs(1));
    testora::HandleProcessDetach();
    EXPECT_EQ(testora::gModule.object, nullptr);
    EXPECT_EQ(testora::gModule.count, nullptr);
    EXPECT_THAT(pellin::RegisteredModules(), IsEmpty());
    EXPECT_EQ(pellin::Allocator::LiveBlocks(), blocks);
}

// A module the host could not register still loads and unloads quietly.
TEST(ModuleLifetimeTest, AFailedRegistrationIsNotAnError) {
    testora::HandleProcessAttach(nullptr);
    EXPECT_EQ(testora::gModule.object, nullptr);
    EXPECT_THAT(pellin::RegisteredModules(), IsEmpty());
    testora::HandleProcessDetach();
    EXPECT_EQ(testora::gModule.count, nullptr);
}

}  // namespace
