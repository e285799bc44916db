// testora-host list, run on folders as a host scans its plug-in folder.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host_process.h"
#include "module_file.h"
#include "scratch_directory.h"
#include "sdk/resources.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Lines of text that name path.
int Mentions(const std::string& text, const std::string& path) {
    int count = 0;
    // The colon ends the match, so a longer name that begins with path, such as "testora.so.bak:",
    // does not count. Each search starts one past the last hit, which keeps the loop moving and
    // finds a second hit on the same line too.
    for (std::size_t at = text.find(path + ":"); at != std::string::npos;
         at = text.find(path + ":", at + 1)) {
        ++count;
    }
    return count;
}

// GoogleTest builds a new fixture for each test, so files written by one test are not in the
// folder object of the next, and a test may damage its copy of the bytes freely.
class ListCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { mModule = ReadFileBytes(TESTORA_MODULE_PATH); }

    // Returns the full path, the same text the tests look for in the output. Writing a name again
    // replaces the whole file, which the damage loop relies on.
    std::string Write(const std::string& name, const FileBytes& bytes) {
        const std::string path = mDir / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    ScratchDirectory mDir;
    FileBytes mModule;
};

TEST_F(ListCommandTest, AFolderListsThePluginOnceAndNamesTheRest) {
    const std::string module = Write("testora.so", mModule);
    const std::string text = Write("readme.txt", FileBytes{'h', 'i', '\n'});
#if defined(_WIN32)
    // A DLL's resources come before its debug sections: cut it in its code.
    const std::size_t cut = mModule.size() / 16;
#else
    // The first half still starts with the ELF header, so the file looks like a module until
    // something past the cut is needed.
    const std::size_t cut = mModule.size() / 2;
#endif
    const std::string truncated =
        Write("truncated.so", FileBytes(mModule.begin(), mModule.begin() + cut));
#if !defined(_WIN32)
    // Opening a FIFO to read normally waits for a writer, and none ever comes here, so a scan that
    // simply opened every entry would hang instead of failing.
    const std::string fifo = mDir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    // The module named again, by itself, is still listed once.
    const HostResult result = RunHost({"list", mDir.Path().string(), module});
    // Entries that are not plug-ins do not fail the scan as long as one plug-in is listed.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Mentions(result.out, module), 1) << result.out;
    EXPECT_THAT(result.out, HasSubstr(module + ": Testora\n"));
    EXPECT_THAT(result.out, HasSubstr("match name:   QVXL Testora"));
    EXPECT_THAT(result.out, HasSubstr("category:     Importer"));
    // The number is the four letters with the first in the highest byte: T 0x54, S 0x53, T 0x54, R
    // 0x52.
    EXPECT_THAT(result.out, HasSubstr("file type:    'TSTR' (0x54535452)"));
    EXPECT_THAT(result.out, HasSubstr("entry points: xFilter (x86), xFilter (x64)"));
    EXPECT_THAT(result.out,
                HasSubstr("versions:     ePVR 0x00010002 eSVR 0x00000003 eVER 0x00300000"));
    EXPECT_THAT(result.out, HasSubstr(text + ": not a plug-in ("));
    EXPECT_THAT(result.out, HasSubstr(truncated + ": not a plug-in ("));
#if !defined(_WIN32)
    EXPECT_THAT(result.out, HasSubstr(fifo + ": not a plug-in ("));
#endif
}

