// Selectors 25 and 49: the clip's samples, and its peaks.
#pragma once

#include <cstdint>

namespace testora {

// [host thread, re-entrant] Selector 25. Reads the audio request
// (sdk/records.h, namespace audio_request) and the settings record it
// points to (first choice, else second), and fills sample count samples of
// every channel buffer from the start sample on; the settings' channel count
// says how many buffers there are. Returns kResultSuccess; kResultNoSettings
// (nothing written) when neither settings pointer is set; kResultUnsupported
// (nothing written) for a missing request or, when there is anything to
// write, a missing buffer array or a null buffer in it. A request whose
// settings rate is unusable or whose times do not fit the tick range
// (request_times.h) gets +0.0 in every sample of every channel and
// kResultSuccess. An identification format outside 0 to 3 writes nothing.
std::int32_t HandleAudioRequest(void* standardParameters, void* firstRecord, void* audioRequest);

// [host thread, re-entrant] Selector 49. Reads the peak request (namespace
// peak_request) and its settings record; fills position count values of
// every maximum and minimum buffer, position j at clip time start + j / peak
// rate. Identification signals give their envelope and its negative; the
// steady tone gives its amplitude and its negative when its frequency is at
// or above the peak rate (computed back from the ticks), else the sine
// sampled at the peak rate in both. A peak rate of zero (or unusable) gives
// the steady tone's envelope and every position of an identification signal
// the envelope at the start time. Results and failures as for selector 25,
// with the maximum and minimum buffers both cleared for an unusable clip rate
// or times outside the tick range.
std::int32_t HandlePeakRequest(void* standardParameters, void* firstRecord, void* peakRequest);

}  // namespace testora
