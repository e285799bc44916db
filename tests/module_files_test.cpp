// Module files that are not what they should be, handed to testora-host in
// every way it takes one: scanned by list, described by info, and loaded with
// --module. The checks are the same each way, made before anything is
// loaded: list names the file as no plug-in, info and --module refuse it
// (exit 2), and the reason is the same words each time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_process.h"
#include "module_file.h"
#include "scratch_directory.h"
#include "sdk/resources.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::size_t kElfMachine = 18;  // e_machine, a 16-bit word
constexpr std::size_t kElfClass = 4;     // 1: 32-bit, 2: 64-bit

struct ModuleCase {
    const char* what;
    // Makes the file at path from the module's bytes.
    std::function<void(const std::string& path, const FileBytes& module)> make;
    const char* reason;  // in every refusal
    // What a scan says, where its words differ.
    const char* listReason = nullptr;
};

const FileBytes kDefaultSettings = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3B, 0x47, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00};

void WriteChanged(const std::string& path, FileBytes bytes, std::size_t offset,
                  std::vector<std::uint8_t> changed) {
    std::copy(changed.begin(), changed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    WriteFileBytes(path, bytes);
}

TEST(ModuleFilesTest, EveryWayInChecksTheFileBeforeUsingIt) {
    const FileBytes module = ReadFileBytes(TESTORA_MODULE_PATH);
    const auto resources = FindSection(module, platform::kResourceSectionName);
    ASSERT_TRUE(resources.has_value());
    const ModuleCase cases[] = {
        // The loader maps every segment, so only the resources show the cut.
        {"cut inside its resources",
         [&](const std::string& path, const FileBytes& bytes) {
             WriteFileBytes(
                 path, FileBytes(bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(resources->offset +
                                                                             resources->size / 2)));
         },
         "truncated"},
        {"built for another processor",
         [](const std::string& path, const FileBytes& bytes) {
             WriteChanged(path, bytes, kElfMachine, {183, 0});  // EM_AARCH64
         },
         "built for AArch64 (ELF, 64-bit); this program loads x86-64 modules"},
        {"built for a 32-bit system",
         [](const std::string& path, const FileBytes& bytes) {
             WriteChanged(path, bytes, kElfClass, {1});
         },
         "(ELF, 32-bit)"},
        {"a Windows module",
         [](const std::string& path, const FileBytes&) {
             FileBytes pe(0x100, 0);
             pe[0] = 'M';
             pe[1] = 'Z';
             WriteWordAt(pe, 0x3C, 0x80);
             WriteChanged(path, pe, 0x80, {'P', 'E', 0, 0, 0x64, 0x86});
         },
         "a Windows module (PE, x86-64)"},
        {"a FIFO", [](const std::string& path, const FileBytes&) { mkfifo(path.c_str(), 0600); },
         "is a device or a FIFO", "not a regular file"},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        const std::string path = dir / "testora.so";
        c.make(path, module);
        WriteFileBytes(dir / "s.bin", kDefaultSettings);

        // A scan names what is not a plug-in, with the reason (exit 1: not
        // every file named is one).
        const HostResult list = RunHost({"list", path});
        EXPECT_EQ(list.exitCode, 1) << list.err;
        EXPECT_THAT(list.out, HasSubstr(path + ": not a plug-in ("));
        EXPECT_THAT(list.out, HasSubstr(c.listReason != nullptr ? c.listReason : c.reason));
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"info", path},
                 {"--module", path, "describe"},
                 {"--module", path, "settings", "edit", dir / "s.bin", "--ui", "script", "--script",
                  "click identifyChannelsBtn; press okButton"},
             }) {
            SCOPED_TRACE(::testing::PrintToString(arguments));
            const HostResult result = RunHost(arguments);
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_THAT(result.err, HasSubstr(c.reason));
            EXPECT_THAT(result.out, IsEmpty());
        }
    }
}

// A damaged bitmap is bad input (exit 2), found when the picture is asked
// for; the module itself never reads it, so it loads and runs.
TEST(ModuleFilesTest, ADamagedBitmapIsRefusedOnlyWhereItIsRead) {
    ScratchDirectory dir;
    FileBytes module = ReadFileBytes(TESTORA_MODULE_PATH);
    const auto bitmap = ResourceDataOffset(module, sdk::kBitmapType, sdk::kBitmapName);
    ASSERT_TRUE(bitmap.has_value());
    WriteWordAt(module, *bitmap + 8, 481);  // taller than its bytes
    // Laid out as the build lays it out, so that the copy finds the
    // libraries it needs in ../ (links to the build's own).
    const std::filesystem::path libraries =
        std::filesystem::path(TESTORA_MODULE_PATH).parent_path().parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(libraries)) {
        if (entry.path().extension() == ".so") {
            std::filesystem::create_symlink(entry.path(), dir.Path() / entry.path().filename());
        }
    }
    std::filesystem::create_directory(dir.Path() / "plugins");
    const std::string path = dir / "plugins/testora.so";
    WriteFileBytes(path, module);

    const HostResult picture = RunHost({"info", path, "--bitmap", dir / "bars.png"});
    EXPECT_EQ(picture.exitCode, 2) << picture.err;
    EXPECT_THAT(picture.err, HasSubstr("bitmap"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bars.png"));
    const HostResult described = RunHost({"--module", path, "describe"});
    EXPECT_EQ(described.exitCode, 0) << described.err;
}

}  // namespace
