// Selector 37: describing a clip to the host.
#pragma once

#include <cstdint>

namespace testora {

// [host thread, re-entrant] Creates the clip's settings record (defaults;
// then the stored record at kStoredSettings if the host gives one, else the
// host's rate at kSampleRate) with channelLayoutKind derived from the channel
// count, hands it to the host at kPrivateData (freed by selector 9), and
// writes the audio part of the description (sdk/records.h, namespace
// clip_description). The duration is sampleRate × 5 in single precision,
// truncated: 0 for a NaN or negative product, clamped to the 64-bit range
// above. Returns kResultSuccess; kResultUnsupported for a missing record;
// kResultOutOfMemory when the record cannot be allocated, with nothing
// written.
std::int32_t HandleClipDescriptionRequest(void* standardParameters, void* firstRecord,
                                          void* clipDescription);

// The audio duration in samples of a clip at the rate: five seconds.
std::int64_t ClipDurationSamples(float sampleRate);

}  // namespace testora
