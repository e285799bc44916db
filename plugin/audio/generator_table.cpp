/*
 * Maps a clip's settings to one function of a common signature, so the audio and peak handlers can
 * render any signal with the same call. Small adapters unpack the settings record into the
 * arguments each generator takes, and SelectGenerator picks among them by tone mode first and
 * identification format second.
 */
#include "audio/generator_table.h"

#include <array>

#include "audio/blits_identification.h"
#include "audio/ebu_multichannel_identification.h"
#include "audio/ebu_stereo_identification.h"
#include "audio/steady_tone.h"

namespace testora {
namespace {

// The one adapter that uses the record's frequency and amplitude; the identification signals bring
// their own.
void SteadyTone(const SettingsRecord& s, TickPeriod rate, TickTime start, float* const* buffers,
                std::int64_t count, bool envelopeOnly) {
    GenerateSteadyTone(rate, start, s.frequency, s.amplitude, buffers, s.channelCount, count,
                       envelopeOnly);
}

// Differs from EbuStereo400 in the frequency alone; timing and level come from the shared
// generator.
void EbuStereo1k(const SettingsRecord& s, TickPeriod rate, TickTime start, float* const* buffers,
                 std::int64_t count, bool envelopeOnly) {
    GenerateEbuStereoIdentification(rate, start, 1000.0f, buffers, s.channelCount, count,
                                    envelopeOnly);
}

void EbuStereo400(const SettingsRecord& s, TickPeriod rate, TickTime start, float* const* buffers,
                  std::int64_t count, bool envelopeOnly) {
    GenerateEbuStereoIdentification(rate, start, 400.0f, buffers, s.channelCount, count,
                                    envelopeOnly);
}

void EbuMultichannel(const SettingsRecord& s, TickPeriod rate, TickTime start,
                     float* const* buffers, std::int64_t count, bool envelopeOnly) {
    GenerateEbuMultichannelIdentification(rate, start, buffers, s.channelCount, count,
                                          envelopeOnly);
}

void Blits(const SettingsRecord& s, TickPeriod rate, TickTime start, float* const* buffers,
           std::int64_t count, bool envelopeOnly) {
    GenerateBlitsIdentification(rate, start, buffers, s.channelCount, count, envelopeOnly);
}

// Indexed by the identification format.
constexpr std::array<Generator, sdk::settings::kIdentificationFormatCount>
    kIdentificationGenerators = {
        &EbuStereo1k,      // kIdentificationEbuStereo1k
        &EbuStereo400,     // kIdentificationEbuStereo400
        &EbuMultichannel,  // kIdentificationEbuMultichannel
        &Blits,            // kIdentificationBlits
};

}  // namespace

Generator SelectGenerator(const SettingsRecord& settings) {
    // Tested first, so an unknown format does not matter to a steady tone.
    if (settings.toneMode != sdk::settings::kToneModeIdentification) {
        return &SteadyTone;
    }
    const std::int32_t format = settings.identificationFormat;
    // The format comes straight from a stored record, so both ends are checked before the cast: -1
    // would otherwise become a huge index.
    if (format < 0 || format >= static_cast<std::int32_t>(kIdentificationGenerators.size())) {
        return nullptr;
    }
    // The table's order must follow the format values, as format 2 picks the third entry,
    // EbuMultichannel.
    return kIdentificationGenerators[static_cast<std::size_t>(format)];
}

}  // namespace testora
