// testora-host frame, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// PNG pictures are read back with cairo, which the Windows build has not.
#if !defined(_WIN32)
#include <cairo.h>
#endif

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host_process.h"
#include "scratch_directory.h"
#include "usage_errors.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

#if !defined(_WIN32)
using Rgb = std::array<int, 3>;

Rgb PixelOf(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::uint32_t word;
    std::memcpy(&word, data + y * cairo_image_surface_get_stride(surface) + 4 * x, 4);
    return {int(word >> 16 & 0xFF), int(word >> 8 & 0xFF), int(word & 0xFF)};
}

void ExpectNear(const Rgb& actual, const Rgb& expected, const std::string& where) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 2) << where << " channel " << i;
    }
}

TEST(FrameCommandTest, WritesBarsAsPngInBothFormats) {
    ScratchDirectory dir;
    struct Case {
        const char* format;
        int x;  // a column inside the yellow bar
    };
    for (const Case c : {Case{"8bit", 300}, Case{"float", 560}}) {
        const std::string png = dir / (std::string(c.format) + ".png");
        const HostResult result =
            RunHost({"frame", "--size", "960x540", "--format", c.format, "--out", png});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface), 960);
        EXPECT_EQ(cairo_image_surface_get_height(surface), 540);
        // 75% yellow in BT.601 is 191, 191, 0 in full-range RGB.
        ExpectNear(PixelOf(surface, c.x / 2, 100), {191, 191, 0}, c.format);
        cairo_surface_destroy(surface);
    }
    EXPECT_THAT(dir.Files(), ::testing::UnorderedElementsAre("8bit.png", "float.png"));
}
#endif

TEST(FrameCommandTest, RawWritesTheFrameMemoryWithItsStride) {
    ScratchDirectory dir;
    const std::string raw = dir / "frame.raw";
    const HostResult result =
        RunHost({"frame", "--size", "1920x1080", "--row-bytes", "7696", "--raw", raw});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 7696u * 1080u);
    // Memory row 368 is the bottom row of the first bar (Y 180).
    EXPECT_EQ(bytes[7696 * 368 + 2], 180);
    EXPECT_EQ(bytes[7696 * 367 + 2], 35);
    // Padding past each row is as the host made it: zero.
    EXPECT_EQ(bytes[7696 * 368 + 7680], 0);
}

// Every mistake is a message, exit code 2 and no file left behind.
TEST(FrameCommandTest, BadRequestsFailCleanly) {
    ScratchDirectory dir;
    const std::string png = dir / "bars.png";
    const std::string missingDir = dir / "no/such/dir/bars.png";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"frame", "--size", "0x1080", "--out", png}, "bad frame size"},
        {{"frame", "--size", "-5x10", "--out", png}, "bad frame size"},
        {{"frame", "--size", "100000x100000", "--out", png}, "bad frame size"},
        {{"frame", "--size", "1920x", "--out", png}, "bad frame size"},
        {{"frame", "--size", "abc", "--out", png}, "bad frame size"},
        {{"frame", "--size", "16384x16384", "--format", "float", "--out", png}, "exceed"},
        {{"frame", "--format", "10bit", "--out", png}, "--format: expected 8bit or float"},
        {{"frame", "--row-bytes", "100", "--out", png}, "below a row"},
        {{"frame", "--out", missingDir}, "cannot write"},
        {{"frame", "--out", dir.Path().string()}, "directory"},
        {{"frame"}, "--out"},
        {{"frame", "--bogus", "--out", png}, "bogus"},
        {{"nonsense"}, "is not a command"},
        {{}, "a command is needed"},
        {{"--module", dir / "missing.so", "frame", "--out", png}, "cannot load module"},
    };
    ExpectUsageErrors(cases, dir);
}

TEST(FrameCommandTest, HelpIsAnswered) {
    const HostResult result = RunHost({"frame", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, HasSubstr("--size"));
    EXPECT_THAT(result.out, HasSubstr("--raw"));
}

}  // namespace
