// testora-host export's marks, read back from its clips (and from copies
// the ffmpeg command line makes of them) by the marks' own readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clip_probe.h"
#include "ffmpeg_command.h"
#include "host_process.h"
#include "marks/frame_code.h"
#include "marks/leader.h"
#include "marks/sync_marks.h"
#include "scratch_directory.h"
#include "usage_errors.h"

namespace {

// Every decoded picture's luma as 8-bit video-range codes, through the
// ffmpeg command line.
struct LumaFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> frames;

    // The view points into frames[i] and owns nothing, so it must not outlive this object or any
    // change to that picture. The rows have no padding, and 16 and 235 are black and white in
    // video range.
    host::marks::LumaView View(std::size_t i) const {
        return {frames[i].data(),
                host::marks::LumaView::Samples::kByte,
                width,
                height,
                width,
                16.0,
                235.0};
    }
    // The region is the whole picture, so a partly white picture is pulled down by the rest: half
    // at 235 and half at 16 gives 125.5.
    double Mean(std::size_t i) const {
        return host::marks::MeanLuma(View(i), {0, 0, width, height});
    }
};

// The raw file has no header, so width and height must be the clip's real size; a wrong size would
// cut the bytes into pictures at the wrong places.
LumaFrames ReadLuma(const std::string& clip, int width, int height, const ScratchDirectory& dir) {
    LumaFrames luma{width, height, {}};
    const std::string raw = dir / "luma.raw";
    // An ASSERT needs a function that returns void, so a failure here is recorded and the function
    // carries on. Callers therefore check the number of frames before they rely on them.
    EXPECT_TRUE(
        RunFfmpeg({"-i", clip, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "gray", raw}));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t size = std::size_t(width) * std::size_t(height);
    // One byte per pixel makes a 160x90 picture 14400 bytes, so 30 frames are 432000. A cut-off
    // picture at the end fails the bound and is dropped, and an empty file gives no frames.
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        luma.frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                                 bytes.begin() + std::ptrdiff_t(at + size));
    }
    return luma;
}

