// testora-host export, run as a user runs it, its clips read back with
// FFmpeg's demuxers and decoders.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "clip_probe.h"
#include "host_process.h"
#include "module/described_clip.h"
#include "module/frame_buffer.h"
#include "module/frame_options.h"
#include "module/module_session.h"
#include "module/tone_flags.h"
#include "output/frame_image.h"
#include "pixwright/normalization.h"
#include "scratch_directory.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "usage_errors.h"
#include "video/bars_tables.h"

// POSIX leaves the declaration of environ to the program. The interrupt test hands it to
// posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The module's own frame, drawn as the export asks for it.
host::FrameBuffer ModuleFrame(int width, int height, const std::string& format) {
    // A session of its own for each frame, started before the first request. The callers pass the
    // clip's width and height, so the frame can be compared with the decoded one pixel by pixel,
    // without scaling.
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    host::FrameBuffer frame(width, height, host::ParseFrameFormat(format));
    session.RequestFrame(frame);
    return frame;
}

int TenBit(double eightBitScale) {
    // An 8-bit code times 4 is the 10-bit code: 16 becomes 64 and 235 becomes 940. The input is a
    // double because float frames can fall between 8-bit codes; 180.25 becomes 721, where rounding
    // to 8 bits first would give 720.
    return static_cast<int>(std::lround(eightBitScale * 4.0));
}

// Frame 0 against the module's frame at the centre of every patch of the
// format's bars, luma and chroma.
void ExpectBars(const ProbedVideo& video, const std::string& format, int tolerance) {
    // The module's codes are compared as they are, with no matrix conversion, so this fits clips
    // written in BT.601, which is what the callers pass.
    const host::FrameBuffer frame = ModuleFrame(video.width, video.height, format);
    const testora::BarsTable& table =
        format == "float" ? testora::kFloatBarsTable : testora::kEightBitBarsTable;
    // A table may have spare entries at its end; the first with bottom 0.0 ends the list, as a
    // real patch has a bottom edge below the top of the picture.
    for (std::size_t i = 0; i < table.size() && table[i].bottom != 0.0; ++i) {
        const testora::BarsEntry& e = table[i];
        // The middle of a patch keeps clear of its edges, where halved chroma and lossy coding mix
        // neighbouring colours. The edges are cut to whole pixels before they are averaged.
        const int x = (int(video.width * e.left) + int(video.width * e.right)) / 2;
        const int y = (int(video.height * e.top) + int(video.height * e.bottom)) / 2;
        const pixwright::NormalizedPixel pixel = host::ReadPixel(frame, x, y);
        // Chroma is scaled across but not down: at 320 wide with 160 chroma samples, x = 45 reads
        // chroma 22, on row y itself. That holds for 4:2:2 and 4:4:4 clips; one with halved chroma
        // rows would need its row scaled too.
        const int chromaX = x * video.chromaWidth / video.width;
        const std::string where = format + " patch " + std::to_string(i);
        EXPECT_NEAR(video.y[y * video.width + x], TenBit(pixwright::LumaCode(pixel.y)), tolerance)
            << where;
        EXPECT_NEAR(video.cb[y * video.chromaWidth + chromaX],
                    TenBit(pixwright::ChromaCode(pixel.u)), tolerance)
            << where;
        EXPECT_NEAR(video.cr[y * video.chromaWidth + chromaX],
                    TenBit(pixwright::ChromaCode(pixel.v)), tolerance)
            << where;
    }
}

// How the export cuts its audio requests: the length of the request that
// starts at sample done.
using RequestCut = std::function<std::int64_t(std::int64_t done)>;

// One request per frame, each up to the frame's end (in samples, rounded to
// nearest) at rate samples per second and fpsNum / fpsDen frames per second.
RequestCut PerFrame(std::int64_t rate, std::int64_t fpsNum, std::int64_t fpsDen) {
    return [=](std::int64_t done) {
        // f * rate * fpsDen / fpsNum rounded to nearest in whole numbers, by doubling and adding
        // half the divisor. At 44100 Hz and 30000/1001 fps frame 1 starts at 1471.47, taken as
        // 1471, and frame 2 at 2942.94, taken as 2943, so the requests are 1471 and then 1472
        // samples long.
        const auto frameStart = [=](std::int64_t f) {
            return (2 * f * rate * fpsDen + fpsNum) / (2 * fpsNum);
        };
        // A first guess that can be low, since it is rounded down; the loop moves on to the first
        // frame that starts after done. In the same example done = 1471 gives the guess 0 and the
        // loop stops at 2. The result is therefore above 0, which the rendering loop in
        // ModuleAudio needs to make progress.
        std::int64_t next = done * fpsNum / (rate * fpsDen);
        while (frameStart(next) <= done) {
            ++next;
        }
        return frameStart(next) - done;
    };
}

// The size does not depend on the position. ModuleAudio trims the last request to what is left.
RequestCut Chunks(std::int64_t size) {
    return [=](std::int64_t) { return size; };
}

// The module's audio for the clip the tone flags describe, samples 0 to
// count - 1 of each channel in the module's order, requested as cut says.
// The module's phase follows from each request's start, so only the same
// cuts give the same floats.
std::vector<std::vector<float>> ModuleAudio(const std::vector<std::string>& toneFlags,
                                            std::int64_t count, const RequestCut& cut) {
    CLI::App app;
    host::ToneOptions tone;
    host::AddToneOptions(app, tone);
    // CLI11 takes a vector of arguments in reverse order, the last one first, hence rbegin and
    // rend.
    std::vector<std::string> arguments(toneFlags.rbegin(), toneFlags.rend());
    app.parse(arguments);
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    // The flags go through the host's own option parser and settings code, and the module
    // describes the clip from the result. The channel count used below is the one in that
    // description, not one worked out from the flags.
    const auto stored = host::StoredSettings(tone);
    const host::DescribedClip described(session, host::HostSampleRate(tone), stored);
    const host::ClipInfo& clip = described.Info();
    std::vector<std::vector<float>> channels(clip.channelCount,
                                             std::vector<float>(std::size_t(count)));
    std::vector<float*> pointers(channels.size());
    // Each pass renders the stretch from done, and the pointers are moved to that place in each
    // channel so that the pieces join without copying. The last request is cut to count: 48000
    // samples in chunks of 7919 end with a seventh request of 48000 - 6 * 7919 = 486.
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t length = std::min(cut(done), count - done);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            pointers[c] = channels[c].data() + done;
        }
        session.RequestAudio(described.Settings(), done, std::uint32_t(length), pointers.data());
        done += length;
    }
    return channels;
}

// The module's channel each container channel carries.
std::size_t ModuleChannel(const std::string& name) {
    // The module's order: L, R, Ls, Rs, C, LFE; mono is its one channel.
    const std::map<std::string, std::size_t> channels = {{"FL", 0}, {"FR", 1}, {"BL", 2},
                                                         {"BR", 3}, {"FC", 4}, {"LFE", 5}};
    // at() throws on a name outside the table, so an unexpected container channel fails the test
    // instead of being compared with the wrong one. FC for a mono clip would give 4, which is why
    // SourceChannel settles one-channel modules first.
    return channels.at(name);
}

