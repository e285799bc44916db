/*
 * Renders a line of text into a tightly packed coverage mask. With cairo it measures the text on a
 * scratch surface, draws it on one of the measured size and copies the rows out; both passes set
 * the font through SetFont, so measured and drawn widths agree. Without cairo the same function
 * exists but only reports that the build lacks it.
 */
#include "export/text_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "host_error.h"
#include "not_in_this_build.h"

#if TESTORA_WITH_CAIRO
#include <cairo.h>
#endif

namespace host {

#if TESTORA_WITH_CAIRO
namespace {

constexpr const char* kFontFamily = "DejaVu Sans Mono";

// These deleters free the cairo objects on every way out, including the throws.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void SetFont(cairo_t* cr, int height) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The font's ascent and descent (about 1.17 em for this face) fill the line.
    cairo_set_font_size(cr, height / 1.2);
}

}  // namespace

TextMask RenderText(const std::string& text, int height) {
    TextMask mask;
    // Nothing to draw gives a mask of zero size, not an error.
    if (height < 1 || text.empty()) {
        return mask;
    }
    // The text's advance, measured on a scratch surface.
    double advance = 0.0;
    {
        // One pixel is enough, because nothing is drawn here and the advance doesn't depend on the
        // surface's size.
        const Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
        const Context cr(cairo_create(scratch.get()));
        SetFont(cr.get(), height);
        cairo_text_extents_t extents{};
        cairo_text_extents(cr.get(), text.c_str(), &extents);
        advance = extents.x_advance;
        // A cairo context keeps its first error, so one check covers all the calls before it.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            throw HostError(std::string("cannot draw text: ") +
                            cairo_status_to_string(cairo_status(cr.get())));
        }
    }
    mask.width = std::clamp(static_cast<int>(std::ceil(advance)), 1, 1 << 15);
    mask.height = height;
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height));
    const Context cr(cairo_create(surface.get()));
    SetFont(cr.get(), height);
    cairo_font_extents_t font{};
    cairo_font_extents(cr.get(), &font);
    // The line's ascent and descent centred in its height.
    const double baseline = (height - (font.ascent + font.descent)) / 2.0 + font.ascent;
    cairo_set_source_rgba(cr.get(), 0.0, 0.0, 0.0, 1.0);
    // Cairo places text by its baseline, not its top: with height 72, ascent 56 and descent 14,
    // the baseline is at 1 + 56 = 57.
    cairo_move_to(cr.get(), 0.0, baseline);
    cairo_show_text(cr.get(), text.c_str());
    // Pending drawing must be flushed before the pixels are read directly.
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw HostError(std::string("cannot draw text: ") +
                        cairo_status_to_string(cairo_status(cr.get())));
    }
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Cairo may pad its rows, while the mask has none, so rows are copied one by one.
    const int stride = cairo_image_surface_get_stride(surface.get());
    mask.coverage.resize(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(mask.coverage.data() + static_cast<std::size_t>(y) * std::size_t(mask.width),
                    data + static_cast<std::ptrdiff_t>(y) * stride, std::size_t(mask.width));
    }
    return mask;
}

#else

TextMask RenderText(const std::string&, int) {
    // Nothing is returned after this call, so it must not come back.
    NotInThisBuild("text burnt into frames", "cairo");
}

#endif

}  // namespace host
