// verify throughput and memory: testora-host verify of 5 s and 60 s 1080p25
// clips (ProRes 422 HQ, 24-bit PCM 5.1 with BLITS), run on one core; and of
// the 5 s clip's pictures as long-GOP H.264 (a key frame every 2 s), whose
// every picture is decoded, where ProRes decodes only those it measures.
// The same with the marks burnt in (export --burn-in code --sync), where
// every picture is decoded and its code read: the 60 s ProRes clip on one
// core and on two (frame threads), and its long-GOP H.264 copy.
//
// Each clip is exported once, then each iteration runs verify on it as a
// child pinned to one CPU. Counters:
//   realtime_x   seconds of clip verified per second of wall time (target: 20 or more)
//   cpu_realtime_x  the same per second of the child's CPU time (steadier on a
//                busy machine)
//   max_rss_mib  the child's peak resident memory: the same for 5 s and 60 s
//                when the file is streamed (the 60 s clip's decoded audio
//                alone would take 66 MiB, its pictures 12 GiB)
// And the program's start-up (`testora-host --version`: the dynamic loader
// mapping and binding FFmpeg's and the host's libraries, the module loaded
// and its versions read, which every verify pays; and Qt's, loaded for its
// version, which verify never loads):
//   startup_ms, startup_cpu_ms   wall and CPU milliseconds of one run
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_run.h"

namespace {

// Runs testora-host with its output discarded.
ChildRun RunHost(std::vector<std::string> argv) {
    argv.insert(argv.begin(), TESTORA_HOST_PATH);
    return RunChild(std::move(argv));
}

std::string Clip(int seconds, bool marked = false) {
    const std::string clip =
        (std::filesystem::temp_directory_path() /
         ("testora-verify-bench-" + std::to_string(seconds) + (marked ? "s-marked.mov" : "s.mov")))
            .string();
    std::vector<std::string> argv{"export",  clip,    "--size",     "1920x1080",
                                  "--fps",   "25",    "--duration", std::to_string(seconds),
                                  "--ident", "blits", "--quiet",    "--overwrite"};
    if (marked) {
        argv.insert(argv.end(), {"--burn-in", "code", "--sync"});
    }
    RunHost(argv);
    return clip;
}

// The clip with its pictures made long-GOP H.264 by the ffmpeg command line.
std::string LongGop(const std::string& clip) {
    const std::string out = clip.substr(0, clip.size() - 4) + "-h264.mov";
    RunChild({"ffmpeg", "-nostdin", "-y", "-i", clip, "-c:v", "libx264", "-g", "50", "-preset",
              "veryfast", "-pix_fmt", "yuv420p", "-c:a", "copy", out});
    return out;
}

// cores: how many CPUs this process and the children it starts may run on
// (the first ones it may use now); the CPUs it could use before, to be
// given back.
cpu_set_t PinToCores(int cores) {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    CPU_SET(sched_getcpu(), &chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
        }
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return allowed;
}

void MeasureVerify(benchmark::State& state, const std::string& clip, int seconds, int cores = 1) {
    const cpu_set_t allowed = PinToCores(cores);
    double wall = 0.0;
    double cpu = 0.0;
    double rss = 0.0;
    for (auto _ : state) {
        const ChildRun run = RunHost({"verify", clip});
        if (!run.ok) {
            state.SkipWithError("testora-host verify did not find the clip intact");
            return;
        }
        wall += run.seconds;
        cpu += run.cpuSeconds;
        rss = std::max(rss, run.peakMegabytes);
    }
    state.counters["realtime_x"] = seconds * double(state.iterations()) / wall;
    state.counters["cpu_realtime_x"] = seconds * double(state.iterations()) / cpu;
    state.counters["max_rss_mib"] = rss;
    sched_setaffinity(0, sizeof allowed, &allowed);
}

void BM_Verify1080p51(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const std::string clip = Clip(seconds);
    MeasureVerify(state, clip, seconds);
    std::filesystem::remove(clip);
}

void BM_VerifyLongGopH264(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const std::string clip = Clip(seconds);
    const std::string h264 = LongGop(clip);
    MeasureVerify(state, h264, seconds);
    std::filesystem::remove(clip);
    std::filesystem::remove(h264);
}
// Every picture's code read: range(0) seconds, on range(1) cores.
void BM_VerifyMarked1080p(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const std::string clip = Clip(seconds, true);
    MeasureVerify(state, clip, seconds, static_cast<int>(state.range(1)));
    std::filesystem::remove(clip);
}

void BM_VerifyMarkedLongGopH264(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const std::string clip = Clip(seconds, true);
    const std::string h264 = LongGop(clip);
    MeasureVerify(state, h264, seconds, static_cast<int>(state.range(1)));
    std::filesystem::remove(clip);
    std::filesystem::remove(h264);
}

void BM_StartUp(benchmark::State& state) {
    const cpu_set_t allowed = PinToCores(1);
    double wall = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const ChildRun run = RunHost({"--version"});
        if (!run.ok) {
            state.SkipWithError("testora-host --version failed");
            return;
        }
        wall += run.seconds;
        cpu += run.cpuSeconds;
    }
    state.counters["startup_ms"] = 1000.0 * wall / double(state.iterations());
    state.counters["startup_cpu_ms"] = 1000.0 * cpu / double(state.iterations());
    sched_setaffinity(0, sizeof allowed, &allowed);
}

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

BENCHMARK(BM_Verify1080p51)
    ->Arg(5)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_VerifyLongGopH264)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_VerifyMarked1080p)
    ->Args({60, 1})
    ->Args({60, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_VerifyMarkedLongGopH264)
    ->Args({60, 1})
    ->Args({60, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
