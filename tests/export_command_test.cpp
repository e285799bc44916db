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
#include "frame_buffer.h"
#include "frame_image.h"
#include "frame_options.h"
#include "host_process.h"
#include "module_session.h"
#include "pixwright/normalization.h"
#include "scratch_directory.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "tone_options.h"
#include "usage_errors.h"
#include "video/bars_tables.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The module's own frame, drawn as the export asks for it.
host::FrameBuffer ModuleFrame(int width, int height, const std::string& format) {
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    host::FrameBuffer frame(width, height, host::ParseFrameFormat(format));
    session.RequestFrame(frame);
    return frame;
}

int TenBit(double eightBitScale) {
    return static_cast<int>(std::lround(eightBitScale * 4.0));
}

// Frame 0 against the module's frame at the centre of every patch of the
// format's bars, luma and chroma.
void ExpectBars(const ProbedVideo& video, const std::string& format, int tolerance) {
    const host::FrameBuffer frame = ModuleFrame(video.width, video.height, format);
    const testora::BarsTable& table =
        format == "float" ? testora::kFloatBarsTable : testora::kEightBitBarsTable;
    for (std::size_t i = 0; i < table.size() && table[i].bottom != 0.0; ++i) {
        const testora::BarsEntry& e = table[i];
        const int x = (int(video.width * e.left) + int(video.width * e.right)) / 2;
        const int y = (int(video.height * e.top) + int(video.height * e.bottom)) / 2;
        const pixwright::NormalizedPixel pixel = host::ReadPixel(frame, x, y);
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

// One request per frame, each up to the frame's end (whole samples, rounded
// down) at rate samples per second and fpsNum / fpsDen frames per second.
RequestCut PerFrame(std::int64_t rate, std::int64_t fpsNum, std::int64_t fpsDen) {
    return [=](std::int64_t done) {
        const auto frameStart = [=](std::int64_t f) { return f * rate * fpsDen / fpsNum; };
        std::int64_t next = done * fpsNum / (rate * fpsDen);
        while (frameStart(next) <= done) {
            ++next;
        }
        return frameStart(next) - done;
    };
}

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
    std::vector<std::string> arguments(toneFlags.rbegin(), toneFlags.rend());
    app.parse(arguments);
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    const auto stored = host::StoredSettings(tone);
    const host::ClipInfo clip =
        session.DescribeClip(host::HostSampleRate(tone), stored ? &*stored : nullptr);
    std::vector<std::vector<float>> channels(clip.channelCount,
                                             std::vector<float>(std::size_t(count)));
    std::vector<float*> pointers(channels.size());
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t length = std::min(cut(done), count - done);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            pointers[c] = channels[c].data() + done;
        }
        session.RequestAudio(clip.privateRecord, done, std::uint32_t(length), pointers.data());
        done += length;
    }
    session.DisposeClip(clip.privateRecord);
    return channels;
}

// The module's channel each container channel carries.
std::size_t ModuleChannel(const std::string& name) {
    // The module's order: L, R, Ls, Rs, C, LFE; mono is its one channel.
    const std::map<std::string, std::size_t> channels = {{"FL", 0}, {"FR", 1}, {"BL", 2},
                                                         {"BR", 3}, {"FC", 4}, {"LFE", 5}};
    return channels.at(name);
}

// Every decoded sample within half a 24-bit step of the module's.
void ExpectAudio(const ProbedAudio& audio, const std::vector<std::string>& toneFlags,
                 const RequestCut& cut, const std::string& what) {
    ASSERT_FALSE(audio.samples.empty()) << what;
    const std::int64_t count = std::int64_t(audio.samples[0].size());
    const auto expected = ModuleAudio(toneFlags, count, cut);
    ASSERT_EQ(audio.channels.size(), expected.size()) << what;
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const std::size_t source = expected.size() == 1 ? 0 : ModuleChannel(audio.channels[c]);
        ASSERT_EQ(audio.samples[c].size(), std::size_t(count)) << what;
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double want = double(expected[source][i]) * 8388608.0;
            if (std::abs(audio.samples[c][i] - want) > 0.5) {
                if (wrong++ == 0) {
                    ADD_FAILURE() << what << " channel " << audio.channels[c] << " sample " << i
                                  << ": " << audio.samples[c][i] << ", module " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what << " channel " << audio.channels[c];
    }
}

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
        EXPECT_THAT(result.out, HasSubstr("wrote " + path)) << c.name;

        const ProbedClip clip = ProbeClip(path);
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

// Audio requests follow the frames, or --chunk; either way no sample is lost
// or repeated, and the audio ends where the clip's description says.
TEST(ExportCommandTest, AudioComesInTheRequestsAsked) {
    ScratchDirectory dir;
    const std::vector<std::string> tone = {"--ident", "ebu-5.1", "--rate", "44100"};
    struct Case {
        const char* chunk;  // empty: a frame's worth
        RequestCut cut;
    };
    const Case cases[] = {
        {"", PerFrame(44100, 30000, 1001)},  // 1471.47 samples a frame
        {"1", Chunks(1)},
        {"7919", Chunks(7919)},
        {"1048576", Chunks(1048576)},
    };
    for (const Case& c : cases) {
        const std::string path = dir / (std::string("chunk-") + c.chunk + ".mkv");
        std::vector<std::string> arguments = {"export", path,    "--duration", "6",
                                              "--size", "32x24", "--fps",      "30000/1001"};
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        if (*c.chunk != '\0') {
            arguments.insert(arguments.end(), {"--chunk", c.chunk});
        }
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.chunk << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr("audio 5.00 s")) << c.chunk;
        const ProbedClip clip = ProbeClip(path);
        ASSERT_TRUE(clip.video.has_value() && clip.audio.has_value()) << c.chunk;
        EXPECT_EQ(clip.video->frameCount, 180) << c.chunk;
        EXPECT_EQ(clip.audio->sampleRate, 44100) << c.chunk;
        ASSERT_FALSE(clip.audio->samples.empty()) << c.chunk;
        EXPECT_EQ(clip.audio->samples[0].size(), 220500u) << c.chunk;
        ExpectAudio(*clip.audio, tone, c.cut, c.chunk);
    }
}