TEST(ExportMarks, TheFrameCodeSurvivesAQuarterSizeH264Copy) {
    ScratchDirectory dir;
    const std::string clip = dir / "marked.mov";
    const HostResult made = RunHost({"export", clip, "--size", "640x360", "--frames", "30",
                                     "--burn-in", "code", "--sync", "-q"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string copy = dir / "quarter.mp4";
    // 640x360 becomes 160x90, a sixteenth of the pixels, and is then coded with loss. The marks
    // must be readable from luma alone after both steps.
    ASSERT_TRUE(RunFfmpeg({"-i", clip, "-vf", "scale=160:90", "-c:v", "libx264", "-b:v", "1M",
                           "-pix_fmt", "yuv420p", "-an", copy}));
    // The export itself is read first, so a failure there points at the marks as drawn, while a
    // failure on the copy alone points at what scaling and coding did to them.
    for (const auto& [file, width, height] :
         std::vector<std::tuple<std::string, int, int>>{{clip, 640, 360}, {copy, 160, 90}}) {
        SCOPED_TRACE(file);
        const LumaFrames luma = ReadLuma(file, width, height, dir);
        // Without this count an empty decode would skip the loop and pass.
        ASSERT_EQ(luma.frames.size(), 30u);
        for (std::size_t i = 0; i < luma.frames.size(); ++i) {
            const host::marks::FrameCodeRead read = host::marks::ReadFrameCode(luma.View(i));
            EXPECT_EQ(read.status, host::marks::FrameCodeRead::Status::kRead) << "frame " << i;
            // The number in the picture must equal its place in the clip, which also catches a
            // frame that was lost, repeated or moved on the way.
            EXPECT_EQ(read.frame, i);
            const auto flash = host::marks::ReadFlash(luma.View(i));
            // The flashes come once a second at 25 frames a second, so 30 frames hold two: the
            // accent on frame 0 and a plain flash on frame 25.
            EXPECT_EQ(flash, i == 0    ? host::marks::FlashRead::kAccent
                             : i == 25 ? host::marks::FlashRead::kFlash
                                       : host::marks::FlashRead::kNone)
                << "frame " << i;
        }
    }
}

// --sync leaves everything but its own frames and samples as the plain
// clip has them: the packets of the other frames, the signal around the
// bursts, and the channels without bursts.
TEST(ExportMarks, SyncChangesOnlyItsFramesAndSamples) {
    ScratchDirectory dir;
    const std::string plain = dir / "plain.mov";
    const std::string synced = dir / "synced.mov";
    // Both exports take these same options, so the sync flags are the only difference between the
    // two clips.
    const std::vector<std::string> common{"--size", "320x180", "--frames", "60", "-q"};
    std::vector<std::string> a{"export", plain};
    a.insert(a.end(), common.begin(), common.end());
    // Channels are numbered from 1 on the command line, so channel 2 here is samples[1] below.
    std::vector<std::string> b{"export", synced, "--sync", "--sync-channels", "2"};
    b.insert(b.end(), common.begin(), common.end());
    ASSERT_EQ(RunHost(a).exitCode, 0);
    const HostResult made = RunHost(b);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const auto packets = [](const std::string& path, int stream) {
        std::vector<ProbedPacket> video;
        for (const ProbedPacket& p : ReadPackets(path)) {
            if (p.stream == stream) {
                video.push_back(p);
            }
        }
        return video;
    };
    // This stays in a named variable because syncedAudio below is a reference into it.
    const ProbedClip probed = ProbeClip(synced);
    ASSERT_TRUE(probed.video && probed.audio);
    const auto plainVideo = packets(plain, 0);
    const auto syncedVideo = packets(synced, 0);
    ASSERT_EQ(plainVideo.size(), 60u);
    ASSERT_EQ(syncedVideo.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        // 60 frames at 25 a second reach into a third second, so the marks fall on frames 0, 25
        // and 50. The test works in both directions: these packets must differ, and all others
        // must match byte for byte, which needs frames coded independently of their neighbours.
        const bool flash = i == 0 || i == 25 || i == 50;
        EXPECT_EQ(plainVideo[i].data != syncedVideo[i].data, flash) << "frame " << i;
    }

    // Taken by value, because the probed clip it comes from is a temporary that ends with this
    // statement.
    const auto plainAudio = ProbeClip(plain).audio->samples;
    const auto& syncedAudio = probed.audio->samples;
    ASSERT_EQ(plainAudio[0].size(), syncedAudio[0].size());
    EXPECT_EQ(plainAudio[0], syncedAudio[0]);  // channel 1 has no bursts
    const auto marks = host::marks::SyncMarks(60, {25, 1}, 48000);
    ASSERT_EQ(marks.size(), 3u);
    // The index of the first mark not yet passed. It only moves forward, so the marks have to be
    // in time order and must not overlap.
    std::size_t next = 0;
    for (std::size_t s = 0; s < syncedAudio[1].size(); ++s) {
        // The clamp keeps the reference valid after the last mark: with next at 3, marks[2] is
        // named again, and the next < marks.size() test stops it from matching. The count asserted
        // above rules out an empty list, where size() - 1 would wrap.
        const auto& mark = marks[std::min(next, marks.size() - 1)];
        const auto at = std::int64_t(s);
        if (next < marks.size() && at >= mark.firstSample && at < mark.firstSample + mark.samples) {
            const double expected =
                host::marks::MarkToneSample(mark.frequency, at - mark.firstSample, 48000);
            // Dividing by 8388608, which is 2 to the 23rd, brings the integer samples to the range
            // of -1 to 1. The tolerance is one integer step, enough for rounding. An ASSERT stops
            // at the first bad sample instead of reporting thousands.
            ASSERT_NEAR(syncedAudio[1][s] / 8388608.0, expected, 1.0 / 8388608.0) << "sample " << s;
            if (at + 1 == mark.firstSample + mark.samples) {
                ++next;
            }
        } else {
            ASSERT_EQ(syncedAudio[1][s], plainAudio[1][s]) << "sample " << s;
        }
    }
    // The index moves on only at a mark's last sample, so this fails if the audio ends before some
    // mark is complete.
    EXPECT_EQ(next, marks.size());
}

// The leader's flashes, pips and 2-pop read from the clip, where its
// timecodes put them: the frame whose label is each second of the
// countdown, and that frame's first sample.
TEST(ExportMarks, TheLeadersMarksLandOnTheirTimecodes) {
    struct Case {
        const char* fps;
        host::marks::Rate rate;
        const char* start;
        const char* twoPop;
    };
    ScratchDirectory dir;
    // Every start lies in second 51, ahead of the first flash at 52:00. A semicolon before the
    // frames marks a drop-frame label, used here for the 29.97 and 59.94 rates.
    for (const Case& c : {Case{"24", {24, 1}, "00:59:51:12", "00:59:58:00"},
                          Case{"25", {25, 1}, "00:59:51:00", "00:59:58:00"},
                          Case{"29.97", {30000, 1001}, "00:59:51;20", "00:59:58;00"},
                          Case{"50", {50, 1}, "00:59:51:40", "00:59:58:00"},
                          Case{"59.94", {60000, 1001}, "00:59:51;30", "00:59:58;00"}}) {
        SCOPED_TRACE(c.fps);
        const std::string clip = dir / "leader.mov";
        const HostResult made = RunHost({"export",
                                         clip,
                                         "-y",
                                         "-q",
                                         "--size",
                                         "160x90",
                                         "--fps",
                                         c.fps,
                                         "--leader",
                                         "--leader-start",
                                         c.start,
                                         "--leader-bars",
                                         "0.2",
                                         "--leader-slate",
                                         "0.2",
                                         "--duration",
                                         "0.5",
                                         "--slate",
                                         "title=leader test",
                                         "--slate",
                                         "date=2026-01-01"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const bool drop = std::string(c.twoPop).find(';') != std::string::npos;
        // The frames field begins at character 9: "00:59:51:12" gives 12. Hours, minutes and
        // seconds are fixed here, so a new case must also start within 00:59:51.
        const host::Timecode start{0, 59, 51, std::atoi(c.start + 9), drop};
        // The running number of the clip's frame 0; adding a frame's index in the clip gives the
        // number its label is made from.
        const std::int64_t startFrame = host::FrameNumber(start, c.rate.num, c.rate.den);

        // Flashes: the whole picture white, on the countdown's seconds only.
        const LumaFrames luma = ReadLuma(clip, 160, 90, dir);
        std::vector<std::int64_t> flashes;
        for (std::size_t i = 0; i < luma.frames.size(); ++i) {
            if (luma.Mean(i) > 200.0) {
                flashes.push_back(std::int64_t(i));
            }
        }
        // Seconds 52 to 58 make seven. The count also has to hold before flashes.back() is used
        // and before pips are paired with flashes by index.
        ASSERT_EQ(flashes.size(), 7u);
        for (std::size_t n = 0; n < flashes.size(); ++n) {
            const host::Timecode label =
                host::TimecodeOfFrame(startFrame + flashes[n], c.rate.num, c.rate.den, drop);
            EXPECT_EQ(label.seconds, 52 + int(n)) << label.Text();
            EXPECT_EQ(label.frames, 0) << label.Text();
        }
        EXPECT_EQ(
            host::TimecodeOfFrame(startFrame + flashes.back(), c.rate.num, c.rate.den, drop).Text(),
            c.twoPop);

        // Pips: runs of sound in the leader's silence (a half cycle of
        // 1 kHz passes through 0); a pip starts at phase 0, so its first
        // sample is the one before the first that sounds.
        const ProbedClip probed = ProbeClip(clip);
        ASSERT_TRUE(probed.audio);
        const auto& left = probed.audio->samples[0];
        // The scan starts where the bars end, so sound under them is not taken for a pip. At 24
        // frames a second 0.2 s is 4.8 frames, rounded to 5, which is sample 10000.
        const std::int64_t slateSample = host::marks::FirstSampleOfFrame(
            std::llround(0.2 * c.rate.num / c.rate.den), c.rate, 48000);
        // Two seconds of labels after the 2-pop comes 01:00:00:00. At 24 frames a second the 2-pop
        // is frame 156, so the programme starts at frame 204, sample 408000. Drop-frame counting
        // skips no labels at that minute, so the sum holds there too.
        const std::int64_t programmeSample = host::marks::FirstSampleOfFrame(
            flashes.back() + 2 * host::TimecodeFrames(c.rate.num, c.rate.den), c.rate, 48000);
        std::vector<std::pair<std::int64_t, std::int64_t>> pips;  // first, end
        for (std::int64_t s = slateSample; s < programmeSample; ++s) {
            if (left[std::size_t(s)] != 0) {
                // A half cycle of 1 kHz is 24 samples at 48000, so a pip has single zeros inside
                // it. With sound at 23 and 25 and a zero at 24, the gap is 25 - 24 = 1 and the run
                // goes on; only a longer silence starts a new pip.
                if (pips.empty() || s - pips.back().second > 24) {
                    pips.push_back({s - 1, s + 1});
                } else {
                    // The end is one past the last sounding sample, so it can be compared with the
                    // first sample of the following frame.
                    pips.back().second = s + 1;
                }
            }
        }
        ASSERT_EQ(pips.size(), 7u);
        for (std::size_t n = 0; n < pips.size(); ++n) {
            EXPECT_EQ(pips[n].first, host::marks::FirstSampleOfFrame(flashes[n], c.rate, 48000));
            // Each pip lasts exactly its flash's frame. This relies on the frame's last sample not
            // being a zero of the tone: at 24 frames a second it is sample 1999, 7 samples past a
            // zero.
            EXPECT_EQ(pips[n].second,
                      host::marks::FirstSampleOfFrame(flashes[n] + 1, c.rate, 48000));
            // The second sample is compared because the first is 0 at phase 0 and would match a
            // silent channel as well.
            EXPECT_EQ(probed.audio->samples[1][std::size_t(pips[n].first + 1)],
                      left[std::size_t(pips[n].first + 1)]);  // on every channel
        }
        // The programme's tone starts again where the programme does.
        EXPECT_NE(left[std::size_t(programmeSample + 1)], 0);
        // Silence just before the boundary and sound just after it fix the start of the tone to
        // the programme's first frame.
        EXPECT_EQ(left[std::size_t(programmeSample - 1)], 0);
    }
}

TEST(ExportMarks, MarksFlagsThatCannotBeDoneAreUsageErrors) {
    ScratchDirectory dir;
    const std::string out = dir / "x.mov";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // These options are valid on their own, so each refusal has to come from the case's own flags.
    const std::vector<std::string> small{"--size", "64x36", "--frames", "2"};
    // Some flags are wrong by themselves and others only in company: a leader start of 00:59:53:00
    // is past the countdown's first flash at 52, and 12.5 frames a second gives no whole number of
    // frames per timecode second.
    std::vector<Case> cases{
        {{"--burn-in", "logo"}, "bad --burn-in 'logo'"},
        {{"--burn-in", "text="}, "bad --burn-in 'text='"},
        {{"--sync-channels", "1"}, "give --sync too"},
        {{"--sync", "--sync-channels", "3"}, "channel numbers 1 to 2"},
        {{"--sync", "--sync-channels", "1,x"}, "bad --sync-channels"},
        {{"--sync", "--rate", "8000"}, "need a sample rate above 9000"},
        {{"--leader", "--timecode", "00:59:00:00"}, "leave --timecode out"},
        {{"--slate", "title=x"}, "give --leader too"},
        {{"--leader", "--slate", "colour=red"}, "bad --slate 'colour=red'"},
        {{"--leader", "--leader-start", "00:59:53:00"}, "after its countdown"},
        {{"--leader", "--fps", "12.5"}, "cannot count frames"},
        {{"--burn-in", "timecode", "--fps", "12.5"}, "cannot count frames"},
    };
    // Taken by reference, since each case is completed in place. The first becomes: export x.mov
    // --burn-in logo --size 64x36 --frames 2.
    for (Case& c : cases) {
        c.arguments.insert(c.arguments.begin(), {"export", out});
        c.arguments.insert(c.arguments.end(), small.begin(), small.end());
    }
    ExpectUsageErrors(cases, dir);
}

}  // namespace
