// verify throughput and memory: testora-host verify of 5 s and 60 s 1080p25
// clips (ProRes 422 HQ, 24-bit PCM 5.1 with BLITS), run on one core.
//
// Each clip is exported once, then each iteration runs verify on it as a
// child pinned to one CPU. Counters:
//   realtime_x   seconds of clip verified per second of wall time (target: 20 or more)
//   cpu_realtime_x  the same per second of the child's CPU time (steadier on a
//                busy machine)
//   max_rss_mib  the child's peak resident memory: the same for 5 s and 60 s
//                when the file is streamed (the 60 s clip's decoded audio
//                alone would take 66 MiB, its pictures 12 GiB)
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

std::string Clip(int seconds) {
    const std::string clip = (std::filesystem::temp_directory_path() /
                              ("testora-verify-bench-" + std::to_string(seconds) + "s.mov"))
                                 .string();
    RunHost({"export", clip, "--size", "1920x1080", "--fps", "25", "--duration",
             std::to_string(seconds), "--ident", "blits", "--quiet", "--overwrite"});
    return clip;
}

void BM_Verify1080p51(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const std::string clip = Clip(seconds);
    // One core for this process and the children it starts.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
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
    std::filesystem::remove(clip);
}
BENCHMARK(BM_Verify1080p51)
    ->Arg(5)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
