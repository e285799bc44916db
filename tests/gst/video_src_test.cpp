// testoravideosrc through GStreamer: its pictures against the module's own
// frames, negotiation, seeking, errors, a live run and repeated starts.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gst_pipeline.h"
#include "module/frame_buffer.h"
#include "module/frame_planes.h"
#include "module/module_session.h"
#include "scratch_directory.h"
#include "sdk/pixel_formats.h"

namespace {

// The frame the module draws at this size, straight from the module.
host::FrameBuffer ModuleFrame(std::int32_t width, std::int32_t height, std::uint32_t format) {
    // The module is loaded for this one frame, without GStreamer, so the expected picture does not
    // depend on the element under test. The session has to be started before a frame is requested.
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    host::FrameBuffer frame(width, height, format);
    session.RequestFrame(frame);
    return frame;
}

// The module's 8-bit frame as VUYA rows, top row first.
std::vector<unsigned char> ExpectedVuya(const host::FrameBuffer& frame) {
    // VUYA takes four bytes a pixel, so a row of 320 pixels is 1280 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.Width()) * 4;
    std::vector<unsigned char> picture(rowBytes * frame.Height());
    for (std::int32_t y = 0; y < frame.Height(); ++y) {
        // The module's rows run from the bottom up and GStreamer's from the top down: in a picture
        // 240 high, output row 0 is the frame's row 239.
        std::memcpy(&picture[rowBytes * y], frame.Row(frame.Height() - 1 - y), rowBytes);
    }
    return picture;
}

// The module's float frame converted as the export converts it.
struct Planes10 {
    std::vector<std::uint16_t> y, cb, cr;
};
Planes10 ExpectedPlanes(const host::FrameBuffer& frame, host::ColourMatrix matrix, bool k422) {
    const std::int32_t width = frame.Width();
    // Rounded up, so that an odd width keeps a chroma sample for its last column: 721 gives 361.
    const std::int32_t chromaWidth = k422 ? (width + 1) / 2 : width;
    Planes10 planes{std::vector<std::uint16_t>(std::size_t(width) * frame.Height()),
                    std::vector<std::uint16_t>(std::size_t(chromaWidth) * frame.Height()),
                    std::vector<std::uint16_t>(std::size_t(chromaWidth) * frame.Height())};
    // The picture passed here only points into the vectors, which therefore get their full size
    // beforehand. Each stride equals the plane's width, so the planes are packed without padding,
    // in the same form PlaneOf returns.
    host::ConvertToPlanes(
        frame,
        host::PlanarPicture10{{planes.y.data(), width},
                              {planes.cb.data(), chromaWidth},
                              {planes.cr.data(), chromaWidth},
                              k422 ? host::ChromaSampling::k422 : host::ChromaSampling::k444},
        matrix);
    return planes;
}

// One plane of a mapped picture, row by row without the padding.
template <typename T>
std::vector<T> PlaneOf(GstVideoFrame& picture, int plane) {
    // Using the plane number as a component number works for the planar formats, where the two
    // agree. VUYA keeps all four components in a single plane, so its row is four bytes for each
    // pixel.
    const int width = GST_VIDEO_FRAME_COMP_WIDTH(&picture, plane) *
                      (GST_VIDEO_FRAME_FORMAT(&picture) == GST_VIDEO_FORMAT_VUYA ? 4 : 1);
    const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&picture, plane);
    const auto* data =
        static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, plane);
    std::vector<T> out(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may be larger than the row, so rows are copied one at a time.
        // A chroma row of 361 ten-bit samples copies 722 bytes, whatever the stride.
        std::memcpy(&out[std::size_t(width) * y], data + std::ptrdiff_t{stride} * y,
                    sizeof(T) * width);
    }
    return out;
}

// One picture to ask for and what should arrive. The test appends width and height to caps, so
// that string must not set them itself.
struct FrameCase {
    const char* pattern;
    const char* caps;  // what downstream asks for
    int width;
    int height;
    GstVideoFormat format;
    // Used only to convert the float frame for the 10-bit formats; a VUYA picture is compared as
    // the module drew it.
    host::ColourMatrix matrix;
    const char* colorimetry;
};

class VideoFrames : public testing::TestWithParam<FrameCase> {};