// The samples of one channel within half a 24-bit step of the module's.
void ExpectChannel(const std::vector<std::int32_t>& samples, const std::vector<float>& module,
                   const std::string& what) {
    // Sizes first, because the loop indexes both vectors by the same i.
    ASSERT_EQ(samples.size(), module.size()) << what;
    std::int64_t wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 8388608 is 2^23, the full scale of a signed 24-bit sample: 0.125 becomes 1048576.
        // Rounding to the nearest step is off by at most 0.5, so a larger difference means another
        // value, not rounding.
        const double want = double(module[i]) * 8388608.0;
        if (std::abs(samples[i] - want) > 0.5) {
            // A shifted or swapped channel can differ at thousands of samples; the first mismatch
            // is printed in detail and the total follows once, after the loop.
            if (wrong++ == 0) {
                ADD_FAILURE() << what << " sample " << i << ": " << samples[i] << ", module "
                              << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// The module's channel that a clip channel carries: by its name, or, where
// the container names none, by its place in the clip's order (L, R, C, LFE,
// Ls, Rs).
std::size_t SourceChannel(const std::string& name, std::size_t place, std::size_t moduleChannels) {
    if (moduleChannels == 1) {
        return 0;
    }
    // The place is used for names that are not in the list, such as the empty name passed for mono
    // tracks. Place 2 is then FC, which is channel 4 of the module; at() throws for a seventh
    // channel.
    const std::vector<std::string> order = {"FL", "FR", "FC", "LFE", "BL", "BR"};
    return ModuleChannel(
        std::find(order.begin(), order.end(), name) != order.end() ? name : order.at(place));
}

// Every decoded sample of every audio track within half a 24-bit step of
// the module's; the tracks together carry every channel once.
void ExpectAudioTracks(const std::vector<ProbedAudio>& tracks,
                       const std::vector<std::string>& toneFlags, const RequestCut& cut,
                       const std::string& what) {
    ASSERT_FALSE(tracks.empty()) << what;
    ASSERT_FALSE(tracks[0].samples.empty()) << what;
    // The length of the first channel decides how much the module renders; the size check in
    // ExpectChannel then holds the other channels to the same length.
    const std::int64_t count = std::int64_t(tracks[0].samples[0].size());
    const auto expected = ModuleAudio(toneFlags, count, cut);
    // Counts across tracks, not within one: six mono tracks are places 0 to 5, where c would be 0
    // each time. At the end it must equal the module's channel count, so a missing or extra track
    // fails.
    std::size_t channel = 0;  // across the tracks
    for (const ProbedAudio& track : tracks) {
        ASSERT_EQ(track.samples.size(), track.channels.size()) << what;
        for (std::size_t c = 0; c < track.channels.size(); ++c, ++channel) {
            // Mono tracks are known by their place among the tracks.
            const std::size_t source = tracks.size() > 1
                                           ? SourceChannel("", channel, expected.size())
                                           : SourceChannel(track.channels[c], c, expected.size());
            ExpectChannel(track.samples[c], expected.at(source),
                          what + " channel " + std::to_string(channel));
        }
    }
    EXPECT_EQ(channel, expected.size()) << what;
}

void ExpectAudio(const ProbedAudio& audio, const std::vector<std::string>& toneFlags,
                 const RequestCut& cut, const std::string& what) {
    // Wraps the one track in a list; its channels are then known by name where the container gives
    // names.
    ExpectAudioTracks({audio}, toneFlags, cut, what);
}

// One clip to export and what the reader should say of it. An empty profile stands for a codec
// that reports none; a tolerance of 4 allows for ProRes being lossy.
struct ClipCase {
    const char* name;
    const char* format;
    std::vector<std::string> toneFlags;
    const char* codec;
    const char* pixelFormat;
    const char* profile;
    int tolerance;  // 10-bit codes: FFV1 is lossless
    const char* audioCodec;
    const char* layout;
};

TEST(ExportCommandTest, ClipsReadBackAsTheModuleMadeThem) {
    // Both containers with both frame formats, and mono, stereo and six channels. The FFV1 rows
    // have tolerance 0, so there the clip must hold the module's exact codes, rounded to 10 bits.
    const ClipCase cases[] = {
        {"bars.mov", "8bit", {}, "prores", "yuv422p10le", "HQ", 4, "pcm_s24le", "stereo"},
        {"bars.mkv", "float", {"--ident", "ebu-5.1"}, "ffv1", "yuv444p10le", "", 0, "flac", "5.1"},
        {"float.mov",
         "float",
         {"--ident", "blits"},
         "prores",
         "yuv422p10le",
         "HQ",
         4,
         "pcm_s24le",
         "5.1"},
        {"mono.mkv",
         "8bit",
         {"--channels", "1", "--frequency", "440", "--amplitude-db", "-3"},
         "ffv1",
         "yuv444p10le",
         "",
         0,
         "flac",
         "mono"},
    };
    ScratchDirectory dir;
    for (const ClipCase& c : cases) {
        const std::string path = dir / c.name;
        std::vector<std::string> arguments = {"export", path,      "--duration", "1",
                                              "--size", "320x240", "--format",   c.format};
        arguments.insert(arguments.end(), c.toneFlags.begin(), c.toneFlags.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        // Not a terminal: no progress bar, only the closing line.
        EXPECT_THAT(result.err, IsEmpty()) << c.name;
        EXPECT_THAT(result.out, HasSubstr("wrote '" + path + "'")) << c.name;

        const ProbedClip clip = ProbeClip(path);
        // Video and audio: without --timecode there is no timecode track in the .mov files either.
        EXPECT_EQ(clip.streamCount, 2) << c.name;
        ASSERT_TRUE(clip.video.has_value()) << c.name;
        const ProbedVideo& video = *clip.video;
        EXPECT_EQ(video.codec, c.codec) << c.name;
        EXPECT_EQ(video.profile, c.profile) << c.name;
        EXPECT_EQ(video.pixelFormat, c.pixelFormat) << c.name;
        EXPECT_EQ(video.width, 320) << c.name;
        EXPECT_EQ(video.height, 240) << c.name;
        EXPECT_EQ(video.rateNum, 25) << c.name;
        EXPECT_EQ(video.rateDen, 1) << c.name;
        // 25 frames a second for one second, as --fps is not given. The audio then has 48000
        // samples, made in 25 requests of 1920.
        EXPECT_EQ(video.frameCount, 25) << c.name;
        EXPECT_EQ(video.colorRange, "tv") << c.name;
        EXPECT_EQ(video.colorSpace, "smpte170m") << c.name;
        EXPECT_EQ(video.colorPrimaries, "smpte170m") << c.name;
        EXPECT_EQ(video.colorTransfer, "smpte170m") << c.name;
        ExpectBars(video, c.format, c.tolerance);

        ASSERT_TRUE(clip.audio.has_value()) << c.name;
        const ProbedAudio& audio = *clip.audio;
        EXPECT_EQ(audio.codec, c.audioCodec) << c.name;
        EXPECT_EQ(audio.layout, c.layout) << c.name;
        EXPECT_EQ(audio.sampleRate, 48000) << c.name;
        EXPECT_EQ(audio.bitsPerRawSample, 24) << c.name;
        ASSERT_FALSE(audio.samples.empty()) << c.name;
        EXPECT_EQ(audio.samples[0].size(), 48000u) << c.name;
        ExpectAudio(audio, c.toneFlags, PerFrame(48000, 25, 1), c.name);
    }
}

// Every codec each container carries, read back: streams, codec, profile,
// pixel format, tags, timecode, duration, audio tracks and their samples.
// Standard output is NUT.
TEST(ExportCommandTest, EachContainerCarriesItsCodecs) {
    // The colour tags as each container and codec keeps them: range, matrix,
    // primaries, transfer. MXF names the BT.601 matrix bt470bg and its
    // transfer bt709 (the same curve); QuickTime keeps v210's range nowhere;
    // NUT keeps none.
    using Tags = std::array<const char*, 4>;
    // The table rows below hold references to these arrays, so the arrays must live as long as the
    // table.
    const Tags bt601 = {"tv", "smpte170m", "smpte170m", "smpte170m"};
    const Tags v210 = {"unknown", "smpte170m", "smpte170m", "smpte170m"};
    const Tags mxf = {"tv", "bt470bg", "smpte170m", "bt709"};
    const Tags none = {"unknown", "unknown", "unknown", "unknown"};
    const char* const mov = "mov,mp4,m4a,3gp,3g2,mj2";
    struct Case {
        const char* name;
        const char* codecFlag;  // empty: the container's default
        const char* codec;
        const char* profile;
        const char* pixelFormat;
        int tolerance;  // 10-bit codes
        const Tags& tags;
        const char* container;
        bool timecodeTrack;    // a tmcd track, or the container's timecode tag
        bool recordsDuration;  // NUT's reader estimates one from the packets' starts
        const char* audioCodec;
        std::size_t tracks;  // one per channel in MXF
        const char* layout;  // of the first track
    };
    // An empty codec flag takes the container's default, so raw.nut and ffv1.nut try one container
    // with two codecs. The name "-" is standard output, where the same NUT clips must come out as
    // in a file. MXF holds six tracks of one channel instead of one track of six.
    const Case cases[] = {
        {"hq.mov", "", "prores", "HQ", "yuv422p10le", 4, bt601, mov, true, true, "pcm_s24le", 1,
         "5.1"},
        {"4444.mov", "prores-4444", "prores", "4444", "yuv444p12le", 4, bt601, mov, true, true,
         "pcm_s24le", 1, "5.1"},
        {"v210.mov", "v210", "v210", "", "yuv422p10le", 0, v210, mov, true, true, "pcm_s24le", 1,
         "5.1"},
        {"dnxhr.mxf", "", "dnxhd", "DNXHR HQX", "yuv422p10le", 4, mxf, "mxf", false, true,
         "pcm_s24le", 6, "1 channels"},
        {"ffv1.mkv", "", "ffv1", "", "yuv444p10le", 0, bt601, "matroska,webm", false, true, "flac",
         1, "5.1"},
        {"raw.nut", "", "rawvideo", "", "yuv422p10le", 0, none, "nut", false, false, "pcm_s24le", 1,
         "6 channels"},
        {"ffv1.nut", "ffv1", "ffv1", "", "yuv444p10le", 0, none, "nut", false, false, "pcm_s24le",
         1, "6 channels"},
        {"-", "", "rawvideo", "", "yuv422p10le", 0, none, "nut", false, false, "pcm_s24le", 1,
         "6 channels"},
        {"-", "ffv1", "ffv1", "", "yuv444p10le", 0, none, "nut", false, false, "pcm_s24le", 1,
         "6 channels"},
    };
    const std::vector<std::string> tone = {"--ident", "ebu-5.1"};
    ScratchDirectory dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + " " + c.codecFlag;
        const bool toStdout = std::string(c.name) == "-";
        std::vector<std::string> arguments = {"export", c.name,    "--duration", "0.2",
                                              "--size", "256x120", "--timecode", "10:00:00:00"};
        // Kept in arguments[1] because the path for the probe is read back from there.
        if (!toStdout) {
            arguments[1] = dir / c.name;
        }
        if (*c.codecFlag != 0) {
            arguments.insert(arguments.end(), {"--codec", c.codecFlag});
        }
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;
        std::string path = arguments[1];
        // With the clip on standard output, the closing line has to go to stderr or it would end
        // up inside the clip. The captured bytes are saved in binary under a new number each time,
        // since two rows write to standard output.
        if (toStdout) {
            // The clip on standard output; the closing line on stderr.
            EXPECT_THAT(result.err, HasSubstr("wrote standard output: 0.20 s")) << what;
            path = dir / ("stdout-" + std::to_string(n++) + ".nut");
            std::ofstream(path, std::ios::binary) << result.out;
        } else {
            EXPECT_THAT(result.out, HasSubstr("wrote '" + path + "'")) << what;
        }

        const ProbedClip clip = ProbeClip(path);
        EXPECT_EQ(clip.container, c.container) << what;
        // Video, the audio tracks and the timecode track if there is one: 1 + 1 + 1 = 3 for .mov,
        // 1 + 6 = 7 for MXF, 2 for the others.
        EXPECT_EQ(clip.streamCount, int(1 + c.tracks + (c.timecodeTrack ? 1 : 0))) << what;
        if (c.recordsDuration) {
            EXPECT_NEAR(clip.seconds, 0.2, 0.001) << what;
        }
        // A track's timecode and a container's tag are separate fields of the probe, so each clip
        // is checked in the place where its container should have it.
        EXPECT_EQ(c.timecodeTrack ? clip.trackTimecode : clip.timecode, "10:00:00:00") << what;
        ASSERT_TRUE(clip.video.has_value()) << what;
        const ProbedVideo& video = *clip.video;
        EXPECT_EQ(video.codec, c.codec) << what;
        EXPECT_EQ(video.profile, c.profile) << what;
        EXPECT_EQ(video.pixelFormat, c.pixelFormat) << what;
        EXPECT_EQ(video.width, 256) << what;
        EXPECT_EQ(video.height, 120) << what;
        EXPECT_EQ(video.rateNum, 25) << what;
        EXPECT_EQ(video.rateDen, 1) << what;
        EXPECT_EQ(video.frameCount, 5) << what;
        EXPECT_EQ(video.colorRange, c.tags[0]) << what;
        EXPECT_EQ(video.colorSpace, c.tags[1]) << what;
        EXPECT_EQ(video.colorPrimaries, c.tags[2]) << what;
        EXPECT_EQ(video.colorTransfer, c.tags[3]) << what;
        ExpectBars(video, "8bit", c.tolerance);

        ASSERT_EQ(clip.audioTracks.size(), c.tracks) << what;
        const ProbedAudio& audio = clip.audioTracks[0];
        EXPECT_EQ(audio.codec, c.audioCodec) << what;
        EXPECT_EQ(audio.layout, c.layout) << what;
        EXPECT_EQ(audio.sampleRate, 48000) << what;
        ASSERT_FALSE(audio.samples.empty()) << what;
        // 0.2 s is 5 frames at 25 fps and 9600 samples at 48000 Hz, 1920 to a frame.
        EXPECT_EQ(audio.samples[0].size(), 9600u) << what;
        ExpectAudioTracks(clip.audioTracks, tone, PerFrame(48000, 25, 1), what);
    }
}

// An interlaced scan as each codec and container keeps it: the stream's
// field order (QuickTime's fiel, MXF's frame layout and field dominance,
// Matroska's FieldOrder, or the codec's own, as H.264's) and frame 0's
// fields as the reader decodes them. DNxHD in QuickTime says it in the
// bitstream only (the muxer writes Avid's atoms for it, not fiel); MXF's
// reader names a bottom-dominant frame tb. verify reports the decoded scan.
TEST(ExportCommandTest, InterlacedScansAreKeptWhereTheyCanBe) {
    struct Case {
        const char* name;
        const char* codec;
        const char* scan;
        const char* size;
        const char* fps;
        const char* fieldOrder;  // the stream's
        const char* frameScan;   // decoded
    };
    // "interlaced" leaves the field order to the host: 486 lines become bottom field first and 576
    // lines top field first. The expected fieldOrder is the stream's word and frameScan the
    // decoder's, and they may differ, as in the dnxhd .mov rows where the stream says unknown.
    const Case cases[] = {
        {"hq.mov", "prores-hq", "progressive", "256x120", "25", "progressive", "progressive"},
        {"hq-tff.mov", "prores-hq", "tff", "256x120", "25", "tt", "tff"},
        {"4444-bff.mov", "prores-4444", "bff", "256x120", "25", "bb", "bff"},
        {"proxy-tff.mov", "prores-proxy", "tff", "256x120", "25", "tt", "tff"},
        {"v210-ntsc.mov", "v210", "interlaced", "720x486", "29.97", "bb", "bff"},
        {"v210-pal.mov", "v210", "interlaced", "720x576", "25", "tt", "tff"},
        {"dnxhd-tff.mov", "dnxhd-120", "tff", "1920x1080", "25", "unknown", "tff"},
        {"dnxhd-bff.mov", "dnxhd-220x", "bff", "1920x1080", "29.97", "unknown", "bff"},
        {"dnxhd-tff.mxf", "dnxhd-185", "tff", "1920x1080", "25", "tt", "tff"},
        {"xdcam-tff.mxf", "xdcam-hd422", "tff", "1920x1080", "25", "tt", "tff"},
        {"xdcam-bff.mxf", "xdcam-hd422", "bff", "1920x1080", "29.97", "tb", "bff"},
        {"xdcam.mxf", "xdcam-hd422", "progressive", "1280x720", "50", "progressive", "progressive"},
        {"avci-tff.mxf", "avc-intra-100", "tff", "1920x1080", "25", "tt", "tff"},
        {"ffv1-bff.mkv", "ffv1", "bff", "256x120", "25", "bb", "bff"},
        {"h264-tff.mp4", "h264", "tff", "256x120", "25", "tt", "tff"},
        {"h264.mp4", "h264", "progressive", "256x120", "25", "progressive", "progressive"},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        // 0.12 s is 3 frames at 25 fps, enough since the checks look at the stream's field order
        // and at frame 0.
        const HostResult result =
            RunHost({"export", path, "--codec", c.codec, "--scan", c.scan, "--size", c.size,
                     "--fps", c.fps, "--duration", "0.12", "--quiet"});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.video.has_value()) << c.name;
        EXPECT_EQ(clip.video->fieldOrder, c.fieldOrder) << c.name;
        EXPECT_EQ(clip.video->frameScan, c.frameScan) << c.name;
        // verify says the scan it decoded.
        const HostResult verified = RunHost({"verify", path, "--json"});
        // The space after the colon is part of the match, so this also fixes how verify spaces its
        // JSON.
        EXPECT_THAT(verified.out, HasSubstr("\"scan\": \"" + std::string(c.frameScan) + "\""))
            << c.name;
    }
}

// Matroska on standard output keeps what NUT cannot: the colour tags, the
// field order and (through FLAC) the channel layout.
TEST(ExportCommandTest, MatroskaOnAPipeKeepsTagsFieldOrderAndLayout) {
    // 1280x720 makes the colours BT.709, unlike the BT.601 tags of the small clips, and tff is not
    // the progressive default, so values merely left at a default would not pass. Without
    // --container, standard output is NUT.
    const HostResult result = RunHost({"export", "-", "--container", "mkv", "--size", "1280x720",
                                       "--scan", "tff", "--duration", "0.2", "--ident", "ebu-5.1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("wrote standard output: 0.20 s (5 frames), FFV1"));
    ScratchDirectory dir;
    const std::string path = dir / "stdout.mkv";
    // Binary, so that the clip's bytes reach the file unchanged. The temporary stream closes at
    // the end of the statement, before ProbeClip opens the path.
    std::ofstream(path, std::ios::binary) << result.out;
    const ProbedClip clip = ProbeClip(path);
    EXPECT_EQ(clip.container, "matroska,webm");
    ASSERT_TRUE(clip.video.has_value());
    EXPECT_EQ(clip.video->codec, "ffv1");
    EXPECT_EQ(clip.video->colorSpace, "bt709");
    EXPECT_EQ(clip.video->colorPrimaries, "bt709");
    EXPECT_EQ(clip.video->fieldOrder, "tt");
    ASSERT_EQ(clip.audioTracks.size(), 1u);
    EXPECT_EQ(clip.audioTracks[0].layout, "5.1");
    ExpectAudio(clip.audioTracks[0], {"--ident", "ebu-5.1"}, PerFrame(48000, 25, 1), "mkv pipe");
}

// A preset of one's own: what it sets, with the flags given over it.
TEST(ExportCommandTest, APresetFileSetsWhatTheFlagsLeave) {
    ScratchDirectory dir;
    ScratchDirectory presets;
    const std::string file = presets / "small.json";
    std::ofstream(file) << R"({"description": "small", "container": "mov", "codec": "v210",
        "size": "64x48", "fps": "25", "duration": 0.4, "audio": ["ident=blits"]})";
    const std::string path = dir / "small.mov";
    // The preset asks for 25 fps and the flag for 50. The flag wins, and the preset's 0.4 s is
    // counted at that rate: 0.4 * 50 = 20 frames, where 25 fps would give 10. The six-channel
    // audio comes from the preset's own audio list.
    const HostResult result =
        RunHost({"export", "--preset-file", file, "-o", path, "--fps", "50", "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProbedClip clip = ProbeClip(path);
    ASSERT_TRUE(clip.video.has_value());
    EXPECT_EQ(clip.video->codec, "v210");
    EXPECT_EQ(clip.video->width, 64);
    EXPECT_EQ(clip.video->rateNum, 50);
    EXPECT_EQ(clip.video->frameCount, 20);  // 0.4 s at the 50 fps given
    ASSERT_EQ(clip.audioTracks.size(), 1u);
    EXPECT_EQ(clip.audioTracks[0].layout, "5.1");
}

// Several audio tracks, each rendered by the module from its own settings:
// each its own stream, or in MXF its own run of mono tracks, in order, and
// every sample the module's for that track.
TEST(ExportCommandTest, SeveralAudioTracksAreEachTheModulesOwn) {
    const std::vector<std::vector<std::string>> tracks = {
        {"--ident", "ebu-stereo-1k"},
        {"--ident", "blits"},
        {"--frequency", "440", "--level", "ebu", "--channels", "1"},
    };
    // The same three signals in the --audio syntax; tracks, specs and channels are parallel and
    // must keep one order.
    const std::vector<std::string> specs = {"ident=ebu-stereo-1k", "ident=blits",
                                            "frequency=440,level=ebu,channels=1"};
    const std::vector<std::size_t> channels = {2, 6, 1};
    ScratchDirectory dir;
    for (const char* name : {"tracks.mov", "tracks.mxf", "tracks.mkv"}) {
        const std::string path = dir / name;
        std::vector<std::string> arguments = {"export",  path,         "--size",
                                              "256x120", "--duration", "0.2"};
        for (const std::string& spec : specs) {
            arguments.insert(arguments.end(), {"--audio", spec});
        }
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        // level=ebu is reported by its value, -18.0 dBFS, while the identification signals go by
        // name.
        EXPECT_THAT(result.out,
                    HasSubstr("signals ebu-stereo-1k; blits; 440 Hz tone at -18.0 dBFS"))
            << name;
        const ProbedClip clip = ProbeClip(path);
        const bool mono = std::string(name) == "tracks.mxf";
        // One mono stream per channel in MXF, 2 + 6 + 1 = 9, and one stream per track elsewhere.
        ASSERT_EQ(clip.audioTracks.size(), mono ? 9u : 3u) << name;
        std::size_t first = 0;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            // How many streams carry track t; first is where they begin. In MXF the runs start at
            // 0, 2 and 8, otherwise at 0, 1 and 2. Each run is compared with a module render of
            // that track's flags alone, so a channel that slipped into the next run shows.
            const std::size_t count = mono ? channels[t] : 1;
            const std::vector<ProbedAudio> streams(clip.audioTracks.begin() + first,
                                                   clip.audioTracks.begin() + first + count);
            ExpectAudioTracks(streams, tracks[t], PerFrame(48000, 25, 1),
                              std::string(name) + " track " + std::to_string(t + 1));
            first += count;
        }
    }
}

// Every built-in preset, exported for a second (a later --duration
// overrides its length) and read back: raster, rate, scan and field order,
// codec and profile, pixel format, colour tags, audio streams and their
// layouts, timecode; and verify finds it intact. MXF's eight mono tracks
// (stereo, then 5.1) are read against each track's own signal here: verify
// parts them by the signal each carries, which a second of EBU stereo does
// not show yet (its first gap is at 2.75 s).
TEST(ExportCommandTest, EveryPresetMakesItsDelivery) {
    using Tags = std::array<const char*, 4>;  // range, matrix, primaries, transfer
    const Tags hd = {"tv", "bt709", "bt709", "bt709"};
    // v210 keeps no range; 525 and 625 lines have their own primaries.
    const Tags ntsc = {"unknown", "smpte170m", "smpte170m", "smpte170m"};
    const Tags pal = {"unknown", "bt470bg", "bt470bg", "bt470bg"};
    const char* const mov = "mov,mp4,m4a,3gp,3g2,mj2";
    struct Case {
        const char* preset;
        const char* file;
        const char* container;
        const char* codec;
        const char* profile;
        const char* pixelFormat;
        int width;
        int height;
        int rateNum;
        int rateDen;
        int aspectNum;
        int aspectDen;
        const char* fieldOrder;
        const char* frameScan;
        const Tags& tags;
        const char* timecode;
        bool timecodeTrack;
        const char* audioCodec;
        std::vector<std::string> layouts;  // of each audio stream
    };
    const std::vector<std::string> stereo = {"stereo"};
    // A semicolon before the frames marks drop-frame, which goes with the 30000/1001 presets. The
    // SD rows have pixels that are not square, 10:11 and 12:11. ebu-hd is the one preset with more
    // than one audio stream: eight of one channel, two for the stereo signal and six for BLITS.
    const Case cases[] = {
        {"us-hd", "testora.mov", mov, "prores", "HQ", "yuv422p10le", 1920, 1080, 30000, 1001, 1, 1,
         "tt", "tff", hd, "00:59:30;00", true, "pcm_s24le", stereo},
        {"us-hd-p", "testora.mov", mov, "prores", "HQ", "yuv422p10le", 1920, 1080, 30000, 1001, 1,
         1, "progressive", "progressive", hd, "00:59:30;00", true, "pcm_s24le", stereo},
        {"ebu-hd", "testora.mxf", "mxf", "mpeg2video", "4:2:2", "yuv422p", 1920, 1080, 25, 1, 1, 1,
         "tt", "tff", hd, "09:59:30:00", false, "pcm_s24le",
         std::vector<std::string>(8, "1 channels")},
        {"uhd-2160p25", "testora.mov", mov, "prores", "HQ", "yuv422p10le", 3840, 2160, 25, 1, 1, 1,
         "progressive", "progressive", hd, "09:59:30:00", true, "pcm_s24le", stereo},
        {"uhd-2160p50", "testora.mov", mov, "prores", "HQ", "yuv422p10le", 3840, 2160, 50, 1, 1, 1,
         "progressive", "progressive", hd, "09:59:30:00", true, "pcm_s24le", stereo},
        {"sd-ntsc", "testora.mov", mov, "v210", "", "yuv422p10le", 720, 486, 30000, 1001, 10, 11,
         "bb", "bff", ntsc, "00:59:30;00", true, "pcm_s24le", stereo},
        {"sd-pal", "testora.mov", mov, "v210", "", "yuv422p10le", 720, 576, 25, 1, 12, 11, "tt",
         "tff", pal, "09:59:30:00", true, "pcm_s24le", stereo},
        {"web-proxy", "testora.mp4", mov, "h264", "High", "yuv420p", 1280, 720, 25, 1, 1, 1,
         "progressive", "progressive", hd, "00:00:00:00", true, "aac", stereo},
    };
    const HostResult listed = RunHost({"export", "--list-presets"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::size_t presets = 0;
    for (const Case& c : cases) {
        EXPECT_THAT(listed.out, HasSubstr(std::string(c.preset) + ": ")) << c.preset;
        ++presets;
    }
    // Every preset is in the table.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2 * std::ptrdiff_t(presets));

    for (const Case& c : cases) {
        // A new directory for each preset, as most of them write testora.mov and export refuses to
        // replace a file unless told to.
        ScratchDirectory dir;
        const std::string path = dir / c.file;
        const HostResult result =
            RunHost({"export", path, "--preset", c.preset, "--duration", "1", "--quiet"});
        ASSERT_EQ(result.exitCode, 0) << c.preset << ": " << result.err;
        const ProbedClip clip = ProbeClip(path);
        EXPECT_EQ(clip.container, c.container) << c.preset;
        EXPECT_EQ(c.timecodeTrack ? clip.trackTimecode : clip.timecode, c.timecode) << c.preset;
        ASSERT_TRUE(clip.video.has_value()) << c.preset;
        const ProbedVideo& video = *clip.video;
        EXPECT_EQ(video.codec, c.codec) << c.preset;
        EXPECT_EQ(video.profile, c.profile) << c.preset;
        EXPECT_EQ(video.pixelFormat, c.pixelFormat) << c.preset;
        EXPECT_EQ(video.width, c.width) << c.preset;
        EXPECT_EQ(video.height, c.height) << c.preset;
        EXPECT_EQ(video.rateNum, c.rateNum) << c.preset;
        EXPECT_EQ(video.rateDen, c.rateDen) << c.preset;
        EXPECT_EQ(video.aspectNum, c.aspectNum) << c.preset;
        EXPECT_EQ(video.aspectDen, c.aspectDen) << c.preset;
        EXPECT_EQ(video.fieldOrder, c.fieldOrder) << c.preset;
        EXPECT_EQ(video.frameScan, c.frameScan) << c.preset;
        EXPECT_EQ(video.colorRange, c.tags[0]) << c.preset;
        EXPECT_EQ(video.colorSpace, c.tags[1]) << c.preset;
        EXPECT_EQ(video.colorPrimaries, c.tags[2]) << c.preset;
        EXPECT_EQ(video.colorTransfer, c.tags[3]) << c.preset;
        // A second is 29.97 frames at 30000/1001, so the count is compared within one frame
        // instead of exactly.
        EXPECT_NEAR(double(video.frameCount), double(c.rateNum) / c.rateDen, 1.0) << c.preset;
        ASSERT_EQ(clip.audioTracks.size(), c.layouts.size()) << c.preset;
        for (std::size_t t = 0; t < c.layouts.size(); ++t) {
            EXPECT_EQ(clip.audioTracks[t].codec, c.audioCodec) << c.preset;
            EXPECT_EQ(clip.audioTracks[t].layout, c.layouts[t]) << c.preset << " track " << t;
            EXPECT_EQ(clip.audioTracks[t].sampleRate, 48000) << c.preset;
        }
        // Eight streams mean ebu-hd: streams 0 and 1 are the stereo signal and 2 to 7 the six
        // channels of BLITS. Each group goes to ExpectAudioTracks separately because each is a
        // signal with settings of its own.
        if (c.layouts.size() == 8) {
            const std::vector<ProbedAudio> ident(clip.audioTracks.begin(),
                                                 clip.audioTracks.begin() + 2);
            const std::vector<ProbedAudio> blits(clip.audioTracks.begin() + 2,
                                                 clip.audioTracks.end());
            ExpectAudioTracks(ident, {"--ident", "ebu-stereo-1k"}, PerFrame(48000, 25, 1),
                              c.preset);
            ExpectAudioTracks(blits, {"--ident", "blits"}, PerFrame(48000, 25, 1), c.preset);
            // verify is pointed at one video and one audio stream here, and its JSON verdict is
            // read instead of the text line used for the other presets.
            const HostResult verified =
                RunHost({"verify", path, "--json", "--stream-video", "0", "--stream-audio", "1"});
            EXPECT_THAT(verified.out, HasSubstr("\"verdict\": \"intact\"")) << c.preset;
            continue;
        }
        // Both signs of a good clip are required: exit code 0 and the word intact after the path.
        const HostResult verified = RunHost({"verify", path});
        EXPECT_EQ(verified.exitCode, 0) << c.preset << ": " << verified.out << verified.err;
        EXPECT_THAT(verified.out, HasSubstr(path + ": intact")) << c.preset;
    }
}

// The module's frames repeat, and the export writes a repeated frame's
// packet again: the clips are those of encoding every frame, packet for
// packet, in every codec, each video packet a key frame (FFV1 too).
TEST(ExportCommandTest, RepeatedFramesWriteTheEncodersPackets) {
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {
        {"hq.mov", "prores-hq"},    {"4444.mov", "prores-4444"}, {"v210.mov", "v210"},
        {"dnxhr.mxf", "dnxhr-hqx"}, {"ffv1.mkv", "ffv1"},        {"raw.nut", "rawvideo"},
        {"ffv1.nut", "ffv1"},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        std::vector<ProbedPacket> clips[2];
        // The same clip twice, with packets reused and with --no-reuse. clips[0] holds the packets
        // of the first and clips[1] those from encoding each frame.
        for (const bool reuse : {true, false}) {
            const std::string path = dir / ((reuse ? "reused-" : "encoded-") + std::string(c.name));
            std::vector<std::string> arguments = {"export", path,      "--duration", "1",
                                                  "--size", "256x120", "--codec",    c.codec};
            if (!reuse) {
                arguments.push_back("--no-reuse");
            }
            const HostResult result = RunHost(arguments);
            ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
            clips[reuse ? 0 : 1] = ReadPackets(path);
        }
        // Has to stop on a mismatch: the loop indexes both lists by the same i.
        ASSERT_EQ(clips[0].size(), clips[1].size()) << c.name;
        EXPECT_GT(clips[0].size(), 25u) << c.name;  // 25 frames and the audio
        // Bit 0 of a packet's flags is FFmpeg's key frame mark. It is required of the video
        // stream; packets of other streams pass the second check whatever their flags.
        for (std::size_t i = 0; i < clips[0].size(); ++i) {
            EXPECT_TRUE(clips[0][i] == clips[1][i]) << c.name << " packet " << i;
            // Every video packet stands alone (stream 0 is the video).
            EXPECT_TRUE(clips[0][i].stream != 0 || (clips[0][i].flags & 1) != 0)
                << c.name << " packet " << i;
        }
    }
}

// Audio requests follow the frames, or --chunk; either way no sample is lost
// or repeated, and the audio ends with the last frame, to the sample, or
// with --audio-length clip where the clip's description says.
TEST(ExportCommandTest, AudioComesInTheRequestsAsked) {
    ScratchDirectory dir;
    const std::vector<std::string> tone = {"--ident", "ebu-5.1", "--rate", "44100"};
    // 180 frames at 30000/1001 are 6.006 s: 264864.6 samples.
    constexpr std::size_t kVideoSamples = 264865;
    // 5 s at 44100 Hz, the length the clip's description gives, against the 6.006 s of video. With
    // --audio-length clip the audio stops there while the video runs on.
    constexpr std::size_t kClipSamples = 220500;
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        RequestCut cut;
        std::size_t samples;
        const char* line;  // in the closing line
    };
    // Chunk 1 asks for one sample at a time, 7919 is no multiple of a frame's 1471 or 1472
    // samples, and 1048576 is longer than the whole clip, so one request covers it. The expected
    // audio is rendered with the same cut, because the module's floats depend on where a request
    // starts.
    const Case cases[] = {
        {"frames", {}, PerFrame(44100, 30000, 1001), kVideoSamples, "6.01 s"},
        {"chunk-1", {"--chunk", "1"}, Chunks(1), kVideoSamples, "6.01 s"},
        {"chunk-7919", {"--chunk", "7919"}, Chunks(7919), kVideoSamples, "6.01 s"},
        {"chunk-1048576", {"--chunk", "1048576"}, Chunks(1048576), kVideoSamples, "6.01 s"},
        {"clip-length",
         {"--audio-length", "clip"},
         PerFrame(44100, 30000, 1001),
         kClipSamples,
         "(audio 5.00 s, as the clip describes it)"},
        {"clip-length-chunk-7919",
         {"--audio-length", "clip", "--chunk", "7919"},
         Chunks(7919),
         kClipSamples,
         "(audio 5.00 s, as the clip describes it)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / (std::string(c.name) + ".mkv");
        std::vector<std::string> arguments = {"export", path,    "--duration", "6",
                                              "--size", "32x24", "--fps",      "30000/1001"};
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.line)) << c.name;
        // When the audio ends with the video the closing line gives no separate audio length; that
        // part belongs to --audio-length clip.
        if (c.samples == kVideoSamples) {
            EXPECT_THAT(result.out, Not(HasSubstr("audio "))) << c.name;
        }
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.video.has_value() && clip.audio.has_value()) << c.name;
        EXPECT_EQ(clip.video->frameCount, 180) << c.name;
        EXPECT_EQ(clip.audio->sampleRate, 44100) << c.name;
        ASSERT_FALSE(clip.audio->samples.empty()) << c.name;
        EXPECT_EQ(clip.audio->samples[0].size(), c.samples) << c.name;
        ExpectAudio(*clip.audio, tone, c.cut, c.name);
    }
}

// A stretch of an identification signal: from..to seconds within its
// cycle, what each container channel carries there (absent: silence).
struct Tone {
    double frequency;
    // Peak level as a fraction of full scale, so 0.125 is 1048576 in 24-bit samples.
    double amplitude;
};
struct Section {
    double from;
    double to;
    std::map<std::string, Tone> sounding;
};

// The channels of a decoded clip by container name.
std::map<std::string, const std::vector<std::int32_t>*> ChannelsByName(const ProbedAudio& audio) {
    // The map points into audio.samples and copies nothing, so the ProbedAudio has to outlive it.
    std::map<std::string, const std::vector<std::int32_t>*> channels;
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        channels[audio.channels[c]] = &audio.samples[c];
    }
    return channels;
}

// Samples first to last of a channel: silence is all zeros; a tone has its
// level (RMS within 2 %) and its frequency (rising zero crossings, within 2).
void ExpectSection(const std::vector<std::int32_t>& samples, std::int64_t first, std::int64_t last,
                   int rate, const std::optional<Tone>& tone, const std::string& where) {
    // One pass gathers three measures: the sum of squares for the level, the peak for silence, and
    // the rising zero crossings for the frequency, one for each cycle of a sine.
    double sumSquares = 0.0;
    std::int64_t rising = 0;
    std::int32_t peak = 0;
    for (std::int64_t i = first; i < last; ++i) {
        const std::int32_t sample = samples[std::size_t(i)];
        sumSquares += double(sample) * sample;
        peak = std::max(peak, std::abs(sample));
        // A step from below zero to zero or above counts once; a sample of exactly 0 is not
        // counted again by the next one, since the one before must be negative. i > first keeps
        // the test inside the section.
        if (i > first && samples[std::size_t(i - 1)] < 0 && sample >= 0) {
            ++rising;
        }
    }
    // Silence is judged by the peak, as a single stray sample hardly moves an RMS taken over
    // thousands of samples.
    if (!tone) {
        EXPECT_EQ(peak, 0) << where << ": expected silence";
        return;
    }
    // A sine's RMS is its peak over the square root of 2: for 0.125 that is 0.0884, and 0.02 *
    // 0.125 allows 0.0025 either way.
    const double rms = std::sqrt(sumSquares / double(last - first)) / 8388608.0;
    EXPECT_NEAR(rms, tone->amplitude / std::sqrt(2.0), 0.02 * tone->amplitude) << where;
    // 1000 Hz over 0.48 s should give 480 crossings; two more or fewer allow for the cut at each
    // end.
    EXPECT_NEAR(double(rising), tone->frequency * double(last - first) / rate, 2.0) << where;
}

// Every section of every cycle in the file, the last one cut where the
// file ends.
void ExpectSections(const ProbedAudio& audio, double cycle, const std::vector<Section>& sections,
                    const std::string& what) {
    const auto channels = ChannelsByName(audio);
    const std::int64_t length = std::int64_t(audio.samples.at(0).size());
    const double seconds = double(length) / audio.sampleRate;
    int checked = 0;
    // start is where a cycle begins in the file, and section times, which count within the cycle,
    // are shifted by it. A 30 s file with a cycle of 13.4 s has cycles at 0, 13.4 and 26.8 s, the
    // last one cut.
    for (double start = 0.0; start < seconds; start += cycle) {
        for (const Section& section : sections) {
            // Away from the edges, where a tone starts or stops mid-wave.
            const double from = start + section.from + 0.01;
            const double to = std::min(start + section.to, seconds) - 0.01;
            // Skips what is left of a section when the file ends in or before it; past the end, to
            // lies below from. A whole section is not lost this way: the shortest in the tables
            // below are 0.2 s, or 0.18 s after trimming.
            if (to - from < 0.05) {
                continue;
            }
            const auto first = std::int64_t(from * audio.sampleRate);
            const auto last = std::int64_t(to * audio.sampleRate);
            for (const auto& [name, samples] : channels) {
                // A channel the section does not name must be silent, so a tone that leaks into
                // another channel fails.
                const auto sounding = section.sounding.find(name);
                ExpectSection(*samples, first, last, audio.sampleRate,
                              sounding == section.sounding.end()
                                  ? std::nullopt
                                  : std::optional<Tone>(sounding->second),
                              what + " at " + std::to_string(from) + " s, " + name);
            }
            ++checked;
        }
    }
    // Fails if the file was empty or the sections all too short, as the loops would then have
    // compared nothing.
    EXPECT_GT(checked, 0) << what;
}

// The module renders any range, so a long export carries the signals'
// later sections and later cycles, whole.
TEST(ExportCommandTest, LongExportsCarryEveryIdentificationSection) {
    const Tone k1000{1000.0, 0.125};
    const Tone k880{880.0, 0.125};
    // The plan in seconds, by container channel name: half-second solos between silences from 3 s
    // to 8 s, then a full second of silence and the five channels together again.
    const std::vector<Section> ebu = {
        {0.0, 3.0, {{"FL", k1000}, {"FR", k1000}, {"FC", k1000}, {"BL", k1000}, {"BR", k1000}}},
        {3.0, 3.5, {}},
        {3.5, 4.0, {{"FL", k1000}}},
        {4.0, 4.5, {}},
        {4.5, 5.0, {{"FC", k1000}}},
        {5.0, 5.5, {}},
        {5.5, 6.0, {{"FR", k1000}}},
        {6.0, 6.5, {}},
        {6.5, 7.0, {{"BR", k1000}}},
        {7.0, 7.5, {}},
        {7.5, 8.0, {{"BL", k1000}}},
        {8.0, 9.0, {}},
        {9.0, 12.0, {{"FL", k1000}, {"FR", k1000}, {"FC", k1000}, {"BL", k1000}, {"BR", k1000}}},
    };
    // The low-frequency channel sounds throughout, in the silent sections as well, so it is added
    // to each section of a copy. The copy's empty sections then demand silence of the five other
    // channels and 80 Hz of this one.
    std::vector<Section> ebuWithLfe = ebu;
    for (Section& section : ebuWithLfe) {
        section.sounding["LFE"] = Tone{80.0, 0.125};
    }
    const Tone k2000{2000.0, 0.0625};
    // From 4.8 s to 9.9 s the right channel sounds without a break while the left is interrupted
    // four times for 0.3 s, at 5.8, 6.4, 7.0 and 7.6 s; the sections there alternate between these
    // two maps.
    const std::map<std::string, Tone> front = {{"FL", k1000}, {"FR", k1000}};
    const std::map<std::string, Tone> right = {{"FR", k1000}};
    const std::vector<Section> blits = {
        {0.0, 0.6, {{"FL", k880}}},
        {0.6, 0.8, {}},
        {0.8, 1.4, {{"FR", k880}}},
        {1.4, 1.6, {}},
        {1.6, 2.2, {{"FC", Tone{1320.0, 0.125}}}},
        {2.2, 2.4, {}},
        {2.4, 3.0, {{"LFE", Tone{88.5, 0.125}}}},
        {3.0, 3.2, {}},
        {3.2, 3.8, {{"BL", Tone{660.0, 0.125}}}},
        {3.8, 4.0, {}},
        {4.0, 4.6, {{"BR", Tone{660.0, 0.125}}}},
        {4.6, 4.8, {}},
        {4.8, 5.8, front},
        {5.8, 6.1, right},
        {6.1, 6.4, front},
        {6.4, 6.7, right},
        {6.7, 7.0, front},
        {7.0, 7.3, right},
        {7.3, 7.6, front},
        {7.6, 7.9, right},
        {7.9, 9.9, front},
        {9.9, 10.2, {}},
        {10.2,
         13.2,
         {{"FL", k2000},
          {"FR", k2000},
          {"FC", k2000},
          {"LFE", k2000},
          {"BL", k2000},
          {"BR", k2000}}},
        {13.2, 13.4, {}},
    };
    struct Case {
        const char* ident;
        const char* duration;
        double cycle;
        const std::vector<Section>& sections;
    };
    // Both run past two whole cycles: 30 s is 2 * 13.4 + 3.2 and 26 s is 2 * 12 + 2, so the join
    // from one cycle to the next is covered twice.
    const Case cases[] = {
        {"blits", "30", 13.4, blits},
        {"ebu-5.1", "26", 12.0, ebuWithLfe},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir / (std::string(c.ident) + ".mkv");
        // Nothing in the picture is checked here, so 32x24 is enough.
        const HostResult result = RunHost(
            {"export", path, "--duration", c.duration, "--size", "32x24", "--ident", c.ident});
        ASSERT_EQ(result.exitCode, 0) << c.ident << ": " << result.err;
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.audio.has_value()) << c.ident;
        ASSERT_EQ(clip.audio->samples.size(), 6u) << c.ident;
        // The file must be whole to the sample: 30 * 48000 = 1440000 for the longer one.
        EXPECT_EQ(clip.audio->samples[0].size(), std::size_t(std::stoi(c.duration) * 48000))
            << c.ident;
        ExpectSections(*clip.audio, c.cycle, c.sections, c.ident);
    }
}

