// Selector 5: drawing the colour bars into the host's frame.
#pragma once

#include <cstdint>

namespace testora {

// [host thread, re-entrant] Reads the frame request (sdk/records.h, namespace
// frame_request) and fills the frame through the host's image library:
// 8-bit V, U, Y, A frames get the standard-definition bars, float frames the
// high-definition bars with the ramp. Returns kResultSuccess, or
// kResultUnsupported for another pixel format or a missing request, frame
// handle or pixel address (nothing drawn). A frame of zero or negative size
// is left alone and answered kResultSuccess.
std::int32_t HandleFrameRequest(void* standardParameters, void* firstRecord, void* frameRequest);

}  // namespace testora