TEST_F(ListCommandTest, JsonHasOneObjectPerFile) {
    const std::string module = Write("testora.so", mModule);
    const std::string text = Write("readme.txt", FileBytes{'h', 'i', '\n'});
    const HostResult result = RunHost({"list", "--json", mDir.Path().string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json all = nlohmann::json::parse(result.out);
    EXPECT_EQ(all["schema_version"], 1);
    const nlohmann::json& json = all["files"];
    // Must stop the test when it fails: json is const, and indexing a const array past its end is
    // undefined. "readme.txt" sorts before "testora.so", which fixes the two places used below.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["path"], text);  // in name order
    EXPECT_EQ(json[0]["plugin"], false);
    EXPECT_FALSE(json[0]["reason"].get<std::string>().empty());
    const nlohmann::json& plugin = json[1];
    EXPECT_EQ(plugin["path"], module);
    EXPECT_EQ(plugin["plugin"], true);
    EXPECT_EQ(plugin["name"], "Testora");
    EXPECT_EQ(plugin["name_key"], "$$$/Vexlan/Importers/ImporterTestora/Name=Testora");
    EXPECT_EQ(plugin["match_name"], "QVXL Testora");
    EXPECT_EQ(plugin["category"], "Importer");
    EXPECT_EQ(plugin["file_type"], "TSTR");
    EXPECT_EQ(plugin["entry_points"]["x86"], "xFilter");
    EXPECT_EQ(plugin["entry_points"]["x64"], "xFilter");
    // Versions are JSON numbers here, not the hex text of the plain listing: 0x00010002 is
    // compared as 65538.
    EXPECT_EQ(plugin["versions"]["ePVR"], 0x00010002);
    EXPECT_EQ(plugin["versions"]["eSVR"], 0x00000003);
    EXPECT_EQ(plugin["versions"]["eVER"], 0x00300000);
}

// The damaged copies are made by the ELF layout: Linux's.
#if !defined(_WIN32)
// Copies of the module with a damaged property list: each is named as not a
// plug-in, and the scan goes on to the module after it.
TEST_F(ListCommandTest, DamagedPropertyListsAreNotPlugins) {
    namespace layout = sdk::property_list;
    // An offset from the start of the file, so the sums below can be written to directly in a copy
    // of the module.
    const auto list = ResourceDataOffset(mModule, sdk::kPropertyListType, sdk::kPropertyListName);
    ASSERT_TRUE(list.has_value());
    const std::size_t kind = *list + layout::kHeaderSize;  // the first property
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // Each case changes one 32-bit word. 0xFFFFFFF0 plus a 16-byte property header wraps to 0 in
    // 32 bits, so a bounds check made by such a sum would pass it. For the next case, a 290-byte
    // list less its 10-byte header and the 16-byte property header leaves 264 bytes, and 265 is
    // the first length that does not fit.
    const Case cases[] = {
        {"list version", *list + layout::kVersion, 2},
        {"count past the list", *list + layout::kCount, 10},
        {"count huge", *list + layout::kCount, 0xFFFFFFFF},
        {"first length past the list", kind + layout::kPropertyLength, 0xFFFFFFF0},
        {"length one past the list", kind + layout::kPropertyLength, 290 - 10 - 16 + 1},
        {"kind another's", kind + layout::kPropertyHeaderSize, 0x54505846},  // 'FXPT'
        {"kind under another vendor", kind + layout::kPropertyVendor, 0x4E4C5858},
        {"no properties", *list + layout::kCount, 0},
    };
    // The name sorts after "damaged.so", so finding it listed shows that the scan went on past the
    // damaged file.
    Write("zz-testora.so", mModule);
    for (const Case& c : cases) {
        // Starts from the intact bytes each time, so a refusal comes from this case's word alone.
        FileBytes damaged = mModule;
        WriteWordAt(damaged, c.offset, c.value);
        const std::string path = Write("damaged.so", damaged);
        const HostResult result = RunHost({"list", mDir.Path().string()});
        ASSERT_EQ(result.exitCode, 0) << c.what << result.err;
        EXPECT_THAT(result.out, HasSubstr(path + ": not a plug-in (")) << c.what;
        EXPECT_THAT(result.out, HasSubstr("zz-testora.so: Testora")) << c.what;
    }
}

TEST_F(ListCommandTest, HostileTextsArePrintedAsPrintableAscii) {
    const auto list = ResourceDataOffset(mModule, sdk::kPropertyListType, sdk::kPropertyListName);
    ASSERT_TRUE(list.has_value());
    FileBytes damaged = mModule;
    // The match name's text (after the kind and name properties and its
    // length byte) with an escape sequence and a byte that is not UTF-8.
    const std::size_t matchName = *list + 10 + 20 + 80 + 16 + 1;
    // These two bytes replace the Q and V of "QVXL Testora", at 127 bytes into the list. The
    // length byte before them stays right, so the list is still well formed and the file is still
    // listed as a plug-in.
    damaged[matchName] = 0x1B;
    damaged[matchName + 1] = 0xFF;
    const std::string path = Write("odd.so", damaged);
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments = {"list", path};
        if (json) {
            arguments.push_back("--json");
        }
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("??XL Testora"));
        EXPECT_THAT(result.out, Not(HasSubstr("\x1B")));
    }
}

#endif

TEST_F(ListCommandTest, TheDefaultIsTheModulesFolderAndMissingPathsAreUsageErrors) {
    const HostResult defaults = RunHost({"list"});
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
#if defined(_WIN32)
    EXPECT_THAT(defaults.out, HasSubstr("testora.dll: Testora\n"));
#else
    // Only the end of the path is matched, since the folder is the host's own choice when no path
    // is given.
    EXPECT_THAT(defaults.out, HasSubstr("testora.so: Testora\n"));
#endif

    // Exit 1 when nothing listed is a plug-in, as grep finding nothing.
    const std::string text = Write("readme.txt", FileBytes{'h', 'i', '\n'});
    // The folder must hold nothing but the text file here, so the module is written only after
    // this loop. The file is still named in the output although the exit code is 1.
    for (const std::vector<std::string>& nothing :
         {std::vector<std::string>{"list", text},
          std::vector<std::string>{"list", mDir.Path().string()},
          std::vector<std::string>{"list", "--json", text}}) {
        const HostResult result = RunHost(nothing);
        EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(nothing);
        EXPECT_THAT(result.out, HasSubstr("readme.txt")) << ::testing::PrintToString(nothing);
    }
    const std::string module = Write("testora.so", mModule);
    // One plug-in among the named paths is enough for exit 0, even with a text file beside it.
    EXPECT_EQ(RunHost({"list", text, module}).exitCode, 0);

    // A path that does not exist gives 2, apart from the 1 for files that exist but are no
    // plug-ins, so a script can tell a mistyped path from an empty result.
    const HostResult missing = RunHost({"list", mDir / "nowhere"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.err, HasSubstr("no such file or folder"));
}

}  // namespace
