// Audio rendering against the plain operations it must keep up with.
//
// Each case runs its operation again and again and then, in the same run,
// its baseline for as many repeats; the counter ratio is the operation's
// time divided by the baseline's:
//   copy, zero           CopySamples / ZeroSamples of 48000 x 5 samples
//                        against memcpy / memset of the same bytes;
//   sine                 GenerateSine against a plain loop of std::sin over
//                        the same phases (ns_per_sample is the operation's);
//   sine_10min_20k       one request of ten minutes of a 20 kHz tone, where
//                        the unwrapped phase grows large (ns_per_sample);
//   signal/<name>        one second of 48 kHz audio through the audio
//                        request, against the six-channel steady tone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/audio_request.h"
#include "audio/sample_buffers.h"
#include "audio/sine_oscillator.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "sdk/record_access.h"
#include "sdk/records.h"

namespace {

using testora::TickPeriod;
using testora::TickTime;

constexpr TickPeriod k48k(5292000);

double SecondsPer(const std::function<void()>& operation, std::int64_t repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < repeats; ++i) {
        operation();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(std::max<std::int64_t>(repeats, 1));
}

// Times operation in the benchmark's loop, then the baseline as often.
void AgainstBaseline(benchmark::State& state, const std::function<void()>& operation,
                     const std::function<void()>& baseline, std::int64_t samplesPerRepeat) {
    std::int64_t repeats = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        operation();
        benchmark::ClobberMemory();
        ++repeats;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double seconds = elapsed.count() / double(repeats);
    state.counters["ratio"] = seconds / SecondsPer(baseline, repeats);
    state.counters["ns_per_sample"] = seconds * 1e9 / double(samplesPerRepeat);
}

constexpr std::int32_t kRun = 48000 * 5;

void BM_CopySamples(benchmark::State& state) {
    std::vector<float> source(kRun, 0.5f);
    std::vector<float> destination(kRun);
    AgainstBaseline(
        state, [&] { testora::CopySamples(source.data(), destination.data(), kRun); },
        [&] { std::memcpy(destination.data(), source.data(), sizeof(float) * kRun); }, kRun);
}
BENCHMARK(BM_CopySamples);

void BM_ZeroSamples(benchmark::State& state) {
    std::vector<float> destination(kRun, 1.0f);
    AgainstBaseline(
        state, [&] { testora::ZeroSamples(destination.data(), kRun); },
        [&] { std::memset(destination.data(), 0, sizeof(float) * kRun); }, kRun);
}
BENCHMARK(BM_ZeroSamples);

// The plain loop: the oscillator's own phases, one std::sin each.
void PlainSine(double phase, double increment, float* out, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(std::sin(phase) * 0.25);
        phase += increment;
    }
}

void BM_Sine(benchmark::State& state, float frequency, std::int64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    const double increment = double(frequency) / 48000.0 * testora::kTwoPi;
    AgainstBaseline(
        state,
        [&] {
            testora::GenerateSine(k48k, TickTime(0), frequency, 0.25f, out.data(), count, false);
        },
        [&] { PlainSine(0.0, increment, out.data(), count); }, count);
}
BENCHMARK_CAPTURE(BM_Sine, 1s_1k, 1000.0f, 48000);
BENCHMARK_CAPTURE(BM_Sine, 10min_20k, 20000.0f, 48000LL * 600)->Unit(benchmark::kMillisecond);

using namespace sdk::settings;

struct Signal {
    std::int32_t channels;
    std::int32_t toneMode;
    std::int32_t format;
};

void RenderSecond(const Signal& signal, const hostkit::ChannelBuffers& buffers) {
    const auto settings = hostkit::Settings{.channelCount = signal.channels,
                                            .toneMode = signal.toneMode,
                                            .identificationFormat = signal.format}
                              .Bytes();
    auto request =
        hostkit::AudioRequest{
            .sampleCount = 48000, .buffers = buffers.Pointers(), .settingsFirst = settings.data()}
            .Bytes();
    testora::HandleAudioRequest(nullptr, nullptr, request.data());
}

void BM_Signal(benchmark::State& state, Signal signal) {
    const hostkit::ChannelBuffers buffers(6, 48000);
    const Signal steady{6, kToneModeSteady, kIdentificationEbuStereo1k};
    AgainstBaseline(
        state, [&] { RenderSecond(signal, buffers); }, [&] { RenderSecond(steady, buffers); },
        48000);
}
BENCHMARK_CAPTURE(BM_Signal, steady_tone_6ch,
                  Signal{6, kToneModeSteady, kIdentificationEbuStereo1k});
BENCHMARK_CAPTURE(BM_Signal, ebu_stereo_1k,
                  Signal{2, kToneModeIdentification, kIdentificationEbuStereo1k});
BENCHMARK_CAPTURE(BM_Signal, ebu_multichannel,
                  Signal{6, kToneModeIdentification, kIdentificationEbuMultichannel});
BENCHMARK_CAPTURE(BM_Signal, blits, Signal{6, kToneModeIdentification, kIdentificationBlits});

}  // namespace

BENCHMARK_MAIN();
