// testora-host frame, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// PNG pictures are read back with cairo, which the Windows build has not.
#if !defined(_WIN32)
#include <cairo.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}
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

// Cairo keeps a 32-bit pixel as one word in the machine's byte order, red in bits 16 to 23, so the
// bytes are copied into a word and shifted rather than picked one by one. Rows are found by the
// stride, which can exceed 4 bytes times the width. The top byte is dropped.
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
    // The column is halved at the check: 150 for 8bit and 280 for float, the column the float
    // pictures of the next test are read at too.
    for (const Case c : {Case{"8bit", 300}, Case{"float", 560}}) {
        const std::string png = dir / (std::string(c.format) + ".png");
        const HostResult result =
            RunHost({"frame", "--size", "960x540", "--format", c.format, "--out", png});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
        // A file that can't be read still gives a surface, with an error status; without this
        // check the pixel read below would have no pixels to go to.
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface), 960);
        EXPECT_EQ(cairo_image_surface_get_height(surface), 540);
        // 75% yellow in BT.601 is 191, 191, 0 in full-range RGB.
        ExpectNear(PixelOf(surface, c.x / 2, 100), {191, 191, 0}, c.format);
        cairo_surface_destroy(surface);
    }
    EXPECT_THAT(dir.Files(), ::testing::UnorderedElementsAre("8bit.png", "float.png"));
}

// A picture file decoded by FFmpeg: its codec, bits a component, and one
// pixel's R, G, B at those bits.
struct DecodedPicture {
    std::string codec;
    // These defaults are what a failed decode returns, and no expected picture has 0 bits, so the
    // caller's checks fail too.
    int bits = 0;
    std::array<std::uint32_t, 3> rgb{};
};

DecodedPicture DecodePixel(const std::string& path, int x, int y) {
    DecodedPicture decoded;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return decoded;
    }
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    avcodec_parameters_to_context(context, parameters);
    // The steps run in this order and the first failure skips the rest, so the frame is read only
    // after a decoder filled it. One packet is sent and no flush, which is enough for a decoder
    // that gives its picture at once.
    if (avcodec_open2(context, codec, nullptr) == 0 && av_read_frame(format, packet) == 0 &&
        avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
        decoded.codec = codec->name;
        const AVPixFmtDescriptor* pixel = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        decoded.bits = pixel->comp[0].depth;
        // Components 0, 1, 2 of an RGB format are R, G and B, planar or not.
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2],
                                             frame->data[3]};
            // Reads 1 sample of component c at x, y. The pixel descriptor deals with packing,
            // shift and byte order; 0 means no palette lookup, and 4 is the size of the uint32_t
            // written to.
            av_read_image_line2(&decoded.rgb[std::size_t(c)], planes, frame->linesize, pixel, x, y,
                                c, 1, 0, 4);
        }
    } else {
        ADD_FAILURE() << "cannot decode " << path;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return decoded;
}

// The extension chooses the picture format and --depth its bits; each
// reads back as the bars at that depth, the 16-bit ones keeping what
// 8 bits round away.
TEST(FrameCommandTest, TheExtensionChoosesThePictureFormat) {
    ScratchDirectory dir;
    struct Case {
        const char* name;
        const char* depth;  // empty: the format's default
        const char* codec;
        int bits;
    };
    // Each format appears at its default depth and at another; b.TIFF also has its extension in
    // capitals.
    const Case cases[] = {
        {"a.png", "", "png", 8},    {"b.png", "16", "png", 16}, {"a.tif", "", "tiff", 16},
        {"b.TIFF", "8", "tiff", 8}, {"a.dpx", "", "dpx", 10},   {"b.dpx", "16", "dpx", 16},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        std::vector<std::string> arguments = {"frame", "--size", "960x540", "--format",
                                              "float", "-o",     path};
        // An empty depth passes no option at all, since an empty value would test how --depth is
        // parsed and not the default.
        if (*c.depth != '\0') {
            arguments.insert(arguments.end(), {"--depth", c.depth});
        }
        const HostResult result = RunHost(arguments);
        const std::string what = std::string(c.name) + " " + c.depth;
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr("-bit")) << what;
        const DecodedPicture decoded = DecodePixel(path, 280, 100);
        EXPECT_EQ(decoded.codec, c.codec) << what;
        EXPECT_EQ(decoded.bits, c.bits) << what;
        // 75% yellow, as the 8-bit picture shows it within 2 codes.
        const double fullScale = double((1u << c.bits) - 1);
        EXPECT_NEAR(decoded.rgb[0] / fullScale, 0.75, 2.0 / 255) << what;
        EXPECT_NEAR(decoded.rgb[1] / fullScale, 0.75, 2.0 / 255) << what;
        EXPECT_EQ(decoded.rgb[2], 0u) << what;
        // An 8-bit code v widened to 16 bits is v * 257, as 65535 / 255 = 257. Exact 75% is about
        // 49151 = 191 * 257 + 64, so a remainder in red or green shows levels that 8 bits can't
        // hold.
        if (c.bits == 16) {
            EXPECT_TRUE(decoded.rgb[0] % 257 != 0 || decoded.rgb[1] % 257 != 0)
                << what << ": " << decoded.rgb[0] << ", " << decoded.rgb[1];
        }
    }
    ScratchDirectory empty;
    ExpectUsageError({"frame", "-o", empty / "a.jpg"}, "name it .png, .tif, .tiff or .dpx", empty);
    ExpectUsageError({"frame", "-o", empty / "a.png", "--depth", "10"},
                     "PNG is written with 8 or 16", empty);
    ExpectUsageError({"frame", "-o", empty / "a.dpx", "--depth", "8"},
                     "DPX is written with 10 or 16", empty);
    ExpectUsageError({"frame", "--raw", empty / "a.raw", "--depth", "16"}, "--depth", empty);
}
#endif

TEST(FrameCommandTest, RawWritesTheFrameMemoryWithItsStride) {
    ScratchDirectory dir;
    const std::string raw = dir / "frame.raw";
    // A row of 1920 pixels at 4 bytes is 7680 bytes, so 7696 leaves 16 bytes of padding at the end
    // of each.
    const HostResult result =
        RunHost({"frame", "--size", "1920x1080", "--row-bytes", "7696", "--raw", raw});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 7696u * 1080u);
    // Memory row 368 is the bottom row of the first bar (Y 180).
    EXPECT_EQ(bytes[7696 * 368 + 2], 180);
    // Rows lie bottom-up in memory, so row 367 is the one below the bar in the picture. Luma is
    // byte 2 of a pixel, after V and U.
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
    // The sizes fail in different ways: zero, negative, huge, half missing, not a number.
    // 16384x16384 is well formed, but at 16 bytes a float pixel it needs 4 GiB. The last cases
    // fail outside the frame options: an unknown command, none at all, and a module that can't be
    // loaded.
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
    // Help that was asked for is a success and lands in out, unlike the mistakes above with their
    // exit code 2.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, HasSubstr("--size"));
    EXPECT_THAT(result.out, HasSubstr("--raw"));
}

}  // namespace