// Frames 1280 wide or 720 high and more are converted to BT.709 and tagged
// so; SD rasters carry their pixel shape. Either can be asked for.
TEST(ExportCommandTest, HdIsBt709AndSdHasItsPixelShape) {
    struct Case {
        const char* name;
        const char* size;
        std::vector<std::string> flags;
        const char* matrix;  // the matrix, primaries and transfer tags; the closing line names it
        int aspectNum;
        int aspectDen;
    };
    // 1280x64 and 64x720 show that either dimension alone is enough for BT.709, and 1278x718 that
    // a raster just below both stays BT.601. 20:22 is stored reduced, as 10:11. The last two rows
    // override the choice made by size.
    const Case cases[] = {
        {"hd.mkv", "1920x1080", {}, "bt709", 1, 1},
        {"wide.mkv", "1280x64", {}, "bt709", 1, 1},
        {"high.mkv", "64x720", {}, "bt709", 1, 1},
        {"below-hd.mkv", "1278x718", {}, "smpte170m", 1, 1},
        {"ntsc486.mov", "720x486", {}, "smpte170m", 10, 11},
        {"ntsc480.mkv", "720x480", {}, "smpte170m", 10, 11},
        {"pal.mov", "720x576", {}, "bt470bg", 12, 11},
        {"sar.mov", "720x576", {"--sar", "16:15"}, "bt470bg", 16, 15},
        {"sar-reduced.mkv", "64x48", {"--sar", "20:22"}, "smpte170m", 10, 11},
        {"forced-709.mkv", "64x48", {"--matrix", "bt709"}, "bt709", 1, 1},
        {"forced-601.mkv", "1920x1080", {"--matrix", "bt601"}, "smpte170m", 1, 1},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        // 0.04 s is one frame at 25 fps.
        std::vector<std::string> arguments = {"export", path,   "--duration", "0.04",
                                              "--size", c.size, "--channels", "1"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        // The closing line has just two names for these cases, so a clip tagged bt470bg is
        // reported as BT.601 too.
        const bool bt709 = std::string(c.matrix) == "bt709";
        EXPECT_THAT(result.out, HasSubstr(bt709 ? ", BT.709" : ", BT.601")) << c.name;
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.video.has_value()) << c.name;
        EXPECT_EQ(clip.video->colorSpace, c.matrix) << c.name;
        EXPECT_EQ(clip.video->colorPrimaries, c.matrix) << c.name;
        EXPECT_EQ(clip.video->colorTransfer, c.matrix) << c.name;
        EXPECT_EQ(clip.video->aspectNum, c.aspectNum) << c.name;
        EXPECT_EQ(clip.video->aspectDen, c.aspectDen) << c.name;
        // A full HD frame whose codes must still be the module's own, with nothing converted; FFV1
        // is lossless, so the tolerance is 0.
        if (std::string(c.name) == "forced-601.mkv") {
            ExpectBars(*clip.video, "8bit", 0);
        }
    }
}

