// The pipelines the README gives an engineer, into a file in place of the
// network, read back by testora-host verify.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "gst_pipeline.h"
#include "host_process.h"
#include "scratch_directory.h"

namespace {

// Five seconds: every BLITS channel has shown its identity by then.
constexpr const char* kVideo =
    "testoravideosrc num-buffers=125 ! video/x-raw,width=1920,height=1080,framerate=25/1 ! "
    "videoconvert ! video/x-raw,format=I420 ! x264enc ! h264parse ! ";
constexpr const char* kAudio = "testoraaudiosrc ident=blits num-buffers=235 ! audioconvert ! ";

nlohmann::json Verify(const std::string& file, int& exitCode) {
    const HostResult result = RunHost({"verify", file, "--json"});
    exitCode = result.exitCode;
    return nlohmann::json::parse(result.out, nullptr, false);
}

// The README's streaming pipeline (H.264 and AAC in MPEG-TS): the bars
// arrive intact and every BLITS channel carries its own identity. The audio
// is late by the AAC encoder's priming, 1024 samples, which avenc_aac leaves
// in the stream unmarked; that offset is the encoder's, not the source's.
TEST(EngineerPipeline, MpegTsWithH264AndAacCarriesTheBarsAndBlits) {
    const ScratchDirectory scratch;
    const std::string file = scratch / "stream.ts";
    TestPipeline pipeline(std::string(kVideo) + "mpegtsmux name=m ! filesink location=" + file +
                          " " + kAudio + "avenc_aac ! aacparse ! m.");
    ASSERT_TRUE(pipeline.RunToEnd()) << pipeline.Error();
    int exitCode = 0;
    const nlohmann::json report = Verify(file, exitCode);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["video"]["verdict"], "intact") << report.dump(1);
    const nlohmann::json& audio = report["audio"][0];
    EXPECT_EQ(audio["signal"], "blits");
    const char* identities[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    ASSERT_EQ(audio["channels"].size(), 6u) << audio.dump(1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(audio["channels"][i]["carries"], identities[i]) << "channel " << i;
    }
    EXPECT_NEAR(audio["offset_ms"].get<double>(), 1024 * 1000.0 / 48000, 1.0);
}

// The same sources into Matroska with H.264 and FLAC: intact throughout,
// the HD card and its BT.709 tags included.
TEST(EngineerPipeline, MatroskaWithH264AndFlacIsIntact) {
    const ScratchDirectory scratch;
    const std::string file = scratch / "clip.mkv";
    std::string video = kVideo;
    video.replace(0, std::string("testoravideosrc").size(), "testoravideosrc pattern=hd");
    TestPipeline pipeline(video + "matroskamux name=m ! filesink location=" + file + " " + kAudio +
                          "audio/x-raw,format=S24LE ! flacenc ! m.");
    ASSERT_TRUE(pipeline.RunToEnd()) << pipeline.Error();
    int exitCode = 0;
    const nlohmann::json report = Verify(file, exitCode);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(exitCode, 0) << report.dump(1);
    EXPECT_EQ(report["verdict"], "intact");
    EXPECT_EQ(report["video"]["matrix"], "bt709");
}

}  // namespace
