// ClipWriter's repeated frames: a frame written as its previous packet again
// is the packet encoding it gives, with the frame's own timestamps, however
// far the encoder's packets lag behind its frames. Several encoders at
// once give the packets one gives.
#include "export/clip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip_probe.h"
#include "scratch_directory.h"

namespace {

// Every plane filled with one code per picture: content k is a different
// flat grey and chroma.
void FillPicture(const host::PlanarPicture10& picture, int width, int height, int content) {
    const int chromaWidth = picture.chroma == host::ChromaSampling::k422 ? (width + 1) / 2 : width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.y.data[picture.y.stride * y + x] =
                static_cast<std::uint16_t>(64 + 100 * content + x % 7);
        }
        for (int x = 0; x < chromaWidth; ++x) {
            picture.cb.data[picture.cb.stride * y + x] =
                static_cast<std::uint16_t>(512 - 50 * content);
            picture.cr.data[picture.cr.stride * y + x] =
                static_cast<std::uint16_t>(512 + 50 * content);
        }
    }
}

// Frames in runs of the same content (0 0 0 1 1 2 0 ...), written either
// by encoding every frame or by repeating the last one where it is the same,
// by the encoders given (0: as the machine's cores allow).
std::vector<ProbedPacket> WriteRuns(const std::string& path, host::ClipContainer container,
                                    host::VideoCodec codec, bool repeat, int encoders = 0) {
    constexpr int kWidth = 256;
    constexpr int kHeight = 120;
    const std::vector<int> contents = {0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0};
    host::ClipFormat format{
        container, codec, kWidth, kHeight, {25, 1}, {1, 1}, host::ColourMatrix::kBt601,
        "",        {},    48000};
    format.videoEncoders = encoders;
    {
        host::ClipWriter writer(path, format);
        for (std::size_t i = 0; i < contents.size(); ++i) {
            if (repeat && i > 0 && contents[i] == contents[i - 1]) {
                writer.RepeatFrame();
            } else {
                FillPicture(writer.NextPicture(), kWidth, kHeight, contents[i]);
                writer.WriteFrame();
            }
        }
        writer.Finish();
    }
    return ReadPackets(path);
}

TEST(ClipWriterTest, RepeatedFramesAreTheirEncodedPacketsAgain) {
    struct Case {
        const char* name;
        host::ClipContainer container;
        host::VideoCodec codec;
    };
    const Case cases[] = {
        {"hq.mov", host::ClipContainer::kQuickTime, host::VideoCodec::kProResHq},
        {"v210.mov", host::ClipContainer::kQuickTime, host::VideoCodec::kV210},
        {"dnxhr.mxf", host::ClipContainer::kMxf, host::VideoCodec::kDnxhrHqx},
        {"ffv1.mkv", host::ClipContainer::kMatroska, host::VideoCodec::kFfv1},
        {"raw.nut", host::ClipContainer::kNut, host::VideoCodec::kRawVideo},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const auto encoded =
            WriteRuns(dir / ("encoded-" + std::string(c.name)), c.container, c.codec, false);
        const auto repeated =
            WriteRuns(dir / ("repeated-" + std::string(c.name)), c.container, c.codec, true);
        ASSERT_EQ(encoded.size(), 42u) << c.name;
        ASSERT_EQ(repeated.size(), encoded.size()) << c.name;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            EXPECT_TRUE(repeated[i] == encoded[i]) << c.name << " packet " << i;
        }
        // The runs differ: the packets of different contents are not all one.
        EXPECT_NE(encoded[0].data, encoded[3].data) << c.name;
    }
}

// Several encoders coding frames at once give the packets one encoder gives,
// in order, whether every frame is encoded or runs are repeated.
TEST(ClipWriterTest, SeveralEncodersGiveOneEncodersPackets) {
    struct Case {
        const char* name;
        host::VideoCodec codec;
    };
    const Case cases[] = {
        {"hq.mov", host::VideoCodec::kProResHq},
        {"4444.mov", host::VideoCodec::kProRes4444},
        {"v210.mov", host::VideoCodec::kV210},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const auto one = WriteRuns(dir / ("one-" + std::string(c.name)),
                                   host::ClipContainer::kQuickTime, c.codec, false, 1);
        ASSERT_EQ(one.size(), 42u) << c.name;
        for (const bool repeat : {false, true}) {
            const auto several = WriteRuns(dir / ("several-" + std::string(c.name)),
                                           host::ClipContainer::kQuickTime, c.codec, repeat, 3);
            ASSERT_EQ(several.size(), one.size()) << c.name;
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_TRUE(several[i] == one[i])
                    << c.name << (repeat ? " repeated" : "") << " packet " << i;
            }
        }
    }
}

TEST(ClipWriterTest, RepeatingBeforeAnyFrameIsRefused) {
    ScratchDirectory dir;
    const host::ClipFormat format{host::ClipContainer::kNut,
                                  host::VideoCodec::kRawVideo,
                                  64,
                                  48,
                                  {25, 1},
                                  {1, 1},
                                  host::ColourMatrix::kBt601,
                                  "",
                                  {},
                                  48000};
    host::ClipWriter writer(dir / "raw.nut", format);
    EXPECT_THROW(writer.RepeatFrame(), std::exception);
}

}  // namespace
