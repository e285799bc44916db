#include "audio/channel_routines.h"

#include "audio/sample_buffers.h"
#include "audio/sine_oscillator.h"

namespace testora {
namespace {

// Copies of the first listed channel's stretch into the other listed ones.
// Any count is copied whole: the copies run in pieces the primitives take.
void CopyToOthers(std::span<const std::int32_t> channels, float* const* buffers,
                  std::int64_t offset, std::int64_t count) {
    const float* first = buffers[channels.front()] + offset;
    for (const std::int32_t channel : channels.subspan(1)) {
        CopySampleSpan(first, buffers[channel] + offset, count);
    }
}

}  // namespace

void ToneOnChannels(TickPeriod rate, std::span<const std::int32_t> channels, TickTime start,
                    float frequency, float amplitude, float* const* buffers, std::int64_t offset,
                    std::int64_t count, bool envelopeOnly) {
    if (channels.empty()) {
        return;
    }
    GenerateSine(rate, start, frequency, amplitude, buffers[channels.front()] + offset, count,
                 envelopeOnly);
    CopyToOthers(channels, buffers, offset, count);
}

void SilenceChannels(std::span<const std::int32_t> channels, float* const* buffers,
                     std::int64_t offset, std::int64_t count) {
    if (buffers == nullptr || channels.empty()) {
        return;
    }
    ZeroSampleSpan(buffers[channels.front()] + offset, count);
    CopyToOthers(channels, buffers, offset, count);
}

}  // namespace testora
