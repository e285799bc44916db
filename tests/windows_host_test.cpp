// What the Windows build of testora-host leaves out says so when asked for,
// with the usage exit code, and writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"
#include "scratch_directory.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One settings file is made first, then each refused command runs in the same scratch directory,
// so a single listing at the end covers them all.
TEST(WindowsHostTest, WhatThisBuildLeavesOutIsRefusedClearly) {
    ScratchDirectory dir;
    // The result is dropped here; if s.bin were not written, the listing at the end would not
    // match.
    RunHost({"settings", "new", dir / "s.bin", "--rate", "48000", "--quiet"});
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Nothing here creates the clip.mov given to verify or the bars.png given to info, so those
    // refusals must not depend on the input existing.
    const Case cases[] = {
        {{"export", "--out", dir / "clip.mov"},
         "export is not in the Windows build (it needs FFmpeg)"},
        {{"audio", "--out", dir / "tone.wav"}, "audio is not in the Windows build"},
        {{"verify", dir / "clip.mov"}, "verify is not in the Windows build"},
        {{"frame", "--out", dir / "bars.png"}, "frame --raw writes the frame's bytes"},
        {{"info", "--bitmap", dir / "bars.png"}, "info --bitmap is not in the Windows build"},
        {{"peaks", "--peak-rate", "100", "--out", dir / "peaks.png"},
         "peaks --csv writes the peaks"},
        {{"settings", "edit", dir / "s.bin", "--ui", "qt"}, "--ui qt is not in the Windows build"},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        // EXPECT, unlike ASSERT, lets the remaining cases run after a mismatch.
        EXPECT_EQ(result.exitCode, 2) << c.arguments[0] << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.says)) << c.arguments[0];
    }
    const std::vector<std::string> left = dir.Files();
    // Equality is exact, so even an empty clip.mov left behind by export fails the test.
    EXPECT_EQ(left, std::vector<std::string>{"s.bin"});
}

}  // namespace
