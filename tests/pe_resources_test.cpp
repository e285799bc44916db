// The PE resource-directory reader, on a small DLL that carries the module's
// resources (the resources fuzzer's seed, compiled by windres as the
// module's are): read whole, cut short anywhere, and with its directory
// damaged. Every damaged file is an error with a reason, never a read
// outside the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "module_file.h"
#include "platform/module_resources.h"
#include "scratch_directory.h"
#include "sdk/resources.h"

namespace {

using ::testing::UnorderedElementsAre;

// Where the resource section's bytes lie in the file.
struct RsrcPlace {
    std::size_t offset;
    std::size_t size;
};

RsrcPlace ResourceSection(const FileBytes& image) {
    const std::size_t header = ReadWordAt(image, 0x3C);
    const std::size_t sections = image[header + 6] | image[header + 7] << 8;
    const std::size_t optionalSize = image[header + 20] | image[header + 21] << 8;
    const std::size_t table = header + 24 + optionalSize;
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t entry = table + 40 * i;
        if (std::string(image.begin() + entry, image.begin() + entry + 5) == ".rsrc") {
            return {ReadWordAt(image, entry + 20), ReadWordAt(image, entry + 16)};
        }
    }
    ADD_FAILURE() << "no .rsrc section";
    return {0, 0};
}

class PeResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mImage = ReadFileBytes(TESTORA_PE_FIXTURE);
        ASSERT_GT(mImage.size(), 1024u);
        mRsrc = ResourceSection(mImage);
    }

    // The resources of bytes written as a file, or the reader's reason.
    std::optional<std::vector<platform::ModuleResource>> Read(const FileBytes& bytes,
                                                              std::string& error) {
        const std::string path = mDir / "module.dll";
        WriteFileBytes(path, bytes);
        error.clear();
        return platform::ReadModuleResources(path, error);
    }

    ScratchDirectory mDir;
    FileBytes mImage;
    RsrcPlace mRsrc{};
};

TEST_F(PeResourcesTest, ReadsEveryResourceByTypeAndName) {
    std::string error;
    const auto resources = Read(mImage, error);
    ASSERT_TRUE(resources) << error;
    std::vector<std::string> keys;
    for (const platform::ModuleResource& r : *resources) {
        keys.push_back(r.type + " " + r.name + " " + std::to_string(r.bytes.size()));
    }
    // The bitmap is cut to 512 bytes in the fixture.
    EXPECT_THAT(keys, UnorderedElementsAre("PROPERTYLIST #16000 290", "IMPT #1000 6",
                                           "TYPE #1000 6", "BITMAP #2000 512", "VERSION #1 556",
                                           "PLIMO TONESETTINGSWITHIDENTIFIERSDIALOG 3083"));
    // The property list is the built module's own, byte for byte.
    const auto list = std::find_if(resources->begin(), resources->end(),
                                   [](const auto& r) { return r.type == sdk::kPropertyListType; });
    ASSERT_NE(list, resources->end());
    EXPECT_EQ(list->bytes, PackedResource(sdk::kPropertyListType, sdk::kPropertyListName));
}

TEST_F(PeResourcesTest, AFileCutShortIsAnErrorWherePartsAreMissing) {
    const std::size_t end = mRsrc.offset + mRsrc.size;
    ASSERT_LE(end, mImage.size());
    for (std::size_t length = 0; length < end; length += length < 1024 ? 1 : 13) {
        std::string error;
        const auto resources = Read(FileBytes(mImage.begin(), mImage.begin() + length), error);
        // Past the last resource's bytes a cut loses only padding.
        if (resources) {
            EXPECT_EQ(resources->size(), 6u) << "cut at " << length;
        } else {
            EXPECT_FALSE(error.empty()) << "cut at " << length;
        }
        if (length < mRsrc.offset + 16) {
            EXPECT_FALSE(resources) << "cut at " << length;
        }
    }
}

TEST_F(PeResourcesTest, DamagedDirectoriesAreErrors) {
    const std::size_t root = mRsrc.offset;
    const std::size_t firstEntry = root + 16;
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        const char* says;
    };
    const Case cases[] = {
        {"more named types than the section holds", root + 12, 0xFFFF, "entries lie outside"},
        {"more numbered types than the section holds", root + 14, 0xFFFF, "entries lie outside"},
        {"a type table beyond the section", firstEntry + 4, 0x80000000u | 0x7FFFFFF0u,
         "a table lies outside"},
        {"a type table that is the root again", firstEntry + 4, 0x80000000u, "reached twice"},
        {"a type entry holding data", firstEntry + 4, 0x00000010u, "holds data"},
        {"a name beyond the section", firstEntry, 0x80000000u | 0x7FFFFFF0u, "a name lies outside"},
    };
    for (const Case& c : cases) {
        FileBytes damaged = mImage;
        WriteWordAt(damaged, c.offset, c.value);
        std::string error;
        const auto resources = Read(damaged, error);
        EXPECT_FALSE(resources) << c.what;
        EXPECT_THAT(error, ::testing::HasSubstr(c.says)) << c.what;
    }
}

// A data entry claiming more bytes than the file has, or lying outside the
// section: found by walking to the first resource's data entry.
TEST_F(PeResourcesTest, DataBeyondTheFileIsAnError) {
    std::size_t table = mRsrc.offset;
    for (int level = 0; level < 3; ++level) {
        const std::uint32_t target = ReadWordAt(mImage, table + 16 + 4);
        ASSERT_EQ(target & 0x80000000u, level < 2 ? 0x80000000u : 0u) << level;
        table = mRsrc.offset + (target & 0x7FFFFFFFu);
    }
    const std::size_t dataEntry = table;
    for (const auto& [field, value] :
         {std::pair{std::size_t{4}, 0xFFFFFFF0u}, std::pair{std::size_t{0}, 0xFFFFFF00u}}) {
        FileBytes damaged = mImage;
        WriteWordAt(damaged, dataEntry + field, value);
        std::string error;
        EXPECT_FALSE(Read(damaged, error)) << field;
        EXPECT_FALSE(error.empty()) << field;
    }
}

}  // namespace
