// Colour-bar frames against memset of the same bytes.
//
// Each case renders one frame size and format into the same buffer again
// and again; the counter memset_ratio is its time per frame divided by the
// time memset takes to write the frame's bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>

#include "framewell/framewell.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "video/frame_request.h"

namespace {

double SecondsPerMemset(void* bytes, std::size_t size, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        std::memset(bytes, i & 0xFF, size);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / repeats;
}

void BM_Frame(benchmark::State& state, std::int32_t width, std::int32_t height,
              std::uint32_t format) {
    FW_FrameHandle frame = FW_CreateFrame(width, height, format, 0);
    const std::size_t bytes = std::size_t(zeltGetRowbytes(frame)) * height;
    std::array<unsigned char, sdk::frame_request::kSize> request{};
    sdk::WriteInt32(request.data(), sdk::frame_request::kWidth, width);
    sdk::WriteInt32(request.data(), sdk::frame_request::kHeight, height);
    sdk::WriteUInt32(request.data(), sdk::frame_request::kPixelFormat, format);
    sdk::WritePointer(request.data(), sdk::frame_request::kFrameHandle, frame);

    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        testora::HandleFrameRequest(nullptr, nullptr, request.data());
        benchmark::ClobberMemory();
        ++frames;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double memset = SecondsPerMemset(FW_GetPixels(frame), bytes, int(frames));
    state.counters["memset_ratio"] = (elapsed.count() / double(frames)) / memset;
    state.SetBytesProcessed(std::int64_t(bytes) * frames);
    FW_DisposeFrame(frame);
}

BENCHMARK_CAPTURE(BM_Frame, hd_8bit, 1920, 1080, sdk::kPixelFormatVuya8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, hd_float, 1920, 1080, sdk::kPixelFormatVuyaFloat)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, uhd_8bit, 3840, 2160, sdk::kPixelFormatVuya8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, uhd_float, 3840, 2160, sdk::kPixelFormatVuyaFloat)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