// Three frames at the size: each the module's frame, bit for bit; the
// second and third the first one's memory again.
TEST_P(VideoFrames, AreTheModulesFrameBitForBit) {
    const FrameCase& c = GetParam();
    TestPipeline pipeline(std::string("testoravideosrc pattern=") + c.pattern +
                          " num-buffers=3 ! " + c.caps + ",width=" + std::to_string(c.width) +
                          ",height=" + std::to_string(c.height) + " ! appsink name=out sync=false");
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    // Decided by the expected format, not by the pattern's name. It selects both the pixel format
    // asked of the module and the way the planes are compared.
    const bool sd = c.format == GST_VIDEO_FORMAT_VUYA;
    const host::FrameBuffer frame =
        ModuleFrame(c.width, c.height, sd ? sdk::kPixelFormatVuya8 : sdk::kPixelFormatVuyaFloat);
    GstMemory* firstMemory = nullptr;
    for (int i = 0; i < 3; ++i) {
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), c.format);
        gchar* colorimetry = gst_video_colorimetry_to_string(&info.colorimetry);
        EXPECT_STREQ(colorimetry, c.colorimetry);
        g_free(colorimetry);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // No frame rate is asked for, so this also checks the default of 25 a second: 0, 40 and 80
        // ms.
        EXPECT_EQ(GST_BUFFER_PTS(buffer), GstClockTime(i) * GST_SECOND / 25);
        GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
        if (i == 0) {
            // The extra reference keeps the first memory alive through the loop. Without it the
            // memory could be freed and a new one given the same address, and the pointer
            // comparison for later frames would pass by accident.
            firstMemory = gst_memory_ref(memory);
            GstVideoFrame picture;
            // Mapped as a video frame, so that the plane positions and strides are the buffer's
            // own. Only the first picture is compared by content; the later ones are covered by
            // being the same memory.
            ASSERT_TRUE(gst_video_frame_map(&picture, &info, buffer, GST_MAP_READ));
            if (sd) {
                EXPECT_TRUE(PlaneOf<unsigned char>(picture, 0) == ExpectedVuya(frame));
            } else {
                const Planes10 expected =
                    ExpectedPlanes(frame, c.matrix, c.format == GST_VIDEO_FORMAT_I422_10LE);
                EXPECT_TRUE(PlaneOf<std::uint16_t>(picture, 0) == expected.y);
                EXPECT_TRUE(PlaneOf<std::uint16_t>(picture, 1) == expected.cb);
                EXPECT_TRUE(PlaneOf<std::uint16_t>(picture, 2) == expected.cr);
            }
            gst_video_frame_unmap(&picture);
        } else {
            EXPECT_EQ(memory, firstMemory) << "frame " << i << " was drawn into new memory";
        }
        gst_sample_unref(sample);
    }
    gst_memory_unref(firstMemory);
}

// Width 721 is odd, to exercise the rounding of the 4:2:2 chroma width. With the colorimetry left
// open, the hd pattern is expected as bt601 at 320x240 and bt709 at 1920x1080, while sd stays
// bt601 at both sizes. The 1280x720 case asks for bt601 and must get both the tag and pixels
// converted with that matrix.
INSTANTIATE_TEST_SUITE_P(
    BothCardsThreeSizes, VideoFrames,
    testing::Values(FrameCase{"sd", "video/x-raw", 320, 240, GST_VIDEO_FORMAT_VUYA,
                              host::ColourMatrix::kBt601, "bt601"},
                    FrameCase{"sd", "video/x-raw", 720, 486, GST_VIDEO_FORMAT_VUYA,
                              host::ColourMatrix::kBt601, "bt601"},
                    FrameCase{"sd", "video/x-raw", 1920, 1080, GST_VIDEO_FORMAT_VUYA,
                              host::ColourMatrix::kBt601, "bt601"},
                    FrameCase{"hd", "video/x-raw", 320, 240, GST_VIDEO_FORMAT_Y444_10LE,
                              host::ColourMatrix::kBt601, "bt601"},
                    FrameCase{"hd", "video/x-raw,format=I422_10LE", 721, 486,
                              GST_VIDEO_FORMAT_I422_10LE, host::ColourMatrix::kBt601, "bt601"},
                    FrameCase{"hd", "video/x-raw", 1920, 1080, GST_VIDEO_FORMAT_Y444_10LE,
                              host::ColourMatrix::kBt709, "bt709"},
                    FrameCase{"hd", "video/x-raw,colorimetry=bt601", 1280, 720,
                              GST_VIDEO_FORMAT_Y444_10LE, host::ColourMatrix::kBt601, "bt601"}));

