// Colour-bar frames against memset of the same bytes.
//
// Each case renders one frame size and format into the same buffer again
// and again; the counter memset_ratio is its time per frame divided by the
// time memset takes to write the same bytes of the same buffer, measured in
// the same iterations.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>

#include "framewell/framewell.h"
#include "hostkit/requests.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "video/frame_request.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

void BM_Frame(benchmark::State& state, std::int32_t width, std::int32_t height,
              std::uint32_t format) {
    FW_FrameHandle frame = FW_CreateFrame(width, height, format, 0);
    const std::size_t bytes = std::size_t(zeltGetRowbytes(frame)) * height;
    auto request =
        hostkit::FrameRequest{
            .width = width, .height = height, .pixelFormat = format, .frameHandle = frame}
            .Bytes();

    // Frames and memsets alternate, so that both see the same machine load;
    // the reported time is the frames' alone.
    double frameSeconds = 0.0;
    double memsetSeconds = 0.0;
    int fill = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        testora::HandleFrameRequest(nullptr, nullptr, request.data());
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        std::memset(FW_GetPixels(frame), ++fill & 0xFF, bytes);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        state.SetIterationTime(Seconds(start, middle));
        frameSeconds += Seconds(start, middle);
        memsetSeconds += Seconds(middle, end);
    }
    state.counters["memset_ratio"] = frameSeconds / memsetSeconds;
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
    FW_DisposeFrame(frame);
}

BENCHMARK_CAPTURE(BM_Frame, hd_8bit, 1920, 1080, sdk::kPixelFormatVuya8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, hd_float, 1920, 1080, sdk::kPixelFormatVuyaFloat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, uhd_8bit, 3840, 2160, sdk::kPixelFormatVuya8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, uhd_float, 3840, 2160, sdk::kPixelFormatVuyaFloat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
