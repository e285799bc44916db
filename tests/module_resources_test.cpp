// Reading the resources packed into module files, whole, stripped and
// damaged in every way a file on disk can be.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "module_file.h"
#include "platform/dynamic_library.h"
#include "platform/module_resources.h"
#include "scratch_directory.h"
#include "sdk/resources.h"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::SizeIs;

// Reads resources back from the built module and from damaged copies of it, expecting either the
// full set or a refusal with a reason. Reads in the fixture's tests go through one helper, which
// also fails the test when a refusal carries no error text. The fixture loads the module's bytes
// and finds its resource section once per test; each case then alters a copy at offsets taken from
// that undamaged layout and writes it to a scratch directory. The last test turns to the packer,
// which must reject keys by the same rules as the reader.
std::optional<std::vector<platform::ModuleResource>> Read(const std::string& path) {
    std::string error;
    auto resources = platform::ReadModuleResources(path, error);
    if (!resources) {
        EXPECT_FALSE(error.empty()) << path;
    }
    return resources;
}

// Matches on the size of the data and not its content, so a resource with the right keys and
// length but different bytes would still match.
auto Resource(const std::string& type, const std::string& name, std::size_t size) {
    return AllOf(Field(&platform::ModuleResource::type, type),
                 Field(&platform::ModuleResource::name, name),
                 Field(&platform::ModuleResource::bytes, SizeIs(size)));
}

// A failed ASSERT returns from this helper only, and the calling test carries on. Contains ignores
// order and allows further resources beside the four listed.
void ExpectTheModulesResources(const std::optional<std::vector<platform::ModuleResource>>& read) {
    ASSERT_TRUE(read.has_value());
    EXPECT_THAT(*read, Contains(Resource(sdk::kPropertyListType, sdk::kPropertyListName, 290)));
    EXPECT_THAT(*read, Contains(Resource(sdk::kImporterMarkerType, sdk::kImporterMarkerName, 6)));
    EXPECT_THAT(*read, Contains(Resource(sdk::kTypeMarkerType, sdk::kTypeMarkerName, 6)));
    EXPECT_THAT(*read, Contains(Resource(sdk::kBitmapType, sdk::kBitmapName, 307298)));
}

class ModuleResourcesTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works with the zeroed
    // section place.
    void SetUp() override {
        mModule = ReadFileBytes(TESTORA_MODULE_PATH);
        const auto section = FindSection(mModule, platform::kResourceSectionName);
        ASSERT_TRUE(section.has_value());
        mSection = *section;
    }

    // The module with damage done to a copy, written to a file.
    std::string Damaged(const std::string& name, const std::function<void(FileBytes&)>& damage) {
        // Damage goes to a copy, so rounds do not add up and mModule stays a sound reference. The
        // callback runs before this returns, which is why callers may capture loop variables by
        // reference.
        FileBytes bytes = mModule;
        damage(bytes);
        const std::string path = mDir / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    ScratchDirectory mDir;
    FileBytes mModule;
    SectionPlace mSection{};
};

TEST_F(ModuleResourcesTest, TheModuleCarriesItsResources) {
    ExpectTheModulesResources(Read(TESTORA_MODULE_PATH));
}

TEST_F(ModuleResourcesTest, StripKeepsThem) {
    const std::string stripped = mDir / "stripped.so";
    // The single quotes keep file paths that contain spaces in one piece when the shell splits the
    // command.
    const std::string command = std::string(TESTORA_STRIP_PATH) + " --strip-all -o '" + stripped +
                                "' '" + TESTORA_MODULE_PATH + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // A smaller file proves that strip removed something; otherwise the comparison below would
    // only read an equal copy.
    ASSERT_LT(ReadFileBytes(stripped).size(), mModule.size());
    ExpectTheModulesResources(Read(stripped));
    // Equal counts catch the loss of a resource that the helper does not list.
    EXPECT_EQ(Read(stripped)->size(), Read(TESTORA_MODULE_PATH)->size());
}

