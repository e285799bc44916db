// Which generator a clip's settings select, the same for audio and peaks.
#pragma once

#include <cstdint>

#include "audio/rate_conversion.h"
#include "entry/settings_record.h"

namespace testora {

// Renders count values from start at the rate into buffers, for the
// settings' channel count. [any thread]
using Generator = void (*)(const SettingsRecord& settings, TickPeriod rate, TickTime start,
                           float* const* buffers, std::int64_t count, bool envelopeOnly);

// The steady tone for any tone mode but identification; for
// identification the signal of the settings' format, or null for a format
// outside 0 to 3 (nothing is rendered then).
Generator SelectGenerator(const SettingsRecord& settings);

}  // namespace testora