// What downstream may ask for, through videoconvert or directly.
struct NegotiationCase {
    const char* pipeline;
    std::vector<std::string> fields;  // in the negotiated caps; none: negotiation fails
};

class VideoNegotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(VideoNegotiation, GivesTheCapsAskedForOrFails) {
    const NegotiationCase& c = GetParam();
    TestPipeline pipeline(std::string(c.pipeline) + " ! appsink name=out sync=false");
    const bool played = pipeline.Play();
    // Nothing is pulled after a failed Play, since a description that could not be linked leaves
    // no sink behind.
    GstSample* sample = played ? pipeline.Pull() : nullptr;
    if (c.fields.empty()) {
        // Refused when linked, or when the caps are chosen.
        EXPECT_EQ(sample, nullptr);
        EXPECT_FALSE(pipeline.Error().empty());
    } else {
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        for (const std::string& field : c.fields) {
            EXPECT_NE(CapsText(sample).find(field), std::string::npos) << CapsText(sample);
        }
    }
    if (sample != nullptr) {
        gst_sample_unref(sample);
    }
}

// The last two cases must fail: the hd pattern does not come as 8-bit VUYA, nor the sd pattern as
// bt709, and no videoconvert stands between source and filter to bridge the difference. Where one
// does, RGB, I420 and v210 are all reachable.
INSTANTIATE_TEST_SUITE_P(
    Downstream, VideoNegotiation,
    testing::Values(
        NegotiationCase{"testoravideosrc num-buffers=1",
                        {"format=(string)VUYA", "width=(int)1920", "height=(int)1080"}},
        NegotiationCase{"testoravideosrc num-buffers=1 ! video/x-raw,framerate=30000/1001",
                        {"framerate=(fraction)30000/1001"}},
        NegotiationCase{
            "testoravideosrc num-buffers=1 pattern=hd ! video/x-raw,width=640,height=360 "
            "! videoconvert ! video/x-raw,format=RGB",
            {"format=(string)RGB", "width=(int)640", "height=(int)360"}},
        NegotiationCase{"testoravideosrc num-buffers=1 ! videoconvert ! video/x-raw,format=I420",
                        {"format=(string)I420"}},
        NegotiationCase{"testoravideosrc num-buffers=1 pattern=hd ! videoconvert ! "
                        "video/x-raw,format=v210",
                        {"format=(string)v210"}},
        NegotiationCase{"testoravideosrc num-buffers=1 pattern=hd ! video/x-raw,format=VUYA", {}},
        NegotiationCase{"testoravideosrc num-buffers=1 ! video/x-raw,colorimetry=bt709", {}}));

// Frames keep their times after a seek: the frame showing at the position,
// then the next ones.
TEST(VideoSeek, GoesOnFromTheFrameAtThePosition) {
    TestPipeline pipeline(
        "testoravideosrc ! video/x-raw,width=64,height=48,framerate=25/1 ! appsink name=out "
        "sync=false");
    // A seek needs a pipeline that has already prerolled, and pausing gives that without letting
    // the stream run on.
    ASSERT_TRUE(pipeline.Pause()) << pipeline.Error();
    // 7.05 s at 25 frames a second is frame 176.25, so the position falls within frame 176, which
    // began at 7.04 s. That frame is expected first, with its own time and not the seek position.
    ASSERT_TRUE(pipeline.SeekTo(GST_FORMAT_TIME, 7 * GST_SECOND + 50 * GST_MSECOND))
        << pipeline.Error();
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    for (std::uint64_t frame = 176; frame < 179; ++frame) {
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        const GstBuffer* buffer = gst_sample_get_buffer(sample);
        // The offset counts from the start of the clip, not from the seek.
        EXPECT_EQ(GST_BUFFER_OFFSET(buffer), frame);
        EXPECT_EQ(GST_BUFFER_PTS(buffer), frame * GST_SECOND / 25);
        EXPECT_EQ(GST_BUFFER_DURATION(buffer), GST_SECOND / 25);
        gst_sample_unref(sample);
    }
}

