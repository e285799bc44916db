// Export against FFmpeg's own command line making the same file, side by
// side: 1080p25 bars with a 1 kHz stereo tone, 24-bit, as ProRes 422 HQ
// with PCM (5 s and 60 s) and FFV1 with FLAC (5 s). The command line draws
// its bars with its lavfi sources and encodes every frame; testora-host
// draws the module's and writes a repeated frame's packet again.
//
// Each iteration runs both programs, one after the other, so that both see
// the same machine load. Counters:
//   testora_s, ffmpeg_s        wall time of one run
//   ratio                      testora_s / ffmpeg_s
//   testora_peak_mb, ffmpeg_peak_mb   peak resident memory of one run
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_run.h"

namespace {

// Runs a program (searched in PATH): its wall time and peak memory, or a
// skipped benchmark if it fails.
ChildRun Run(benchmark::State& state, std::vector<std::string> argv) {
    const std::string program = argv[0];
    const ChildRun run = RunChild(std::move(argv));
    if (!run.ok) {
        state.SkipWithError((program + " failed").c_str());
    }
    return run;
}

struct Deliverable {
    const char* extension;
    std::vector<std::string> ffmpegCodecs;  // the command line's codec settings
    std::vector<std::string> testoraFlags;
};

const Deliverable kProRes = {".mov",
                             {"-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le",
                              "-c:a", "pcm_s24le", "-ac", "2"},
                             {}};
// Every frame a key frame, 16 slices, slice CRCs: as testora-host writes it
// on a machine of 16 threads or fewer.
const Deliverable kFfv1 = {".mkv",
                           {"-c:v",
                            "ffv1",
                            "-level",
                            "3",
                            "-slicecrc",
                            "1",
                            "-g",
                            "1",
                            "-slices",
                            "16",
                            "-pix_fmt",
                            "yuv444p10le",
                            "-c:a",
                            "flac",
                            "-sample_fmt",
                            "s32",
                            "-bits_per_raw_sample:a",
                            "24",
                            "-ac",
                            "2"},
                           {}};

void BM_Export(benchmark::State& state, const Deliverable& deliverable) {
    const std::string duration = std::to_string(state.range(0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string testoraClip =
        (dir / ("testora-bench" + std::string(deliverable.extension))).string();
    const std::string ffmpegClip =
        (dir / ("testora-bench-ffmpeg" + std::string(deliverable.extension))).string();
    ChildRun testora;
    ChildRun ffmpeg;
    for (auto _ : state) {
        std::vector<std::string> ffmpegArgs = {"ffmpeg",
                                               "-nostdin",
                                               "-y",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "smptehdbars=s=1920x1080:r=25:d=" + duration,
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "sine=f=1000:r=48000:d=" + duration};
        ffmpegArgs.insert(ffmpegArgs.end(), deliverable.ffmpegCodecs.begin(),
                          deliverable.ffmpegCodecs.end());
        ffmpegArgs.push_back(ffmpegClip);
        const ChildRun f = Run(state, ffmpegArgs);
        std::vector<std::string> testoraArgs = {
            TESTORA_HOST_PATH, "--module", TESTORA_MODULE_PATH, "export", testoraClip,
            "--overwrite",     "--quiet",  "--duration",        duration};
        testoraArgs.insert(testoraArgs.end(), deliverable.testoraFlags.begin(),
                           deliverable.testoraFlags.end());
        const ChildRun t = Run(state, testoraArgs);
        ffmpeg.seconds += f.seconds;
        testora.seconds += t.seconds;
        ffmpeg.peakMegabytes = std::max(ffmpeg.peakMegabytes, f.peakMegabytes);
        testora.peakMegabytes = std::max(testora.peakMegabytes, t.peakMegabytes);
    }
    std::filesystem::remove(testoraClip);
    std::filesystem::remove(ffmpegClip);
    const double runs = double(state.iterations());
    state.counters["testora_s"] = testora.seconds / runs;
    state.counters["ffmpeg_s"] = ffmpeg.seconds / runs;
    state.counters["ratio"] = testora.seconds / ffmpeg.seconds;
    state.counters["testora_peak_mb"] = testora.peakMegabytes;
    state.counters["ffmpeg_peak_mb"] = ffmpeg.peakMegabytes;
}

BENCHMARK_CAPTURE(BM_Export, prores_hq, kProRes)
    ->Arg(5)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, prores_hq, kProRes)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, ffv1, kFfv1)
    ->Arg(5)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