// The HD bars' top row in BT.709, from the module's float frames through
// R'G'B': the module draws its bars in 8-bit BT.601 steps, so the codes are
// within 3 of the published BT.709 ones (exact from exact input, as the
// frame_planes tests show).
TEST(ExportCommandTest, HdBarsTopRowHasBt709Codes) {
    struct Patch {
        const char* name;
        int y, cb, cr;           // in the clip
        int refY, refCb, refCr;  // the published 10-bit BT.709 bars
    };
    // The patches stand in the order of the first nine entries of the float table, which the loop
    // walks by the same index. y, cb and cr must match the clip exactly; the ref values may differ
    // a little, as 671 against 674 for yellow.
    const Patch patches[] = {
        {"40% grey", 416, 512, 512, 414, 512, 512},   {"75% white", 720, 512, 512, 721, 512, 512},
        {"75% yellow", 671, 176, 544, 674, 176, 543}, {"75% cyan", 581, 588, 176, 581, 589, 176},
        {"75% green", 532, 252, 208, 534, 253, 207},  {"75% magenta", 252, 772, 816, 251, 771, 817},
        {"75% red", 203, 436, 848, 204, 435, 848},    {"75% blue", 113, 848, 480, 111, 848, 481},
        {"40% grey", 416, 512, 512, 414, 512, 512},
    };
    ScratchDirectory dir;
    const std::string path = dir / "hd.mkv";
    const HostResult result = RunHost({"export", path, "--duration", "0.04", "--format", "float"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProbedClip clip = ProbeClip(path);
    ASSERT_TRUE(clip.video.has_value());
    const ProbedVideo& video = *clip.video;
    ASSERT_EQ(video.chromaWidth, video.width);  // FFV1 4:4:4, lossless
    // A quarter of the way down is inside the top row of bars; the check on e.top confirms that
    // the entry belongs to that row.
    const int y = video.height / 4;
    for (std::size_t i = 0; i < std::size(patches); ++i) {
        const testora::BarsEntry& e = testora::kFloatBarsTable[i];
        ASSERT_EQ(e.top, 0.0) << i;
        const int x = (int(video.width * e.left) + int(video.width * e.right)) / 2;
        // Chroma planes are as wide as luma here, as asserted above, so one index serves all
        // three.
        const std::size_t at = std::size_t(y) * video.width + x;
        const Patch& p = patches[i];
        EXPECT_EQ(video.y[at], p.y) << p.name;
        EXPECT_EQ(video.cb[at], p.cb) << p.name;
        EXPECT_EQ(video.cr[at], p.cr) << p.name;
        // Compares the two columns of the table with each other, not with the clip, so that an
        // edit to the expected codes cannot drift from the published ones unnoticed.
        EXPECT_LE(std::abs(p.y - p.refY), 3) << p.name;
        EXPECT_LE(std::abs(p.cb - p.refCb), 1) << p.name;
        EXPECT_LE(std::abs(p.cr - p.refCr), 1) << p.name;
    }
}

// The first frame's timecode, as each container carries its own: a tmcd
// track in QuickTime, the TIMECODE tag in Matroska.
TEST(ExportCommandTest, TimecodeIsTheContainersOwn) {
    struct Case {
        const char* name;
        const char* fps;
        const char* timecode;
    };
    // A semicolon marks drop-frame. 00:59:59:29 and 23:59:59:23 carry the last frame label of a
    // second at their rates, and 00:10:00;00 exists because drop-frame keeps its labels in every
    // tenth minute.
    const Case cases[] = {
        {"pal.mov", "25", "10:00:00:00"},
        {"ntsc-drop.mov", "30000/1001", "01:00:00;00"},
        {"ntsc-non-drop.mov", "30000/1001", "00:59:59:29"},
        {"film.mkv", "24", "23:59:59:23"},
        {"drop-60.mkv", "60000/1001", "00:10:00;00"},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        const HostResult result = RunHost({"export", path, "--duration", "0.1", "--size", "64x48",
                                           "--fps", c.fps, "--timecode", c.timecode});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr(std::string(", timecode ") + c.timecode)) << c.name;
        const ProbedClip clip = ProbeClip(path);
        // QuickTime has the timecode in a track of its own, which adds a third stream; in Matroska
        // it is a tag on the file.
        if (std::string(c.name).ends_with(".mov")) {
            EXPECT_EQ(clip.trackTimecode, c.timecode) << c.name;
            EXPECT_EQ(clip.streamCount, 3) << c.name;  // video, audio, timecode
        } else {
            EXPECT_EQ(clip.timecode, c.timecode) << c.name;
        }
    }
}

// Decimal spellings of the 1001 rates are those rates exactly; whole rates
// stay as they are.
TEST(ExportCommandTest, DecimalNtscRatesAreThe1001Rates) {
    struct Case {
        const char* fps;
        int num;
        int den;
    };
    const Case cases[] = {
        {"29.97", 30000, 1001},  {"59.94", 60000, 1001}, {"23.98", 24000, 1001},
        {"23.976", 24000, 1001}, {"25", 25, 1},          {"50", 50, 1},
        {"24", 24, 1},           {"30", 30, 1},          {"60", 60, 1},
        {"12.5", 25, 2},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        // The same name for each rate, which is why the export is told to overwrite.
        const std::string path = dir / "rate.mov";
        const HostResult result = RunHost({"export", path, "--duration", "0.5", "--size", "32x24",
                                           "--fps", c.fps, "--overwrite"});
        ASSERT_EQ(result.exitCode, 0) << c.fps << ": " << result.err;
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.video.has_value()) << c.fps;
        // Compared by cross multiplication, so 25/2 also matches an unreduced 50/4.
        EXPECT_EQ(clip.video->rateNum * c.den, c.num * clip.video->rateDen) << c.fps;
    }
}