// The defaults: testora.mov in the working directory, 1920x1080 at 25 fps.
TEST(ExportCommandTest, DefaultsWriteTestoraMovHere) {
    ScratchDirectory dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const HostResult result = RunHost({"export", "--duration", "0.04"});
    std::filesystem::current_path(previous);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string path = dir / "testora.mov";
    EXPECT_THAT(result.out, HasSubstr("wrote " + path));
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
    const std::string fourChannels = settingsDir / "four.settings";
    {
        std::array<unsigned char, sdk::settings::kSize> settings{};
        sdk::WriteInt32(settings.data(), sdk::settings::kVersion, 1);
        sdk::WriteFloat(settings.data(), sdk::settings::kSampleRate, 48000.0f);
        sdk::WriteInt32(settings.data(), sdk::settings::kChannelCount, 4);
        std::ofstream(fourChannels, std::ios::binary)
            .write(reinterpret_cast<const char*>(settings.data()), settings.size());
    }
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"export", dir / "bars.avi"}, ".mov"},
        {{"export", dir / "bars"}, ".mkv"},
        {{"export", mov, "--size", "0x240"}, "bad frame size"},
        {{"export", mov, "--size", "16384x16384"}, "refuses"},
        {{"export", dir / "bars.mkv", "--size", "16384x16384"}, "refuses"},
        {{"export", mov, "--format", "10bit"}, "bad frame format"},
        {{"export", mov, "--fps", "0"}, "bad frame rate"},
        {{"export", mov, "--fps", "-25"}, "bad frame rate"},
        {{"export", mov, "--fps", "fast"}, "bad frame rate"},
        {{"export", mov, "--fps", "100000"}, "bad frame rate"},
        {{"export", mov, "--duration", "0"}, "bad duration"},
        {{"export", mov, "--duration", "nan"}, "duration"},
        {{"export", mov, "--duration", "1e9"}, "bad duration"},
        {{"export", mov, "--duration", "0.001"}, "shorter than one frame"},
        {{"export", dir / "no/such/dir/bars.mov"}, "cannot write"},
        {{"export", dir.Path().string() + "/.mov"}, ".mkv"},
        {{"export", mov, "--rate", "44100.5"}, "whole hertz"},
        {{"export", mov, "--settings", fourChannels}, "1, 2 or 6"},
        {{"export", mov, "--chunk", "0"}, "chunk"},
        {{"export", mov, "--mode", "loud"}, "mode"},
        {{"export", mov, "--bogus"}, "bogus"},
        {{"--module", dir / "missing.so", "export", mov}, "cannot load module"},
    };
    ExpectUsageErrors(cases, dir);
}

TEST(ExportCommandTest, ReplacesAClipOnlyWhenToldTo) {
    ScratchDirectory dir;
    const std::string path = dir / "bars.mkv";
    std::ofstream(path) << "an edit's only copy";
    const std::vector<std::string> arguments = {"export", path,     "--duration",
                                                "0.04",   "--size", "64x48"};
    const HostResult refused = RunHost(arguments);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an edit's only copy");

    std::vector<std::string> overwrite = arguments;
    overwrite.push_back("--overwrite");
    ASSERT_EQ(RunHost(overwrite).exitCode, 0);
    EXPECT_EQ(ProbeClip(path).video->frameCount, 1);
    EXPECT_THAT(dir.Files(), ::testing::ElementsAre("bars.mkv"));
}

// Ctrl-C in the middle of a long export leaves no file, partial or final.
TEST(ExportCommandTest, InterruptedExportLeavesNothing) {
    ScratchDirectory dir;
    std::vector<std::string> argv = {
        TESTORA_HOST_PATH, "export", dir / "long.mov", "--size", "64x48", "--duration", "3600"};
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ), 0);
    // Wait until the partial file is there (the export is under way).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir.Files().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dir.Files().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_THAT(dir.Files(), IsEmpty());
}

// What testora-host writes to a terminal on stderr.
std::string TerminalOutput(std::vector<std::string> argv) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    argv.insert(argv.begin(), TESTORA_HOST_PATH);
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string text;
    char buffer[4096];
    // Read until the program ends and the terminal's last writer is gone.
    for (ssize_t n; spawned == 0 && (n = read(master, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    if (spawned == 0) {
        waitpid(pid, &status, 0);
    }
    close(master);
    EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

TEST(ExportCommandTest, ProgressShowsOnATerminalOnly) {
    ScratchDirectory dir;
    const std::vector<std::string> arguments = {
        "export", dir / "bars.mkv", "--size", "64x48", "--duration", "2", "--overwrite"};
    const std::string shown = TerminalOutput(arguments);
    // Redrawn in place, ending full, then erased.
    EXPECT_THAT(shown, HasSubstr("\r["));
    EXPECT_THAT(shown, HasSubstr("50/50 frames"));
    EXPECT_THAT(shown, ::testing::EndsWith("\r\033[K"));

    std::vector<std::string> quiet = arguments;
    quiet.push_back("--quiet");
    EXPECT_THAT(TerminalOutput(quiet), IsEmpty());
}

}  // namespace
