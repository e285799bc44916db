#include "output/surface_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_error.h"

namespace host {
namespace {

// Where cairo's PNG writer sends its bytes, and why the first write that
// failed did.
struct PngSink {
    std::FILE* stream;
    int reason = 0;
};

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
    auto& sink = *static_cast<PngSink*>(closure);
    if (std::fwrite(data, 1, length, sink.stream) == length) {
        return CAIRO_STATUS_SUCCESS;
    }
    sink.reason = errno;
    return CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

void WriteSurfacePng(cairo_surface_t* surface, OutputFile& out) {
    cairo_surface_flush(surface);
    PngSink sink{out.Stream()};
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, &WriteToStream, &sink);
    if (status != CAIRO_STATUS_SUCCESS) {
        // The system's reason when a write failed; cairo's own otherwise
        // (out of memory).
        throw HostError(
            "cannot write " + out.DisplayName() + ": " +
            (sink.reason != 0 ? std::strerror(sink.reason) : cairo_status_to_string(status)));
    }
}

}  // namespace host