// A length in any of its spellings is the frames it names: a timecode
// counts frames (drop-frame labels skipped), seconds round to whole frames.
// The closing line says them, and the timecode in and out.
TEST(ExportCommandTest, LengthsAreCountedInFrames) {
    struct Case {
        std::vector<std::string> flags;
        std::int64_t frames;
        const char* timecodes = nullptr;  // as the closing line says them
    };
    // A timecode span counts labels: 00:59:30;00 to 01:00:00;00 is 30 * 30 = 900, as minute 60
    // drops none. The plain 30 is seconds, 30 * 29.97 = 899.1, so 899. From 00:00:59;28 the frames
    // are ;28 and ;29, and the next label is 00:01:00;02, hence 2. 1.5 s at 25 fps is 37.5,
    // rounded to 38.
    const Case cases[] = {
        {{"--fps", "29.97", "--timecode", "00:59:30;00", "--until", "01:00:00;00"},
         900,
         "29.97 fps (30000/1001), PCM 24-bit stereo 48 kHz, BT.601, timecode 00:59:30;00 to "
         "01:00:00;00"},
        {{"--fps", "29.97", "--duration", "30"}, 899},
        {{"--fps", "29.97", "--duration", "00:00:30;00"}, 900},
        {{"--fps", "29.97", "--timecode", "00:00:59;28", "--until", "00:01:00;02"},
         2,
         "timecode 00:00:59;28 to 00:01:00;02"},
        {{"--fps", "25", "--duration", "00:00:01.5"}, 38},
        {{"--fps", "25", "--duration", "00:00:01:05"}, 30},
        {{"--fps", "25", "--frames", "7"}, 7},
        {{"--fps", "25", "--until", "00:00:00:03"}, 3},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir / "length.nut";
        std::vector<std::string> arguments = {"export", path, "--size", "16x16", "-y"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const HostResult result = RunHost(arguments);
        const std::string what = ::testing::PrintToString(c.flags);
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;
        EXPECT_EQ(ProbeClip(path).video->frameCount, c.frames) << what;
        EXPECT_THAT(result.out, HasSubstr(" (" + std::to_string(c.frames) + " frames)")) << what;
        if (c.timecodes != nullptr) {
            EXPECT_THAT(result.out, HasSubstr(c.timecodes)) << what;
        }
    }
    // A directory apart from the one above, which still holds length.nut.
    ScratchDirectory empty;
    const std::string path = empty / "bad.nut";
    ExpectUsageError({"export", path, "--timecode", "01:00:00:00", "--until", "00:59:00:00"},
                     "is not after the first frame's timecode", empty);
    ExpectUsageError({"export", path, "--frames", "3", "--duration", "2"}, "not both", empty);
}

// The defaults: testora.mov in the working directory, 1920x1080 at 25 fps.
TEST(ExportCommandTest, DefaultsWriteTestoraMovHere) {
    ScratchDirectory dir;
    // The working directory belongs to the whole process and the host inherits it. It is put back
    // before the first ASSERT, which could otherwise leave the test early and later tests in a
    // scratch directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const HostResult result = RunHost({"export", "--duration", "0.04"});
    std::filesystem::current_path(previous);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string path = dir / "testora.mov";
    EXPECT_THAT(result.out, HasSubstr("wrote 'testora.mov'"));
    const ProbedClip clip = ProbeClip(path);
    ASSERT_TRUE(clip.video.has_value());
    EXPECT_EQ(clip.video->codec, "prores");
    EXPECT_EQ(clip.video->width, 1920);
    EXPECT_EQ(clip.video->height, 1080);
    EXPECT_EQ(clip.video->rateNum, 25);
    EXPECT_EQ(clip.video->frameCount, 1);
}

// Every mistake is a message, exit code 2 and no file left behind.
TEST(ExportCommandTest, BadRequestsFailCleanly) {
    ScratchDirectory dir;
    const std::string mov = dir / "bars.mov";
    // Stored settings of four channels, which no clip layout has.
    ScratchDirectory settingsDir;
    // Input files go in a directory of their own, so that dir holds nothing but what a failed
    // export might leave behind.
    const std::string fourChannels = settingsDir / "four.settings";
    {
        // Built from zeros with version, rate and channel count set, so that the record is
        // readable and the channel count of 4 is what gets refused.
        sdk::SettingsBytes settings{};
        sdk::WriteInt32(settings.data(), sdk::settings::kVersion, sdk::settings::kRecordVersion);
        sdk::WriteFloat(settings.data(), sdk::settings::kSampleRate, 48000.0f);
        sdk::WriteInt32(settings.data(), sdk::settings::kChannelCount, 4);
        std::ofstream(fourChannels, std::ios::binary)
            .write(reinterpret_cast<const char*>(settings.data()), settings.size());
    }
    const std::string badPreset = settingsDir / "bad.json";
    std::ofstream(badPreset) << R"({"codec": "v210", "colour": "red"})";
    const std::string notPreset = settingsDir / "list.json";
    std::ofstream(notPreset) << "[1, 2]";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The messages are fragments that name what was wrong and often what is accepted instead.
    // Several rows sit at a limit: frame 25 at 25 fps, where labels run to 24, and label ;01 at
    // 30000/1001 or ;03 at 60000/1001, the last of the two or four that drop-frame skips at the
    // start of minute 1.
    const Case cases[] = {
        {{"export", dir / "bars.avi"}, ".mov"},
        {{"export", dir / "bars"}, ".mkv"},
        {{"export", mov, "--size", "0x240"}, "bad frame size"},
        {{"export", mov, "--size", "16384x16384"}, "refuses"},
        {{"export", dir / "bars.mkv", "--size", "16384x16384"}, "refuses"},
        {{"export", mov, "--format", "10bit"}, "--format: expected 8bit or float"},
        {{"export", mov, "--fps", "0"}, "bad frame rate"},
        {{"export", mov, "--fps", "-25"}, "bad frame rate"},
        {{"export", mov, "--fps", "fast"}, "bad frame rate"},
        {{"export", mov, "--fps", "100000"}, "bad frame rate"},
        {{"export", mov, "--duration", "0"}, "--duration 0: expected more than 0"},
        {{"export", mov, "--duration", "nan"}, "duration"},
        {{"export", mov, "--duration", "1e9"}, "--duration: expected a duration"},
        {{"export", mov, "--duration", "0.001"}, "shorter than one frame"},
        {{"export", dir / "no/such/dir/bars.mov"}, "cannot write"},
        {{"export", dir.Path().string() + "/.mov"}, ".mkv"},
        {{"export", mov, "--rate", "44100.5"}, "whole number of Hz"},
        {{"export", mov, "--settings", fourChannels}, "1, 2 or 6"},
        {{"export", mov, "--chunk", "0"}, "chunk"},
        {{"export", mov, "--matrix", "bt2020"}, "matrix"},
        {{"export", mov, "--codec", "ffv1"},
         "a .mov clip carries prores-hq, prores-422, prores-lt, prores-proxy, prores-4444, v210"},
        {{"export", mov, "--codec", "xdcam-hd422"}, "xdcam-hd422 is written in .mxf"},
        {{"export", dir / "bars.mp4", "--codec", "prores-hq"}, "a .mp4 clip carries h264"},
        {{"export", dir / "bars.nut", "--scan", "tff"},
         "a .nut clip keeps no field order; these keep it: .mov prores-hq"},
        {{"export", dir / "bars.mxf", "--scan", "bff"}, "dnxhr-hqx codes progressive frames only"},
        {{"export", mov, "--scan", "psf"}, "scan"},
        {{"export", dir / "bars.mxf", "--codec", "dnxhd-120", "--scan", "bff"},
         "says top field first whatever its frames are: write it tff, or bottom field first in "
         ".mov"},
        {{"export", dir / "bars.mxf", "--codec", "avc-intra-100", "--scan", "bff"},
         "says top field first"},
        {{"export", dir / "bars.mxf", "--codec", "dnxhd-120", "--fps", "29.97"},
         "at 30000/1001 fps: dnxhd-145, dnxhd-220, dnxhd-220x"},
        {{"export", dir / "bars.mxf", "--codec", "dnxhd-220x", "--size", "1280x720"},
         "defined at 1920x1080 only"},
        {{"export", dir / "bars.mxf", "--codec", "xdcam-hd422", "--size", "720x576"},
         "defined at 1920x1080 or 1280x720 only"},
        {{"export", dir / "bars.mxf", "--codec", "avc-intra-100", "--size", "1280x720", "--fps",
          "30"},
         "not compatible with AVC-Intra 100"},
        {{"export", mov, "--container", "mxf"}, "name the file .mxf"},
        {{"export", mov, "--ident", "blits", "--audio", "ident=blits"}, "not both"},
        {{"export", mov, "--audio", "ident"}, "expected KEY=VALUE"},
        {{"export", mov, "--audio", "rate=44100"}, "the rate is --rate's"},
        {{"export", mov, "--audio", "ident=blits", "--audio", "colour=red"},
         "--audio 'colour=red'"},
        {{"export", mov, "--audio", "frequency=0"}, "--audio 'frequency=0'"},
        {{"export", mov, "--level", "ebu", "--amplitude-db", "-20"}, "not both"},
        {{"export", mov, "--level", "loud"}, "level"},
        {{"export", mov, "--preset", "ntsc-film"}, "no preset ntsc-film; the presets are ebu-hd"},
        {{"export", mov, "--preset", "us-hd", "--preset-file", badPreset}, "not both"},
        {{"export", mov, "--preset-file", badPreset}, "unknown key \"colour\""},
        {{"export", mov, "--preset-file", notPreset}, "not a JSON object"},
        {{"export", mov, "--preset", "ebu-hd"}, "a .mov clip carries"},
        {{"export", mov, "--container", "avi"}, "expected one of mov, mxf, mkv, mp4, nut"},
        {{"export", dir / "bars.mxf", "--codec", "prores-hq"}, "a .mxf clip carries dnxhr-hqx"},
        {{"export", dir / "bars.mkv", "--codec", "v210"}, "a .mkv clip carries ffv1"},
        {{"export", dir / "bars.nut", "--codec", "dnxhr-hqx"},
         "a .nut clip carries rawvideo, ffv1"},
        {{"export", "-", "--codec", "prores-hq"}, "a .nut clip carries rawvideo, ffv1"},
        {{"export", dir / "bars.mxf", "--size", "64x48"}, "at least 256x120"},
        {{"export", dir / "bars.mxf", "--fps", "12"}, "Unsupported frame rate"},
        {{"export", dir / "bars.mxf", "--rate", "44100"}, "48000 Hz audio only"},
        {{"export", mov, "--timecode", "24:00:00:00"}, "bad timecode"},
        {{"export", mov, "--timecode", "00:60:00:00"}, "bad timecode"},
        {{"export", mov, "--timecode", "00:00:60:00"}, "bad timecode"},
        {{"export", mov, "--timecode", "00:00:00:25"}, "frames run to 24"},
        {{"export", mov, "--fps", "30000/1001", "--timecode", "00:00:00:30"}, "frames run to 29"},
        {{"export", mov, "--timecode", "00:00:00;00"}, "drop-frame is for"},
        {{"export", mov, "--fps", "24000/1001", "--timecode", "00:00:00;00"}, "drop-frame is for"},
        {{"export", mov, "--fps", "30000/1001", "--timecode", "00:01:00;01"}, "drop-frame has no"},
        {{"export", mov, "--fps", "60000/1001", "--timecode", "00:01:00;03"}, "drop-frame has no"},
        {{"export", mov, "--fps", "12.5", "--timecode", "00:00:00:00"}, "cannot count"},
        {{"export", mov, "--timecode", "1:00:00:00"}, "expected HH:MM:SS:FF"},
        {{"export", mov, "--timecode", "01:00:00.00"}, "expected HH:MM:SS:FF"},
        {{"export", mov, "--timecode", "01:00:00:0x"}, "expected HH:MM:SS:FF"},
        {{"export", mov, "--timecode", "01:00:00:000"}, "expected HH:MM:SS:FF"},
        {{"export", mov, "--sar", "10/11"}, "bad --sar"},
        {{"export", mov, "--sar", "0:1"}, "bad --sar"},
        {{"export", mov, "--sar", "1:-1"}, "bad --sar"},
        {{"export", mov, "--sar", "1:70000"}, "bad --sar"},
        {{"export", mov, "--sar", " 1:1"}, "bad --sar"},
        {{"export", mov, "--sar", "1:"}, "bad --sar"},
        {{"export", mov, "--mode", "loud"}, "mode"},
        {{"export", mov, "--bogus"}, "bogus"},
        {{"--module", dir / "missing.so", "export", mov}, "cannot load module"},
    };
    // Runs the whole table against dir, in which no row may leave a file.
    ExpectUsageErrors(cases, dir);
}

TEST(ExportCommandTest, ReplacesAClipOnlyWhenToldTo) {
    ScratchDirectory dir;
    const std::string path = dir / "bars.mkv";
    // Text, not a clip: its content shows at once whether the refused export touched the file.
    std::ofstream(path) << "an edit's only copy";
    const std::vector<std::string> arguments = {"export", path,     "--duration",
                                                "0.04",   "--size", "64x48"};
    const HostResult refused = RunHost(arguments);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
    // Opened after the refused run, so it reads what the export left. The exit code alone would
    // not show a file truncated before the refusal.
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an edit's only copy");

    std::vector<std::string> overwrite = arguments;
    overwrite.push_back("--overwrite");
    ASSERT_EQ(RunHost(overwrite).exitCode, 0);
    EXPECT_EQ(ProbeClip(path).video->frameCount, 1);
    // The new clip has taken the old file's name and no temporary file remains beside it.
    EXPECT_THAT(dir.Files(), ::testing::ElementsAre("bars.mkv"));
}

// Ctrl-C in the middle of a long export leaves no file, partial or final.
TEST(ExportCommandTest, InterruptedExportLeavesNothing) {
    ScratchDirectory dir;
    // An hour of video, long enough that the export is still running when the signal comes.
    const HostCommandLine commandLine(
        {"export", dir / "long.mov", "--size", "64x48", "--duration", "3600"});
    pid_t pid = 0;
    // Started with posix_spawn and not RunHost, as the test needs the process id while the export
    // runs.
    ASSERT_EQ(
        posix_spawn(&pid, commandLine.Argv()[0], nullptr, nullptr, commandLine.Argv(), environ), 0);
    // Wait until the clip is being written (the export is under way).
    EXPECT_TRUE(AwaitWritingInto(pid, dir.Path(), 1));
    // A little further into the writing, so that the signal lands in the middle of the work and
    // not at its first moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The process must end by the signal itself, not by an ordinary exit, so that a shell or
    // script sees it was interrupted. Removing the partial file therefore has to come before that
    // end.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_THAT(dir.Files(), IsEmpty());
}

// What testora-host writes to a terminal on stderr, having succeeded.
std::string TerminalOutput(const std::vector<std::string>& arguments) {
    // Puts stderr on a terminal, where progress is drawn. EXPECT is used because the function
    // returns a string, which rules ASSERT out.
    const TerminalResult result = RunHostOnTerminal(arguments, STDERR_FILENO);
    EXPECT_EQ(result.exitCode, 0) << result.terminal;
    return result.terminal;
}

TEST(ExportCommandTest, ProgressShowsOnATerminalOnly) {
    ScratchDirectory dir;
    // --overwrite because the same path is exported three times in this test.
    const std::vector<std::string> arguments = {
        "export", dir / "bars.mkv", "--size", "64x48", "--duration", "2", "--overwrite"};
    const std::string shown = TerminalOutput(arguments);
    // Redrawn in place, ending full, then erased.
    EXPECT_THAT(shown, HasSubstr("\r["));
    // 2 s at the default 25 fps is 50 frames. The output then ends with a return to the first
    // column and the escape that clears the line, so no bar is left on the screen.
    EXPECT_THAT(shown, HasSubstr("50/50 frames"));
    EXPECT_THAT(shown, ::testing::EndsWith("\r\033[K"));

    std::vector<std::string> quiet = arguments;
    quiet.push_back("--quiet");
    EXPECT_THAT(TerminalOutput(quiet), IsEmpty());
    // Nor a closing line, as every command that writes a file.
    const HostResult result = RunHost(quiet);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, IsEmpty());
}

}  // namespace
