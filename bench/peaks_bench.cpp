// Drawing a peak overview: 30 s of 5.1 at 48000 positions a second, the
// finest overview testora-host draws of a clip, into a 1200-pixel PNG.
// Target: well under a second. Counter:
//   positions_per_s   positions drawn (all lanes) per second of wall time
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "output/output_file.h"
#include "output/peak_plot.h"

namespace {

constexpr int kChannels = 6;
constexpr double kPeakRate = 48000.0;
constexpr int kSeconds = 30;
constexpr std::size_t kPositions = static_cast<std::size_t>(kPeakRate) * kSeconds;

// Each lane a slowly swelling tone, so every column has its own span.
host::PeakOverview Overview() {
    const char* const names[kChannels] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    host::PeakOverview overview{0.0, kPeakRate, {}};
    for (int c = 0; c < kChannels; ++c) {
        host::PeakLane lane{names[c], std::vector<float>(kPositions),
                            std::vector<float>(kPositions)};
        for (std::size_t j = 0; j < kPositions; ++j) {
            const double t = double(j) / kPeakRate;
            const auto level = static_cast<float>(0.125 * (1.0 + std::sin(t * (0.3 + 0.1 * c))));
            lane.maxima[j] = level * static_cast<float>(std::sin(double(j) * 0.37));
            lane.minima[j] = -lane.maxima[j] - 0.01f;
        }
        overview.lanes.push_back(std::move(lane));
    }
    return overview;
}

void BM_DrawPeakOverview(benchmark::State& state) {
    const host::PeakOverview overview = Overview();
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / "testora-peaks-bench.png";
    for (auto _ : state) {
        host::OutputFile out(png, true);
        host::WritePeakPng(overview, 1200, out);
        out.Commit();
    }
    std::filesystem::remove(png);
    state.counters["positions_per_s"] = benchmark::Counter(
        double(kPositions * kChannels) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPeakOverview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