TEST_F(ModuleResourcesTest, FilesThatAreNotModulesHaveNone) {
    const std::string text = mDir / "notes.txt";
    WriteFileBytes(text, FileBytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = mDir / "empty.so";
    WriteFileBytes(empty, {});
    const std::string header = mDir / "header.so";
    // 64 bytes are exactly an ELF64 file header, so the header is complete while everything it
    // points to is gone.
    WriteFileBytes(header, FileBytes(mModule.begin(), mModule.begin() + 64));
    // This is a real library that loads, so it must be refused for lacking resources and not for
    // its format.
    const std::string library = platform::ModulePathOfAddress(
        reinterpret_cast<const void*>(&platform::ReadModuleResources));
    // A reader that opened a FIFO for reading would wait for a writer.
    const std::string fifo = mDir / "fifo.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero opens and never ends, so a reader that took in the whole file before checking it
    // would not return.
    for (const std::string& path : {text, empty, header, mDir / "missing.so", mDir.Path().string(),
                                    library, fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(Read(path).has_value()) << path;
    }
}

TEST_F(ModuleResourcesTest, ATruncatedModuleHasNone) {
    // The lengths sit around the places where a check can be one byte off: 63 is one short of the
    // ELF64 file header, and section size - 1 loses the last byte of the container. At offset +
    // size the container is whole, so that refusal has to come from what was cut after it.
    const std::size_t lengths[] = {1,
                                   4,
                                   63,
                                   4096,
                                   mSection.offset,
                                   mSection.offset + 12,
                                   mSection.offset + mSection.size / 2,
                                   mSection.offset + mSection.size - 1,
                                   mSection.offset + mSection.size,
                                   mModule.size() - 1};
    for (const std::size_t length : lengths) {
        const std::string path =
            Damaged("truncated.so", [length](FileBytes& bytes) { bytes.resize(length); });
        EXPECT_FALSE(Read(path).has_value()) << "truncated to " << length;
    }
}

// Words of the container: 0 magic, 4 version, 8 count, then entries of six
// words from 12 (type offset, type size, name offset, name size, data offset,
// data size).
TEST_F(ModuleResourcesTest, ADamagedContainerGivesNothing) {
    struct Case {
        const char* what;
        std::size_t word;  // offset in the section
        std::uint32_t value;
    };
    // Words 12 to 32 belong to the first entry. The last row's word is 12 + 24 * 4 + 20 = 128, the
    // data size of the fifth entry, so checking only the first entry would not be enough. A data
    // length of 0xFFFFFFFF added to the data offset in 32 bits gives offset - 1, which looks in
    // range, so the sum must not be allowed to wrap.
    const Case cases[] = {
        {"magic", 0, 0x43535254 ^ 0x20},
        {"version", 4, 2},
        {"count past the section", 8, 0x10000000},
        {"count one too many for the table", 8, std::uint32_t(mSection.size / 24)},
        {"type past the end", 12, std::uint32_t(mSection.size)},
        {"type length past the end", 16, std::uint32_t(mSection.size)},
        {"empty type", 16, 0},
        {"name offset wrapping", 20, 0xFFFFFFF0},
        {"data past the end", 28, std::uint32_t(mSection.size - 1)},
        {"data length wrapping", 32, 0xFFFFFFFF},
        {"data of the last entry", 12 + 24 * 4 + 20, std::uint32_t(mSection.size)},
    };
    for (const Case& c : cases) {
        const std::string path = Damaged("container.so", [&](FileBytes& bytes) {
            WriteWordAt(bytes, mSection.offset + c.word, c.value);
        });
        EXPECT_FALSE(Read(path).has_value()) << c.what;
    }
    // A type with a space or a control character in it.
    for (const std::uint8_t bad : {std::uint8_t(' '), std::uint8_t(0), std::uint8_t(0x80)}) {
        const std::string path = Damaged("key.so", [&](FileBytes& bytes) {
            // Offsets in an entry count from the start of the section, not of the file, so the
            // section's offset is added to reach the first character of the first type.
            const std::uint32_t typeOffset = ReadWordAt(bytes, mSection.offset + 12);
            bytes[mSection.offset + typeOffset] = bad;
        });
        EXPECT_FALSE(Read(path).has_value()) << int(bad);
    }
}

// Elf64_Shdr: sh_type at 4, sh_offset at 24, sh_size at 32.
TEST_F(ModuleResourcesTest, ADamagedSectionHeaderGivesNothing) {
    struct Case {
        const char* what;
        std::size_t field;
        std::uint64_t value;
        bool doubleWord;
    };
    // In the wrapping row, offset + (2^64 - 9) comes out as offset - 9, which would pass a plain
    // comparison with the file size. SHT_NOBITS marks a section that takes up no space in the
    // file, so its offset and size describe no bytes to read.
    const Case cases[] = {
        {"size past the file", 32, mModule.size(), true},
        {"size wrapping", 32, ~std::uint64_t{0} - 8, true},
        {"offset past the file", 24, mModule.size() + 1, true},
        {"no data in the file", 4, 8 /* SHT_NOBITS */, false},
    };
    for (const Case& c : cases) {
        const std::string path = Damaged("header.so", [&](FileBytes& bytes) {
            if (c.doubleWord) {
                WriteDoubleWordAt(bytes, mSection.headerOffset + c.field, c.value);
            } else {
                WriteWordAt(bytes, mSection.headerOffset + c.field, std::uint32_t(c.value));
            }
        });
        EXPECT_FALSE(Read(path).has_value()) << c.what;
    }
}

// Bytes flipped at random in the section, the section headers and the file
// header: every read ends, with resources or without (the sanitizers watch
// how).
TEST_F(ModuleResourcesTest, RandomDamageIsSurvived) {
    // The fixed seed repeats the same damage for the same module file, so a failing round number
    // can be run again.
    std::mt19937 random(20261222);
    // Section headers are 64 bytes each. Rounding down starts the third region at most 63 bytes
    // before the resource section's own header, and it runs to the end of the file.
    const std::size_t headerTable = mSection.headerOffset - mSection.headerOffset % 64;
    const std::pair<std::size_t, std::size_t> regions[] = {
        {0, 64},
        {mSection.offset, 12 + 24 * 6},
        {headerTable, mModule.size() - headerTable},
    };
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        // The rounds take the regions in turn, 100 for each.
        const auto [start, length] = regions[round % std::size(regions)];
        const std::string path = Damaged("random.so", [&](FileBytes& bytes) {
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
                // The mask runs from 1 to 255 and is never 0, so each flip really changes the byte
                // it hits.
                bytes[start + random() % length] ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
        });
        // Refused with a reason (Read checks it), or resources that the file
        // holds: named, and no more bytes than the file has.
        const auto resources = Read(path);
        if (!resources) {
            ++refused;
            continue;
        }
        std::size_t total = 0;
        for (const auto& resource : *resources) {
            EXPECT_FALSE(resource.type.empty()) << "round " << round;
            EXPECT_FALSE(resource.name.empty()) << "round " << round;
            total += resource.bytes.size();
        }
        EXPECT_LE(total, mModule.size()) << "round " << round;
    }
    // Damage to the resources' own directory is found, not read through.
    EXPECT_GT(refused, 0);
}

// The packer throws where the reader returns an error, so a bad key stops the packing instead of
// producing a file that cannot be read. The rows include a space, a tab and a two-byte UTF-8
// letter.
TEST(PackResourcesTest, RefusesWhatTheReaderWouldRefuse) {
    for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
             {"", "#1"}, {"IMPT", ""}, {"A B", "#1"}, {"IMPT", "tab\t"}, {"IMPT", "\xC3\xA9"}}) {
        EXPECT_THROW(platform::PackResources({{type, name, {}}}), std::invalid_argument)
            << type << " " << name;
    }
}

}  // namespace
