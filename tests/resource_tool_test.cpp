// The build-time resource tool's Windows form: a resource script naming one
// file per resource, the same bytes the module carries.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "module_file.h"
#include "scratch_directory.h"

namespace {

using ::testing::HasSubstr;

// Runs the resource tool as a separate process and checks its exit code and what it leaves on
// disk. One test uses the "script" mode and compares each file written with the resource at the
// same index in the built module. The other uses the "container" mode on faulty descriptions and
// expects a failure without an output file. Each test works in a ScratchDirectory of its own.
int RunTool(const std::string& description, const std::string& mode, const std::string& out) {
    // The single quotes keep paths with spaces in one piece, so the paths themselves must not
    // contain a single quote.
    const std::string command = std::string("'") + TESTORA_RESOURCE_TOOL + "' '" + description +
                                "' '" + TESTORA_RESOURCE_DIR + "' 1.0.0 " + mode + " '" + out +
                                "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, so a crash cannot pass for the exit code 1 that the
    // second test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResourceToolTest, TheScriptNamesEachResourceInItsOwnFile) {
    ScratchDirectory dir;
    ASSERT_EQ(RunTool(std::string(TESTORA_RESOURCE_DIR) + "/resources.list", "script", dir / "rc"),
              0);
    const std::string script = ReadText(dir / "rc/testora.rc");
    std::string error;
    const auto packed = platform::ReadModuleResources(TESTORA_MODULE_PATH, error);
    ASSERT_TRUE(packed.has_value()) << error;
    for (std::size_t i = 0; i < packed->size(); ++i) {
        const platform::ModuleResource& resource = (*packed)[i];
        // The index in the file name ties the tool's numbering to the order in which the module
        // lists its resources; both must follow the same order.
        const std::string file = std::to_string(i) + "-" + resource.type + ".bin";
        EXPECT_EQ(ReadFileBytes(dir / ("rc/" + file)), resource.bytes) << file;
        // With the space in front and the CR LF behind, the file name has to be the last field of
        // its line.
        EXPECT_THAT(script, HasSubstr(" \"" + file + "\"\r\n"));
    }
    // Integer ids without their '#'; the standard bitmap and version types
    // by number.
    EXPECT_THAT(script, HasSubstr("\r\n16000 PROPERTYLIST \"0-PROPERTYLIST.bin\"\r\n"));
    EXPECT_THAT(script, HasSubstr("\r\n2000 2 \"3-BITMAP.bin\"\r\n"));
    EXPECT_THAT(script, HasSubstr("\r\n1 16 \"4-VERSION.bin\"\r\n"));
}

TEST(ResourceToolTest, ABadDescriptionFailsAndWritesNothing) {
    ScratchDirectory dir;
    const std::string cases[] = {
        "IMPT #1000\n",                        // no content
        "IMPT #1000 @importer-marker more\n",  // a field too many
        "IMPT #1000 @no-such-blob\n",
        "PLIMO NAME missing-file.plimo\n",
    };
    for (const std::string& description : cases) {
        WriteFileBytes(dir / "bad.list", FileBytes(description.begin(), description.end()));
        // Exactly 1 is required, because a shell that cannot find the tool answers 127, which is
        // not a refusal by the tool.
        EXPECT_EQ(RunTool(dir / "bad.list", "container", dir / "out.bin"), 1) << description;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin")) << description;
    }
}

}  // namespace
