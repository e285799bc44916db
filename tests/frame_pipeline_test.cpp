// The export's frame pipeline: frames drawn and converted on workers come
// back in order, a frame equal to the one before as a repeat, never more
// frames in flight than slots, and a worker's error at the caller.
#include "export/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "export/clip_writer.h"
#include "host_error.h"
#include "scratch_directory.h"
#include "sdk/pixel_formats.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 8;
const host::FramePipeline::Shape kShape{kWidth, kHeight, sdk::kPixelFormatVuya8};

// Frame index's pixels: one code for its run of three frames.
std::uint8_t CodeOf(std::int64_t index) {
    return static_cast<std::uint8_t>(16 + (index / 3) % 200);
}

void Fill(const host::FrameBuffer& frame, std::uint8_t code) {
    auto* pixels = static_cast<unsigned char*>(FW_GetPixels(frame.Handle()));
    std::memset(pixels, code, std::size_t(frame.RowBytes()) * std::size_t(frame.Height()));
}

// A raw-video writer, for its pictures; nothing is written to it.
struct Pictures {
    ScratchDirectory dir;
    host::ClipWriter writer{dir / "pictures.nut",
                            {host::ClipContainer::kNut,
                             host::VideoCodec::kRawVideo,
                             kWidth,
                             kHeight,
                             {25, 1},
                             {1, 1},
                             host::ColourMatrix::kBt601,
                             "",
                             {},
                             48000}};
    host::FramePipeline::Convert Convert() {
        return [this](const host::FrameBuffer& frame) {
            host::VideoPicture picture = writer.NewPicture();
            host::ConvertToPlanes(frame, picture.Planes());
            return picture;
        };
    }
};

TEST(FramePipelineTest, FramesComeInOrderRepeatsMarked) {
    struct Case {
        host::PipelineSize size;
        bool reuse;
    };
    for (const Case c :
         {Case{{1, 2}, true}, Case{{4, 6}, true}, Case{{8, 3}, true}, Case{{4, 6}, false}}) {
        const std::string what = std::to_string(c.size.workers) + " workers, " +
                                 std::to_string(c.size.slots) + " slots" +
                                 (c.reuse ? "" : ", no reuse");
        constexpr std::int64_t kFrames = 300;
        Pictures pictures;
        std::atomic<std::int64_t> handed{0};
        std::atomic<std::int64_t> furthest{0};  // how far ahead of the caller a frame was drawn
        host::FramePipeline pipeline(
            kShape, kFrames, c.reuse, c.size,
            [&](const host::FrameBuffer& frame, std::int64_t index) {
                std::int64_t ahead = index - handed.load();
                for (std::int64_t seen = furthest.load();
                     ahead > seen && !furthest.compare_exchange_weak(seen, ahead);) {
                }
                Fill(frame, CodeOf(index));
            },
            pictures.Convert());
        for (std::int64_t i = 0; i < kFrames; ++i) {
            host::FramePipeline::Frame frame = pipeline.Next();
            handed = i + 1;
            const bool repeat = c.reuse && i % 3 != 0;
            ASSERT_EQ(frame.repeat, repeat) << what << " frame " << i;
            if (!repeat) {
                EXPECT_EQ(frame.picture.Planes().y.data[0], host::TenBitFromCode(CodeOf(i)))
                    << what << " frame " << i;
            }
        }
        // A frame takes the slot the frame a ring before left, freed when
        // the one after that was handed on.
        EXPECT_LE(furthest.load(), c.size.slots - 1) << what;
    }
}

TEST(FramePipelineTest, AWorkersErrorReachesTheCaller) {
    for (const host::PipelineSize size : {host::PipelineSize{1, 2}, host::PipelineSize{6, 8}}) {
        Pictures pictures;
        host::FramePipeline pipeline(
            kShape, 100, true, size,
            [](const host::FrameBuffer& frame, std::int64_t index) {
                if (index == 37) {
                    throw host::HostError("frame 37 refused");
                }
                Fill(frame, CodeOf(index));
            },
            pictures.Convert());
        std::int64_t handed = 0;
        try {
            for (; handed < 100; ++handed) {
                pipeline.Next();
            }
            ADD_FAILURE() << "no error";
        } catch (const host::HostError& error) {
            EXPECT_STREQ(error.what(), "frame 37 refused");
        }
        EXPECT_LE(handed, 37);
    }
}

// Left before the end (the caller failed), the pipeline stops its workers.
TEST(FramePipelineTest, StopsWhenLeftEarly) {
    Pictures pictures;
    std::atomic<std::int64_t> drawn{0};
    {
        host::FramePipeline pipeline(
            kShape, 1000000, false, {4, 6},
            [&drawn](const host::FrameBuffer& frame, std::int64_t index) {
                Fill(frame, CodeOf(index));
                ++drawn;
            },
            pictures.Convert());
        pipeline.Next();
        pipeline.Next();
    }
    EXPECT_LE(drawn.load(), 2 + 6);
}

TEST(FramePipelineTest, SizedWithinTheMemoryBudget) {
    for (const bool compared : {false, true}) {
        for (const std::size_t bytes : {std::size_t{1}, std::size_t{20} << 20,
                                        std::size_t{300} << 20, std::size_t{4} << 30}) {
            const host::PipelineSize size = host::PipelineSizeFor(bytes, compared);
            EXPECT_GE(size.workers, 1) << bytes;
            EXPECT_GE(size.slots, 2) << bytes;
            EXPECT_LT(size.workers, size.slots) << bytes;
            if (bytes >= (std::size_t{300} << 20)) {
                EXPECT_EQ(size.slots, 2) << bytes;
            }
        }
    }
}

}  // namespace
