#include "audio/generator_table.h"

#include <array>

#include "audio/blits_identification.h"
#include "audio/ebu_multichannel_identification.h"
#include "audio/ebu_stereo_identification.h"
#include "audio/steady_tone.h"

namespace testora {
namespace {

void SteadyTone(const SettingsRecord& s, FrameRate rate, TickTime start, float* const* buffers,
                std::int64_t count, bool envelopeOnly) {
    GenerateSteadyTone(rate, start, s.frequency, s.amplitude, buffers, s.channelCount, count,
                       envelopeOnly);
}

void EbuStereo1k(const SettingsRecord& s, FrameRate rate, TickTime start, float* const* buffers,
                 std::int64_t count, bool envelopeOnly) {
    GenerateEbuStereoIdentification(rate, start, 1000.0f, buffers, s.channelCount, count,
                                    envelopeOnly);
}

void EbuStereo400(const SettingsRecord& s, FrameRate rate, TickTime start, float* const* buffers,
                  std::int64_t count, bool envelopeOnly) {
    GenerateEbuStereoIdentification(rate, start, 400.0f, buffers, s.channelCount, count,
                                    envelopeOnly);
}

void EbuMultichannel(const SettingsRecord& s, FrameRate rate, TickTime start, float* const* buffers,
                     std::int64_t count, bool envelopeOnly) {
    GenerateEbuMultichannelIdentification(rate, start, buffers, s.channelCount, count,
                                          envelopeOnly);
}

void Blits(const SettingsRecord& s, FrameRate rate, TickTime start, float* const* buffers,
           std::int64_t count, bool envelopeOnly) {
    GenerateBlitsIdentification(rate, start, buffers, s.channelCount, count, envelopeOnly);
}

// Indexed by the identification format.
constexpr std::array<Generator, 4> kIdentificationGenerators = {
    &EbuStereo1k,      // 0 "EBU Stereo (1000 Hz)"
    &EbuStereo400,     // 1 "EBU Stereo (400 Hz)"
    &EbuMultichannel,  // 2 "EBU Multichannel (5.1)"
    &Blits,            // 3 "BLITS (5.1)"
};

}  // namespace

Generator SelectGenerator(const SettingsRecord& settings) {
    if (settings.toneMode != kToneModeIdentification) {
        return &SteadyTone;
    }
    const std::int32_t format = settings.identificationFormat;
    if (format < 0 || format >= static_cast<std::int32_t>(kIdentificationGenerators.size())) {
        return nullptr;
    }
    return kIdentificationGenerators[static_cast<std::size_t>(format)];
}

}  // namespace testora
