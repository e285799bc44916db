// The elements' failures as GStreamer errors.
#pragma once

#include <gst/gst.h>

namespace testora_gst {

// Posts the exception being handled as the element's error, with its reason:
// what the user set that cannot be done (host::UsageError) as a settings
// error, what the module or the system refused (host::HostError) as a library
// error, anything else as a failure of the element. doing says what the
// element was doing ("loading the module"), for the debug text. Call it only
// inside a catch block.
void PostCurrentError(GstElement* element, const char* doing);

}  // namespace testora_gst
