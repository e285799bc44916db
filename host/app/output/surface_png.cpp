#include "output/surface_png.h"

#include <cstdio>

#include "host_error.h"

namespace host {
namespace {

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

void WriteSurfacePng(cairo_surface_t* surface, OutputFile& out) {
    cairo_surface_flush(surface);
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface, &WriteToStream, out.Stream());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw HostError("cannot write " + out.DisplayName() + ": " +
                        cairo_status_to_string(status));
    }
}

}  // namespace host
