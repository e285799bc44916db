/*
 * Reads single pixels out of a frame buffer and builds an 8-bit PNG from them. WritePng walks the
 * picture from the top, gets normalised values from ReadPixel, converts them to RGB and stores
 * them in a cairo surface for WriteSurfacePng. ReadPixel does the row flip and the choice of
 * format, so its callers need know neither.
 */
#include "output/frame_image.h"

#include <cairo.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "host_error.h"
#include "output/surface_png.h"
#include "pixwright/normalization.h"
#include "pixwright/rgb_conversion.h"
#include "sdk/pixel_formats.h"

namespace host {

pixwright::NormalizedPixel ReadPixel(const FrameBuffer& frame, std::int32_t x, std::int32_t y) {
    // Rows lie bottom-up in the buffer: with height 576, picture row 0 is buffer row 575. x and y
    // are not checked, so they must lie inside the frame.
    const unsigned char* row = frame.Row(frame.Height() - 1 - y);
    if (frame.PixelFormat() == sdk::kPixelFormatVuyaFloat) {
        pixwright::NormalizedPixel pixel;
        // A float pixel is copied as it stands, without normalising; memcpy makes no demand on the
        // row's alignment.
        std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * sdk::kBytesPerPixelVuyaFloat,
                    sizeof pixel);
        return pixel;
    }
    const unsigned char* code = row + static_cast<std::ptrdiff_t>(x) * sdk::kBytesPerPixelVuya8;
    return pixwright::NormalizePixel(std::span<const std::uint8_t, 4>(code, 4));
}

void WritePng(const FrameBuffer& frame, OutputFile& out) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.Width(), frame.Height()),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw HostError(std::string("cannot make the picture: ") +
                        cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::int32_t y = 0; y < frame.Height(); ++y) {
        auto* line = data + static_cast<std::ptrdiff_t>(stride) * y;
        for (std::int32_t x = 0; x < frame.Width(); ++x) {
            const auto rgb = pixwright::ToRgb(ReadPixel(frame, x, y));
            const std::uint32_t word = (std::uint32_t{rgb[0]} << 16) |
                                       (std::uint32_t{rgb[1]} << 8) | std::uint32_t{rgb[2]};
            std::memcpy(line + std::ptrdiff_t{4} * x, &word, sizeof word);
        }
    }
    // The pixels were written directly into memory, so cairo must be told before the surface is
    // used again.
    cairo_surface_mark_dirty(surface.get());
    WriteSurfacePng(surface.get(), out);
}

}  // namespace host