// The module's and the settings' failures reach the application as
// GStreamer errors, with the reason.
struct ErrorCase {
    // The bare names short.settings and not-a-module.so stand for files the test creates; other
    // paths are used as written.
    const char* properties;
    const char* reason;
};

class VideoErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(VideoErrors, AreElementErrorsWithTheReason) {
    const ScratchDirectory scratch;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the pipeline opens it. Its nine bytes miss the 32 that the error message names.
    std::ofstream(scratch / "short.settings") << "too short";
    std::ofstream(scratch / "not-a-module.so") << "not a module";
    std::string properties = GetParam().properties;
    for (const std::string name : {"short.settings", "not-a-module.so"}) {
        // The scratch directory's path is known only at run time, while the cases are fixed
        // beforehand, so the full path is put in here.
        if (const auto at = properties.find(name); at != std::string::npos) {
            properties.replace(at, name.size(), scratch / name);
        }
    }
    TestPipeline pipeline("testoravideosrc num-buffers=1 " + properties +
                          " ! appsink name=out sync=false");
    // These failures must already show when the pipeline starts, so no sample is pulled.
    EXPECT_FALSE(pipeline.Play());
    EXPECT_NE(pipeline.Error().find(GetParam().reason), std::string::npos) << pipeline.Error();
}

// The last case looks for the path itself, so that the message tells the user which file could not
// be used.
INSTANTIATE_TEST_SUITE_P(
    Reasons, VideoErrors,
    testing::Values(ErrorCase{"module=/nonexistent/testora.so", "no such file"},
                    ErrorCase{"module=not-a-module.so", "is damaged or is not a Testora module"},
                    ErrorCase{"settings-file=short.settings", "exactly 32"},
                    ErrorCase{"settings-file=/nonexistent.settings", "/nonexistent.settings"}));

// A live source at 1080p25 against the pipeline clock: every frame reaches
// a synchronising sink in time. Two seconds: what can go wrong (frames timed
// against the clock, the latency the source reports) shows in the first
// frames; a longer run costs its wall time in every build.
TEST(LiveVideo, DeliversEveryFrameOnTime) {
    constexpr int kFrames = 50;
    // The sink has to synchronise, or no frame could be late. A lateness of 20000000 ns is 20 ms,
    // half of a frame's 40 ms; a frame later than that is dropped and counted. The 50 frames take
    // two seconds of real time.
    TestPipeline pipeline(
        "testoravideosrc is-live=true num-buffers=" + std::to_string(kFrames) +
        " ! video/x-raw,width=1920,height=1080,framerate=25/1 ! fakesink name=sink sync=true "
        "qos=true max-lateness=20000000");
    // The counts are read only after the end of the stream, when the sink has dealt with every
    // frame.
    ASSERT_TRUE(pipeline.RunToEnd()) << pipeline.Error();
    GstElement* sink = pipeline.Element("sink");
    GstStructure* stats = nullptr;
    // The structure handed out is the caller's to free, and the sink reference from Element has to
    // be released as well.
    g_object_get(sink, "stats", &stats, nullptr);
    // Starting from zero means that a missing rendered count fails the check below.
    guint64 rendered = 0;
    guint64 dropped = 0;
    gst_structure_get_uint64(stats, "rendered", &rendered);
    gst_structure_get_uint64(stats, "dropped", &dropped);
    EXPECT_EQ(rendered, guint64{kFrames});
    EXPECT_EQ(dropped, 0u) << "late frames";
    gst_structure_free(stats);
    gst_object_unref(sink);
}

// Each start loads the module and describes the clip; each stop frees the
// clip and unloads the module (the sanitizer builds see any leak).
TEST(VideoStartStop, LoadsAndUnloadsTheModuleEachTime) {
    for (int i = 0; i < 100; ++i) {
        // The tiny picture keeps the drawing cheap, so that a hundred rounds are mostly starting
        // and stopping.
        TestPipeline pipeline(
            "testoravideosrc pattern=hd num-buffers=2 ! video/x-raw,width=32,height=16 ! "
            "appsink name=out sync=false");
        ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        gst_sample_unref(sample);
        // Checked here because the destructor, which also goes to the NULL state, does not look at
        // the result.
        ASSERT_TRUE(pipeline.Stop()) << pipeline.Error();
    }
}

}  // namespace
