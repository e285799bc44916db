// The values a host lets into a settings record, whether from its own
// controls or from a stored file: one set of limits, those of the records the
// module's dialog and settings request can produce, and the rules that tie
// the words together. The module itself stores and plays any record (its
// answers to others are its own); a host refuses to play one these rules
// refuse.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/record_access.h"
#include "sdk/records.h"

namespace sdk::settings_limits {

// Sample rates: whole numbers of hertz.
inline constexpr double kMinSampleRate = 1.0;
inline constexpr double kMaxSampleRate = 768000.0;

// Steady-tone frequency: from 1 Hz up to, not including, half the sample
// rate. At half the rate a sine that starts at 0 is 0 at every sample
// (silence); above it a tone folds back to a lower one; 0 Hz is silence.
inline constexpr double kMinFrequency = 1.0;
constexpr double FrequencyLimit(double sampleRate) {
    return sampleRate / 2.0;  // the first frequency refused
}
constexpr bool IsFrequencyAllowed(double frequency, double sampleRate) {
    return frequency >= kMinFrequency && frequency < FrequencyLimit(sampleRate);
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

// Whether a layout plays the identification format: the 5.1 signals on the
// 5.1 layout only (the dialog offers no other there), the stereo ones on
// the others (a mono clip carries the left channel's signal).
constexpr bool LayoutPlaysIdentification(std::int32_t layoutKind, std::int32_t format) {
    return IsSurroundIdentification(format) == (layoutKind == settings::kChannelLayoutSurround);
}

// The identification format the dialog selects for a layout that offers
// none stored: the first one it lists.
constexpr std::int32_t FirstIdentificationFor(std::int32_t layoutKind) {
    return layoutKind == settings::kChannelLayoutSurround ? settings::kIdentificationEbuMultichannel
                                                          : settings::kIdentificationEbuStereo1k;
}

// The first word of a record that these limits refuse, in record order, or
// kNone: a version other than 1; a rate that is not a whole number of Hz
// within the limits; a channel count not in kChannelCounts; a layout kind
// other than the one the count stands for (DeriveChannelLayoutKind); a tone
// mode neither steady nor identification; a frequency IsFrequencyAllowed
// refuses at the record's rate; an amplitude outside 0 to 1; an
// identification format that is unknown or, in identification mode, one the
// layout does not play. Any NaN is refused.
enum class RefusedWord {
    kNone,
    kVersion,
    kSampleRate,
    kChannelCount,
    kChannelLayoutKind,
    kToneMode,
    kFrequency,
    kAmplitude,
    kIdentificationFormat,
    kIdentificationForLayout,  // a known format the record's layout does not play
};

inline RefusedWord FirstRefusedWord(const void* record) {
    using namespace settings;
    if (ReadInt32(record, kVersion) != kRecordVersion) {
        return RefusedWord::kVersion;
    }
    const float rate = ReadFloat(record, kSampleRate);
    if (!std::isfinite(rate) || rate != std::trunc(rate) || rate < kMinSampleRate ||
        rate > kMaxSampleRate) {
        return RefusedWord::kSampleRate;
    }
    const std::int32_t channels = ReadInt32(record, kChannelCount);
    bool known = false;
    for (const std::int32_t count : kChannelCounts) {
        known = known || count == channels;
    }
    if (!known) {
        return RefusedWord::kChannelCount;
    }
    const std::int32_t layout = ReadInt32(record, kChannelLayoutKind);
    if (layout != DeriveChannelLayoutKind(channels)) {
        return RefusedWord::kChannelLayoutKind;
    }
    const std::int32_t mode = ReadInt32(record, kToneMode);
    if (mode != kToneModeSteady && mode != kToneModeIdentification) {
        return RefusedWord::kToneMode;
    }
    if (!IsFrequencyAllowed(ReadFloat(record, kFrequency), rate)) {
        return RefusedWord::kFrequency;
    }
    const float amplitude = ReadFloat(record, kAmplitude);
    if (!(amplitude >= kMinAmplitude && amplitude <= kMaxAmplitude)) {
        return RefusedWord::kAmplitude;
    }
    const std::int32_t format = ReadInt32(record, kIdentificationFormat);
    if (format < 0 || format >= kIdentificationFormatCount) {
        return RefusedWord::kIdentificationFormat;
    }
    if (mode == kToneModeIdentification && !LayoutPlaysIdentification(layout, format)) {
        return RefusedWord::kIdentificationForLayout;
    }
    return RefusedWord::kNone;
}

}  // namespace sdk::settings_limits
