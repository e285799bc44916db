// Output files appear under their final name only when complete, and never
// replace a file they were not allowed to.
#include "atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_error.h"
#include "scratch_directory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises host::AtomicFile in a fresh scratch directory and checks both the directory listing
// and the bytes on disk. Write sends text through the file's C stream, and Contents reads the
// result back in binary. Where a test writes through an AtomicFile, inner braces end its life
// before the final listing, so whatever its destructor leaves behind is part of the check.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(host::AtomicFile& file, const std::string& text) {
    std::fputs(text.c_str(), file.Stream());
}

TEST(AtomicFileTest, AppearsOnlyOnCommit) {
    ScratchDirectory dir;
    {
        host::AtomicFile file(dir / "out.txt", false);
        Write(file, "done");
        // Only the final name is ruled out here; a working file under another name may be present.
        EXPECT_THAT(dir.Files(), ::testing::Not(::testing::Contains("out.txt")));
        file.Commit();
    }
    EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
    EXPECT_EQ(Contents(dir / "out.txt"), "done");
}

TEST(AtomicFileTest, AbandonedFileLeavesNothing) {
    ScratchDirectory dir;
    {
        host::AtomicFile file(dir / "out.txt", false);
        // No Commit follows, so the destructor alone has to clean up.
        Write(file, "half");
    }
    EXPECT_THAT(dir.Files(), IsEmpty());
}

// Another program writes the final name while we work: without overwrite
// its file stays as it wrote it.
TEST(AtomicFileTest, FileThatAppearsMeanwhileIsKeptUnlessOverwriting) {
    for (const bool overwrite : {false, true}) {
        ScratchDirectory dir;
        {
            host::AtomicFile file(dir / "out.txt", overwrite);
            Write(file, "ours");
            std::ofstream(dir / "out.txt") << "theirs";
            if (overwrite) {
                file.Commit();
            } else {
                // The listing after the scope shows that a refused commit leaves no second file
                // either.
                EXPECT_THROW(file.Commit(), host::UsageError);
            }
        }
        EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
        EXPECT_EQ(Contents(dir / "out.txt"), overwrite ? "ours" : "theirs");
    }
}

TEST(AtomicFileTest, ExistingFileIsRefusedUpFront) {
    ScratchDirectory dir;
    std::ofstream(dir / "out.txt") << "kept";
    EXPECT_THROW(host::AtomicFile(dir / "out.txt", false), host::UsageError);
    EXPECT_EQ(Contents(dir / "out.txt"), "kept");
    EXPECT_THAT(dir.Files(), ElementsAre("out.txt"));
}

}  // namespace
