// Export throughput: testora-host export of 1080p25 ProRes 422 HQ with 5.1
// audio, side by side with FFmpeg's own command line encoding the same codec,
// size and duration from its built-in bar and sine sources.
//
// Each iteration runs both programs, one after the other, so that both see
// the same machine load, and then, in this process, only what the export
// does besides encoding and muxing: the module's frames and audio and the
// conversion to 10-bit planes. Counters:
//   testora_fps, ffmpeg_fps   frames written per second of wall time
//   ratio                     testora_fps / ffmpeg_fps
//   module_share              module + conversion time / export time
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_buffer.h"
#include "frame_planes.h"
#include "module_session.h"
#include "sdk/pixel_formats.h"
#include "tone_options.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 25;
constexpr int kSeconds = 5;
constexpr int kFrames = kFps * kSeconds;

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Runs a program (searched in PATH), its output discarded; the wall time,
// or a skipped benchmark if it fails.
double Run(benchmark::State& state, std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError((argv[0] + " failed").c_str());
    }
    return Seconds(start, end);
}

// The module's frames and 5.1 audio for the clip and the frames'
// conversion, as the export does them, without encoding.
double ModuleAndConversion() {
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    host::ToneOptions tone;
    tone.channels = 6;
    const auto stored = host::StoredSettings(tone);
    const host::ClipInfo clip = session.DescribeClip(host::HostSampleRate(tone), &*stored);
    const std::int64_t samplesPerFrame = std::int64_t(clip.sampleRate) / kFps;
    std::vector<std::vector<float>> audio(6, std::vector<float>(samplesPerFrame));
    std::vector<float*> channels;
    for (auto& channel : audio) {
        channels.push_back(channel.data());
    }
    const host::FrameBuffer frame(kWidth, kHeight, sdk::kPixelFormatVuya8);
    std::vector<std::uint16_t> y(std::size_t{kWidth} * kHeight);
    std::vector<std::uint16_t> cb(std::size_t{kWidth / 2} * kHeight);
    std::vector<std::uint16_t> cr(std::size_t{kWidth / 2} * kHeight);
    const host::PlanarPicture10 picture{{y.data(), kWidth},
                                        {cb.data(), kWidth / 2},
                                        {cr.data(), kWidth / 2},
                                        host::ChromaSampling::k422};
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        session.RequestFrame(frame);
        host::ConvertToPlanes(frame, picture);
        session.RequestAudio(clip.privateRecord, i * samplesPerFrame,
                             std::uint32_t(samplesPerFrame), channels.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(audio[0].data());
    }
    const double seconds = Seconds(start, Clock::now());
    session.DisposeClip(clip.privateRecord);
    return seconds;
}

void BM_Export1080p25ProRes51(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string testoraClip = (dir / "testora-bench.mov").string();
    const std::string ffmpegClip = (dir / "testora-bench-ffmpeg.mov").string();
    const std::string duration = std::to_string(kSeconds);
    double testoraSeconds = 0.0;
    double ffmpegSeconds = 0.0;
    double moduleSeconds = 0.0;
    for (auto _ : state) {
        ffmpegSeconds += Run(state, {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "smptehdbars=size=1920x1080:rate=25:duration=" + duration,
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=1000:sample_rate=48000:duration=" + duration,
                                     "-c:v",
                                     "prores_ks",
                                     "-profile:v",
                                     "hq",
                                     "-pix_fmt",
                                     "yuv422p10le",
                                     "-c:a",
                                     "pcm_s24le",
                                     "-ac",
                                     "6",
                                     ffmpegClip});
        testoraSeconds +=
            Run(state, {TESTORA_HOST_PATH, "--module", TESTORA_MODULE_PATH, "export", testoraClip,
                        "--overwrite", "--quiet", "--duration", duration, "--channels", "6"});
        moduleSeconds += ModuleAndConversion();
    }
    std::filesystem::remove(testoraClip);
    std::filesystem::remove(ffmpegClip);
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["testora_fps"] = frames / testoraSeconds;
    state.counters["ffmpeg_fps"] = frames / ffmpegSeconds;
    state.counters["ratio"] = ffmpegSeconds / testoraSeconds;
    state.counters["module_share"] = moduleSeconds / testoraSeconds;
}

BENCHMARK(BM_Export1080p25ProRes51)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
