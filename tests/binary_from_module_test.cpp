// Resources read back through the handle of the loaded module.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/dynamic_library.h"
#include "platform/module_handle.h"
#include "qelcore/binary_from_module.h"
#include "sdk/selectors.h"

namespace {

// Together these ask for the module that contains a given address, without adding a reference to
// it.
constexpr std::uint32_t kFlags =
    platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount;

// SetUp opens the module and turns the address of its entry symbol into a handle, which the tests
// then pass to GetBinaryFromModule. A failed step is fatal, so no test body runs with a null
// handle.
class BinaryFromModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        mLibrary = platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
        ASSERT_TRUE(mLibrary) << error;
        ASSERT_TRUE(platform::GetModuleHandleExW(kFlags, mLibrary.FindSymbol(sdk::kImportEntryName),
                                                 &mHandle));
    }

    // Keeps the module loaded. The handle takes no reference of its own, so it is valid only as
    // long as this library stays open.
    platform::DynamicLibrary mLibrary;
    void* mHandle = nullptr;
};

TEST_F(BinaryFromModuleTest, FindsResourcesWithoutRegardToCase) {
    struct Case {
        std::u16string name;
        std::u16string type;
        std::size_t size;
    };
    // The property list is asked for under two spellings and must give the same 290 bytes. The
    // bitmap's 307298 bytes are the size BarsBitmapTest expects as well.
    const Case cases[] = {
        {u"#16000", u"PROPERTYLIST", 290},
        {u"#16000", u"propertyList", 290},
        {u"#1000", u"IMPT", 6},
        {u"#1000", u"type", 6},
        {u"#2000", u"Bitmap", 307298},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(qelcore::GetBinaryFromModule(mHandle, c.name, c.type, bytes));
        EXPECT_EQ(bytes.size(), c.size);
    }
}

TEST_F(BinaryFromModuleTest, WhatIsNotThereLeavesTheVectorEmpty) {
    void* platformHandle = nullptr;
    // The address of a function in the platform library gives a valid handle to a module other
    // than the one under test.
    ASSERT_TRUE(platform::GetModuleHandleExW(
        kFlags, reinterpret_cast<const void*>(&platform::ModuleFilePath), &platformHandle));
    struct Case {
        const char* what;
        void* handle;
        std::u16string name;
        std::u16string type;
    };
    const Case cases[] = {
        {"unknown name", mHandle, u"#16001", u"PROPERTYLIST"},
        {"unknown type", mHandle, u"#16000", u"PROPERTYLISTS"},
        {"name for another type", mHandle, u"#2000", u"IMPT"},
        {"empty keys", mHandle, u"", u""},
        {"a name one letter short", mHandle, u"#1600", u"PROPERTYLIST"},
        {"non-ASCII letters", mHandle, u"#16000", u"PROPERTYL\u0130ST"},
        {"no handle", nullptr, u"#16000", u"PROPERTYLIST"},
        {"not a load base", mLibrary.FindSymbol(sdk::kImportEntryName), u"#16000", u"PROPERTYLIST"},
        {"a library without resources", platformHandle, u"#16000", u"PROPERTYLIST"},
    };
    for (const Case& c : cases) {
        // The vector starts with three bytes so that a failed lookup has to clear it, not merely
        // leave it alone.
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        EXPECT_FALSE(qelcore::GetBinaryFromModule(c.handle, c.name, c.type, bytes)) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
    }
}

// The dialog reads its layout by its own name, in mixed case, and the type
// in lower case: it gets the script file's bytes as they are, CR LF line ends
// and no terminating zero.
TEST_F(BinaryFromModuleTest, TheLayoutScriptIsPackedByteForByte) {
    // Binary mode keeps the CR LF pairs from being translated on platforms that do so.
    std::ifstream in(TESTORA_LAYOUT_PATH, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // A wrong path would read as an empty file, so this stops the test before it compares against
    // nothing.
    ASSERT_FALSE(file.empty());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(qelcore::GetBinaryFromModule(mHandle, u"ToneSettingsWithIdentifiersDialog",
                                             u"plimo", bytes));
    EXPECT_EQ(bytes, file);
    EXPECT_NE(bytes.back(), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Holds in both directions: a line feed needs a carriage return before it, and the byte
        // after a carriage return must be a line feed. The i > 0 keeps the first byte from looking
        // at index -1.
        EXPECT_EQ(bytes[i] == '\n', i > 0 && bytes[i - 1] == '\r') << "byte " << i;
    }
}

}  // namespace
