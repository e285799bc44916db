// The values a host lets into a settings record, whether from its own
// controls or from a stored file: one set of limits, the ones the module's
// dialog applies to the same words.
#pragma once

#include <cstdint>

#include "sdk/records.h"

namespace sdk::settings_limits {

// Sample rates: whole numbers of hertz.
inline constexpr double kMinSampleRate = 1.0;
inline constexpr double kMaxSampleRate = 768000.0;

// Steady-tone frequency: from 1 Hz to half the sample rate (above, a tone
// folds back to a lower one; 0 Hz is silence).
inline constexpr double kMinFrequency = 1.0;
constexpr double MaxFrequency(double sampleRate) {
    return sampleRate / 2.0;
}

// Steady-tone amplitude, linear from silence to full scale, and the same in
// dB full scale: the dialog shows anything quieter than -300 dB as -300 dB.
inline constexpr double kMinAmplitude = 0.0;
inline constexpr double kMaxAmplitude = 1.0;
inline constexpr double kMinAmplitudeDb = -300.0;
inline constexpr double kMaxAmplitudeDb = 0.0;

// The channel counts a clip may have.
inline constexpr std::int32_t kChannelCounts[] = {1, settings::kStereoChannelCount,
                                                  settings::kSurroundChannelCount};

// Whether the identification format is meant for six channels.
constexpr bool IsSurroundIdentification(std::int32_t format) {
    return format == settings::kIdentificationEbuMultichannel ||
           format == settings::kIdentificationBlits;
}

}  // namespace sdk::settings_limits
