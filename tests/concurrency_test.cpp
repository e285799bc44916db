// Requests on many host threads at once, through the loaded module: every
// answer is byte for byte the answer the same request gets alone. Run under
// ThreadSanitizer by the tsan preset, which also reports any data race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "framewell/framewell.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "loaded_module.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/selectors.h"

namespace {

// Sizes both the latch and the thread loop. The two have to agree: with fewer threads than the
// latch counts, every thread would wait at the start for good.
constexpr int kThreads = 16;
// A floor, not a limit: a thread past it still finishes its first pass over the jobs and the job
// it is in.
constexpr auto kRunTime = std::chrono::seconds(3);

using Bytes = std::vector<unsigned char>;

// Takes the bytes as they lie in memory, so answers are compared bit for bit: 0.0f and -0.0f would
// count as different.
void Append(Bytes& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The code goes in as its four bytes in host order, which is enough because answers are only
// compared within one process.
void AppendResult(Bytes& out, std::int32_t result) {
    Append(out, &result, sizeof result);
}

// A request with its own buffers, made afresh on each run; its answer is the
// result codes and every byte it wrote.
struct Job {
    std::string name;
    // Many threads call the same object at once, so the callable may only read what it captured
    // and must make every buffer it writes inside the call.
    std::function<Bytes(const LoadedModule&)> run;
};

// A rowBytes of 0 states no row length of its own; the length in use is read back from the frame.
// The other jobs ask for padded rows, such as 641 * 4 + 12 = 2576 bytes for 2564 bytes of pixels.
Job FrameJob(std::int32_t width, std::int32_t height, std::uint32_t format, std::int32_t rowBytes) {
    const std::string name = "frame " + std::to_string(width) + "x" + std::to_string(height) +
                             (format == sdk::kPixelFormatVuya8 ? " 8-bit" : " float");
    // Captured by copy, since the job runs long after this function has returned.
    return Job{
        name, [=](const LoadedModule& module) {
            FW_FrameHandle frame = FW_CreateFrame(width, height, format, rowBytes);
            auto request =
                hostkit::FrameRequest{
                    .width = width, .height = height, .pixelFormat = format, .frameHandle = frame}
                    .Bytes();
            Bytes answer;
            AppendResult(answer, module(sdk::kSelectorFrameRequest, nullptr, request.data()));
            // Whole rows are taken, padding included, so a stray write past the last pixel of a
            // row shows up as a difference too. The cast comes before the multiplication, which is
            // then done in size_t.
            Append(answer, FW_GetPixels(frame),
                   static_cast<std::size_t>(zeltGetRowbytes(frame)) * height);
            // Only after the pixels are copied into the answer, as the pointer to them belongs to
            // the frame.
            FW_DisposeFrame(frame);
            return answer;
        }};
}

struct ClipSettings {
    std::string name;
    hostkit::Settings settings;
};

// A whole clip: described from stored settings (37), an audio request and a
// peak request with its private record (25, 49), then disposed (9).
Job ClipJob(const ClipSettings& clip, std::int64_t startSample, std::uint32_t sampleCount,
            float peakRate, std::int32_t positionCount) {
    // The copy capture copies the settings themselves, not the reference, so the job does not
    // depend on the caller's array.
    return Job{"clip " + clip.name, [=](const LoadedModule& module) {
                   // Has to outlive the description call, because the description holds only a
                   // pointer to these bytes.
                   const auto stored = clip.settings.Bytes();
                   const std::int32_t channels = clip.settings.channelCount;
                   // Zeroed, so the private pointer reads as null if the call leaves it unwritten.
                   std::array<unsigned char, sdk::clip_description::kSize> description{};
                   sdk::WriteFloat(description.data(), sdk::clip_description::kSampleRate,
                                   48000.0f);
                   sdk::WritePointer(description.data(), sdk::clip_description::kStoredSettings,
                                     stored.data());
                   Bytes answer;
                   AppendResult(answer,
                                module(sdk::kSelectorClipDescription, nullptr, description.data()));
                   void* privateRecord =
                       sdk::ReadPointer(description.data(), sdk::clip_description::kPrivateData);
                   // Without a record the answer is just shorter. The requests below are still
                   // made, with a null pointer, and their result codes still count.
                   if (privateRecord != nullptr) {
                       Append(answer, privateRecord, sdk::settings::kSize);
                   }

                   const hostkit::ChannelBuffers samples(channels, sampleCount);
                   auto audio = hostkit::AudioRequest{.startSample = startSample,
                                                      .sampleCount = sampleCount,
                                                      .buffers = samples.Pointers(),
                                                      .settingsFirst = privateRecord}
                                    .Bytes();
                   AppendResult(answer, module(sdk::kSelectorAudioRequest, nullptr, audio.data()));

                   // One maximum and one minimum per position and channel, in separate buffers
                   // that belong to this run alone.
                   const hostkit::ChannelBuffers maxima(channels, positionCount);
                   const hostkit::ChannelBuffers minima(channels, positionCount);
                   auto peak = hostkit::PeakRequest{.settingsFirst = privateRecord,
                                                    .startSample = startSample,
                                                    .peakRate = peakRate,
                                                    .positionCount = positionCount,
                                                    .maxBuffers = maxima.Pointers(),
                                                    .minBuffers = minima.Pointers()}
                                   .Bytes();
                   AppendResult(answer, module(sdk::kSelectorPeakRequest, nullptr, peak.data()));
                   // Last of the calls, since the audio and peak requests both carry this pointer.
                   // The record must not be read from here on; the sample and peak buffers are the
                   // job's own and stay valid.
                   AppendResult(answer, module(sdk::kSelectorDispose, nullptr, privateRecord));

                   for (std::int32_t c = 0; c < channels; ++c) {
                       Append(answer, samples[c].data(), samples[c].size_bytes());
                       Append(answer, maxima[c].data(), maxima[c].size_bytes());
                       Append(answer, minima[c].data(), minima[c].size_bytes());
                   }
                   return answer;
               }};
}

// Gives 19 jobs: 5 frames, and 7 clips with 2 spans each. More jobs than threads lets every thread
// begin at a different one.
std::vector<Job> Jobs() {
    using namespace sdk::settings;
    std::vector<Job> jobs = {
        FrameJob(720, 486, sdk::kPixelFormatVuya8, 0),
        FrameJob(641, 361, sdk::kPixelFormatVuya8, 641 * 4 + 12),
        FrameJob(640, 360, sdk::kPixelFormatVuyaFloat, 0),
        FrameJob(97, 33, sdk::kPixelFormatVuyaFloat, 97 * 16 + 16),
        FrameJob(1, 1, sdk::kPixelFormatVuyaFloat, 0),
    };
    // The stored layout kind is stereo whatever the count: the description
    // derives its own.
    const ClipSettings clips[] = {
        {"steady 1 kHz stereo", {}},
        {"steady 440 Hz mono 44.1 kHz",
         {.sampleRate = 44100.0f, .channelCount = 1, .frequency = 440.0f, .amplitude = 0.5f}},
        {"tone mode 2, 5.1",
         {.channelCount = 6,
          .toneMode = 2,
          .frequency = 10000.0f,
          .amplitude = 0.125f,
          .identificationFormat = kIdentificationBlits}},
        {"EBU stereo 1 kHz", {.toneMode = kToneModeIdentification}},
        {"EBU stereo 400 Hz",
         {.toneMode = kToneModeIdentification,
          .identificationFormat = kIdentificationEbuStereo400}},
        {"EBU multichannel",
         {.channelCount = 6,
          .toneMode = kToneModeIdentification,
          .identificationFormat = kIdentificationEbuMultichannel}},
        {"BLITS",
         {.channelCount = 6,
          .toneMode = kToneModeIdentification,
          .identificationFormat = kIdentificationBlits}},
    };
    for (const ClipSettings& clip : clips) {
        // Across the first seconds, where the identification patterns change
        // slot several times, and again at the peak rate above the tone.
        jobs.push_back(ClipJob(clip, 47000, 9000, 100.0f, 300));
        // At 48000 samples a second this span runs from 143000 to 147096, across the 3 second mark
        // at 144000; the one before crosses 48000 in the same way.
        jobs.push_back(ClipJob(clip, 143000, 4096, 2000.0f, 256));
    }
    return jobs;
}

TEST(ConcurrencyTest, EveryRequestAnswersOnManyThreadsAsItDoesAlone) {
    const LoadedModule module;
    const std::vector<Job> jobs = Jobs();
    std::vector<Bytes> expected;
    // Run one after another before any thread exists. The answers are only read afterwards, so
    // they need no lock.
    for (const Job& job : jobs) {
        expected.push_back(job.run(module));
    }

    // The counters start at zero and the vector is never resized, as atomics cannot be moved.
    // Threads only count; the checks come after the joins, one per job.
    std::vector<std::atomic<int>> mismatches(jobs.size());
    std::atomic<long> runs{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it. Everything else is
        // shared by reference and lives until the joins below.
        threads.emplace_back([&, t] {
            // Holds each thread until all have arrived, so that early ones do not run through
            // their jobs alone.
            start.arrive_and_wait();
            // Taken after the latch, so waiting for the others uses up none of the run time.
            const auto deadline = std::chrono::steady_clock::now() + kRunTime;
            // Each thread starts at a different job, so that different
            // requests overlap; every thread runs every job at least once.
            for (std::size_t i = 0; i < jobs.size() || std::chrono::steady_clock::now() < deadline;
                 ++i) {
                // With 19 jobs, thread 3 takes 3, 4, up to 18 and then 0, 1 and 2, which completes
                // its first pass.
                const std::size_t j = (i + static_cast<std::size_t>(t)) % jobs.size();
                if (jobs[j].run(module) != expected[j]) {
                    ++mismatches[j];
                }
                ++runs;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(mismatches[j], 0) << jobs[j].name;
    }
    RecordProperty("runs", static_cast<int>(runs));
}

}  // namespace
