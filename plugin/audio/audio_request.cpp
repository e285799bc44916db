/*
 * Answers the host's audio and peak requests by reading the clip settings and handing the whole
 * span to one generator. Both handlers check in the same order: records, then an empty request,
 * then the buffers, then whether the times fit the tick range. Audio steps at the clip rate, while
 * peaks start at a time found with the clip rate and step at the peak rate. The minimum buffers
 * are made from the rendered maximum ones. No state is kept between calls.
 */
#include "audio/audio_request.h"

#include "audio/generator_table.h"
#include "audio/request_times.h"
#include "audio/sample_buffers.h"
#include "entry/settings_record.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace testora {
namespace {

// The first-choice settings pointer, else the second; null if neither.
const void* FindSettings(const void* request, std::size_t firstChoice, std::size_t secondChoice) {
    if (const void* first = sdk::ReadPointer(request, firstChoice); first != nullptr) {
        return first;
    }
    return sdk::ReadPointer(request, secondChoice);
}

// Whether the array and each of its first channelCount buffers are there.
bool HasEveryBuffer(float* const* buffers, std::int32_t channelCount) {
    if (buffers == nullptr) {
        return false;
    }
    // The count comes from the settings record, not the request, so the host's array must hold at
    // least that many pointers for this loop to stay inside it.
    for (std::int32_t channel = 0; channel < channelCount; ++channel) {
        if (buffers[channel] == nullptr) {
            return false;
        }
    }
    return true;
}

// Indexes the array unchecked, so HasEveryBuffer must have passed for the same channel count.
void ClearChannels(float* const* buffers, std::int32_t channelCount, std::int64_t count) {
    for (std::int32_t channel = 0; channel < channelCount; ++channel) {
        ZeroSampleSpan(buffers[channel], count);
    }
}

}  // namespace

std::int32_t HandleAudioRequest(void*, void*, void* audioRequest) {
    using namespace sdk::audio_request;
    if (audioRequest == nullptr) {
        return sdk::kResultUnsupported;
    }
    const void* settingsBytes = FindSettings(audioRequest, kSettingsFirst, kSettingsSecond);
    if (settingsBytes == nullptr) {
        return sdk::kResultNoSettings;
    }
    const SettingsRecord settings = ReadSettingsRecord(settingsBytes);
    // Read unsigned and then widened, so a count such as 3000000000 stays positive.
    const std::int64_t count = sdk::ReadUInt32(audioRequest, kSampleCount);
    auto* const* buffers = static_cast<float* const*>(sdk::ReadPointer(audioRequest, kBuffers));
    // Tested before the buffers, so an empty request succeeds even without a buffer array.
    if (count == 0 || settings.channelCount <= 0) {
        return sdk::kResultSuccess;
    }
    if (!HasEveryBuffer(buffers, settings.channelCount)) {
        return sdk::kResultUnsupported;
    }

    const std::int64_t ticks = RateToTicks(settings.sampleRate);
    const auto start = RequestStart(sdk::ReadInt64(audioRequest, kStartSample), ticks);
    // Has to follow the buffer check, because clearing writes through every channel pointer.
    if (!start || !RequestEndFits(*start, count, ticks)) {
        ClearChannels(buffers, settings.channelCount, count);
        return sdk::kResultSuccess;
    }
    if (const Generator generator = SelectGenerator(settings); generator != nullptr) {
        // The sample spacing uses the same ticks that placed the start, so both share one
        // conversion of the clip rate.
        generator(settings, TickPeriod(ticks), *start, buffers, count, false);
    }
    return sdk::kResultSuccess;
}

std::int32_t HandlePeakRequest(void*, void*, void* peakRequest) {
    using namespace sdk::peak_request;
    if (peakRequest == nullptr) {
        return sdk::kResultUnsupported;
    }
    const void* settingsBytes = FindSettings(peakRequest, kSettingsFirst, kSettingsSecond);
    if (settingsBytes == nullptr) {
        return sdk::kResultNoSettings;
    }
    const SettingsRecord settings = ReadSettingsRecord(settingsBytes);
    // Signed, unlike the audio count, so the test below must turn away negative values too.
    const std::int64_t count = sdk::ReadInt32(peakRequest, kPositionCount);
    auto* const* maxBuffers =
        static_cast<float* const*>(sdk::ReadPointer(peakRequest, kMaxBuffers));
    auto* const* minBuffers =
        static_cast<float* const*>(sdk::ReadPointer(peakRequest, kMinBuffers));
    const std::int32_t channelCount = settings.channelCount;
    if (count <= 0 || channelCount <= 0) {
        return sdk::kResultSuccess;
    }
    if (!HasEveryBuffer(maxBuffers, channelCount) || !HasEveryBuffer(minBuffers, channelCount)) {
        return sdk::kResultUnsupported;
    }

    // Positions are spaced at the peak rate; at the zero rate they do not
    // advance, and only the start time needs to fit.
    const std::int64_t peakTicks = RateToTicks(sdk::ReadFloat(peakRequest, kPeakRate));
    const TickPeriod rate(peakTicks);
    // The start sample counts at the clip rate: at 48000 Hz, start sample 96000 is 2 s, and with a
    // peak rate of 100 position 5 lies at 2.05 s.
    const auto start =
        RequestStart(sdk::ReadInt64(peakRequest, kStartSample), RateToTicks(settings.sampleRate));
    if (!start || (!rate.IsZeroRate() && !RequestEndFits(*start, count, peakTicks))) {
        ClearChannels(maxBuffers, channelCount, count);
        ClearChannels(minBuffers, channelCount, count);
        return sdk::kResultSuccess;
    }

    const Generator generator = SelectGenerator(settings);
    bool envelope = true;
    // With a peak rate of 100, a 1000 Hz tone gives its envelope and a 40 Hz tone is sampled as a
    // sine.
    if (settings.toneMode != sdk::settings::kToneModeIdentification) {
        // At or above the peak rate a tone fills every position's range, so
        // the envelope is its peak; a NaN frequency samples the sine.
        envelope = static_cast<double>(settings.frequency) >= TicksToRate(peakTicks);
    }
    if (generator != nullptr) {
        generator(settings, rate, *start, maxBuffers, count, envelope);
    }
    // Must run after the generator, since the minima come from the finished maxima: an envelope of
    // 0.5 gives -0.5, while a sampled sine value of 0.3 is copied as 0.3.
    for (std::int32_t channel = 0; channel < channelCount; ++channel) {
        if (envelope) {
            ScaleSampleSpan(maxBuffers[channel], -1.0f, minBuffers[channel], count);
        } else {
            CopySampleSpan(maxBuffers[channel], minBuffers[channel], count);
        }
    }
    return sdk::kResultSuccess;
}

}  // namespace testora
