// Output files appear under their final name only when complete, never
// replace a file they were not allowed to, and replace a file through the
// links that name it, keeping its mode.
#include "output/output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Links, modes and owners are Linux's here.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>

#include "host_error.h"
#include "scratch_directory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(host::OutputFile& file, const std::string& text) {
    std::fputs(text.c_str(), file.Stream());
}

TEST(OutputFileTest, AppearsOnlyOnCommit) {
    ScratchDirectory dir;
    {
        host::OutputFile file(dir / "out.txt", false);
        Write(file, "done");
        EXPECT_THAT(dir.Files(), ::testing::Not(::testing::Contains("out.txt")));
        file.Commit();
    }
    EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
    EXPECT_EQ(Contents(dir / "out.txt"), "done");
}

TEST(OutputFileTest, AbandonedFileLeavesNothing) {
    ScratchDirectory dir;
    {
        host::OutputFile file(dir / "out.txt", false);
        Write(file, "half");
    }
    EXPECT_THAT(dir.Files(), IsEmpty());
}

// Another program writes the final name while we work: without overwrite
// its file stays as it wrote it.
TEST(OutputFileTest, FileThatAppearsMeanwhileIsKeptUnlessOverwriting) {
    for (const bool overwrite : {false, true}) {
        ScratchDirectory dir;
        {
            host::OutputFile file(dir / "out.txt", overwrite);
            Write(file, "ours");
            std::ofstream(dir / "out.txt") << "theirs";
            if (overwrite) {
                file.Commit();
            } else {
                EXPECT_THROW(file.Commit(), host::UsageError);
            }
        }
        EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
        EXPECT_EQ(Contents(dir / "out.txt"), overwrite ? "ours" : "theirs");
    }
}

TEST(OutputFileTest, ExistingFileIsRefusedUpFront) {
    ScratchDirectory dir;
    std::ofstream(dir / "out.txt") << "kept";
    EXPECT_THROW(host::OutputFile(dir / "out.txt", false), host::UsageError);
    EXPECT_EQ(Contents(dir / "out.txt"), "kept");
    EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
}

#if !defined(_WIN32)
// Through a relative link to a link: the file at the end is replaced, and
// keeps its mode; the links stay links.
TEST(OutputFileTest, ReplacesTheFileLinksNameKeepingItsMode) {
    ScratchDirectory dir;
    std::filesystem::create_directory(dir / "real");
    std::ofstream(dir / "real/file.txt") << "old";
    chmod((dir / "real/file.txt").c_str(), 0640);
    std::filesystem::create_symlink("real/file.txt", dir / "first");
    std::filesystem::create_symlink("first", dir / "second");
    {
        host::OutputFile file(dir / "second", true);
        Write(file, "new");
        file.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "first"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "second"));
    EXPECT_EQ(Contents(dir / "real/file.txt"), "new");
    struct stat status {};
    ASSERT_EQ(stat((dir / "real/file.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_THAT(dir.Files(), UnorderedElementsAre("real", "first", "second"));
}

// Where the process may set them (as the superuser), a replaced file's
// owner and group stay too.
TEST(OutputFileTest, AReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another owner";
    }
    ScratchDirectory dir;
    const std::string path = dir / "owned.txt";
    std::ofstream(path) << "old";
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    {
        host::OutputFile file(path, true);
        Write(file, "new");
        file.Commit();
    }
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(Contents(path), "new");
}
#endif

TEST(OutputFileTest, AnOutputThatIsAnInputIsRefused) {
    ScratchDirectory dir;
    std::ofstream(dir / "in.txt") << "input";
    std::filesystem::create_hard_link(dir / "in.txt", dir / "other-name.txt");
    EXPECT_THROW(host::OutputFile(dir / "other-name.txt", true, {dir / "in.txt"}),
                 host::UsageError);
    EXPECT_EQ(Contents(dir / "in.txt"), "input");
}

}  // namespace
