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
#include <thread>

#include "clip_probe.h"
#include "frame_buffer.h"
#include "frame_image.h"
#include "frame_options.h"
#include "host_process.h"
#include "module_session.h"
#include "pixwright/normalization.h"
#include "scratch_directory.h"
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
        const host::NormalizedPixel pixel = host::ReadPixel(frame, x, y);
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

struct ClipCase {
    const char* name;
    const char* format;
    const char* codec;
    const char* pixelFormat;
    const char* profile;
    int tolerance;  // 10-bit codes: FFV1 is lossless
};

const ClipCase kClipCases[] = {
    {"bars.mov", "8bit", "prores", "yuv422p10le", "HQ", 4},
    {"bars.mkv", "float", "ffv1", "yuv444p10le", "", 0},
    {"float.mov", "float", "prores", "yuv422p10le", "HQ", 4},
    {"eight.mkv", "8bit", "ffv1", "yuv444p10le", "", 0},
};

TEST(ExportCommandTest, ClipsReadBackAsTheModuleDrewThem) {
    ScratchDirectory dir;
    for (const ClipCase& c : kClipCases) {
        const std::string path = dir / c.name;
        const HostResult result =
            RunHost({"export", path, "--duration", "1", "--size", "320x240", "--format", c.format});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        // Not a terminal: no progress bar, only the closing line.
        EXPECT_THAT(result.err, IsEmpty()) << c.name;
        EXPECT_THAT(result.out, HasSubstr("wrote " + path)) << c.name;

        const ProbedClip clip = ProbeClip(path);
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
        {{"export", mov, "--bogus"}, "bogus"},
        {{"--module", dir / "missing.so", "export", mov}, "cannot load module"},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        const std::string what = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << what << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << what;
        EXPECT_THAT(dir.Files(), IsEmpty()) << what;
    }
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
