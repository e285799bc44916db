/*
 * Renders peak data into an in-memory cairo surface and hands the finished picture to
 * WriteSurfacePng. The layout is one column: top margin, a lane and gap per channel, then the time
 * axis, with a running y position telling each drawing helper where to start. The helpers share
 * one cairo context, which keeps colour, line width and font size between calls, so each sets what
 * it needs before drawing. Cairo's error status is sticky, so a single check after the last
 * drawing call covers them all.
 */
#include "peak_plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host_error.h"
#include "surface_png.h"

namespace host {
namespace {

constexpr double kLaneHeight = 120.0;
constexpr double kLaneGap = 8.0;
constexpr double kLabelWidth = 56.0;
constexpr double kRightMargin = 16.0;
constexpr double kTopMargin = 12.0;
constexpr double kAxisHeight = 36.0;

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground = {0.10, 0.11, 0.13};
constexpr Colour kLaneBackground = {0.15, 0.16, 0.19};
constexpr Colour kEnvelope = {0.38, 0.74, 0.95};
constexpr Colour kZeroLine = {0.45, 0.47, 0.52};
constexpr Colour kText = {0.88, 0.89, 0.92};

void SetColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// A step of 1, 2 or 5 times a power of ten giving at most about maxTicks
// ticks over the span.
double TickStep(double span, int maxTicks) {
    const double rough = span / std::max(maxTicks, 1);
    // For a span of 12 s and 10 ticks, rough is 1.2 and power 1; factor 1 is too small, so the
    // step is 2. The span must be positive for the logarithm, which DrawTimeAxis checks first.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    // Factor 10 normally matches; this covers rounding in log10 and pow.
    return 10.0 * power;
}

// Full scale (+1 and -1) at the lane's top and bottom; values beyond are
// held at the edge, NaN at the zero line.
double LaneY(double top, float value) {
    // NaN is caught first because clamp would pass it through to cairo as a coordinate.
    const double v = std::isnan(value) ? 0.0 : std::clamp(double(value), -1.0, 1.0);
    // Cairo's y grows downwards: with top 12, +1 lands at 12, 0 at 72 and -1 at 132.
    return top + kLaneHeight * 0.5 * (1.0 - v);
}

void DrawLane(cairo_t* cr, const PeakLane& lane, double top, double left, double plotWidth) {
    SetColour(cr, kLaneBackground);
    cairo_rectangle(cr, left, top, plotWidth, kLaneHeight);
    cairo_fill(cr);
    SetColour(cr, kZeroLine);
    cairo_set_line_width(cr, 1.0);
    // The extra half pixel centres the line on a pixel row; otherwise it would blur over two.
    cairo_move_to(cr, left, top + kLaneHeight * 0.5 + 0.5);
    cairo_line_to(cr, left + plotWidth, top + kLaneHeight * 0.5 + 0.5);
    cairo_stroke(cr);

    // The envelope: along the maxima to the right, back along the minima;
    // each position covers its own width.
    const std::size_t n = lane.maxima.size();
    if (n > 0) {
        const double step = plotWidth / double(n);
        cairo_move_to(cr, left, LaneY(top, lane.maxima[0]));
        for (std::size_t j = 0; j < n; ++j) {
            cairo_line_to(cr, left + step * double(j), LaneY(top, lane.maxima[j]));
            cairo_line_to(cr, left + step * double(j + 1), LaneY(top, lane.maxima[j]));
        }
        // The test before the decrement lets the unsigned index reach 0 without wrapping. The
        // minima must be as long as the maxima, whose size alone sets n.
        for (std::size_t j = n; j-- > 0;) {
            cairo_line_to(cr, left + step * double(j + 1), LaneY(top, lane.minima[j]));
            cairo_line_to(cr, left + step * double(j), LaneY(top, lane.minima[j]));
        }
        cairo_close_path(cr);
        SetColour(cr, kEnvelope);
        // The path is kept for the stroke, which leaves a visible line where maximum and minimum
        // coincide and the fill has no area.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    SetColour(cr, kText);
    cairo_set_font_size(cr, 14.0);
    cairo_move_to(cr, 10.0, top + kLaneHeight * 0.5 + 5.0);
    cairo_show_text(cr, lane.name.c_str());
}

void DrawTimeAxis(cairo_t* cr, const PeakOverview& overview, double top, double left,
                  double plotWidth, std::size_t positions) {
    const double span = double(positions) / overview.peakRate;
    SetColour(cr, kText);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, left, top + 0.5);
    cairo_line_to(cr, left + plotWidth, top + 0.5);
    cairo_stroke(cr);
    // Written as a negation so that a NaN span returns too.
    if (!(span > 0.0)) {
        return;
    }
    const double step = TickStep(span, std::max(2, int(plotWidth / 90.0)));
    cairo_set_font_size(cr, 11.0);
    // Ticks fall on multiples of the step: a start of 3.2 s with step 2 gives a first tick at 4 s.
    const double first = std::ceil(overview.startSeconds / step) * step;
    // The small slack keeps a last tick that accumulated rounding has pushed just past the end.
    for (double t = first; t <= overview.startSeconds + span + step * 1e-9; t += step) {
        const double x = left + (t - overview.startSeconds) / span * plotWidth;
        cairo_move_to(cr, std::round(x) + 0.5, top);
        cairo_line_to(cr, std::round(x) + 0.5, top + 6.0);
        cairo_stroke(cr);
        char label[32];
        std::snprintf(label, sizeof label, "%g s", std::abs(t) < step * 1e-9 ? 0.0 : t);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, label, &extents);
        cairo_move_to(cr, x - extents.width / 2.0, top + 20.0);
        cairo_show_text(cr, label);
    }
}

// Text drawing loads font caches that live until the process ends; they
// are dropped once the picture is drawn, so a leak checker sees none.
class FontCaches {
  public:
    FontCaches() = default;
    FontCaches(const FontCaches&) = delete;
    FontCaches& operator=(const FontCaches&) = delete;
    ~FontCaches() {
        // Cairo's caches hold fontconfig objects, so they go before FcFini.
        cairo_debug_reset_static_data();
        FcFini();
    }
};

}  // namespace

void WritePeakPng(const PeakOverview& overview, std::int32_t width, OutputFile& out) {
    // Declared first so that it is destroyed last, also on a throw: cairo's static data may be
    // reset only once the context and surface are gone.
    const FontCaches fontCaches;
    const std::size_t laneCount = overview.lanes.size();
    // Two lanes give 12 + 2 * 128 + 36 = 304 pixels.
    const auto height =
        static_cast<int>(kTopMargin + double(laneCount) * (kLaneHeight + kLaneGap) + kAxisHeight);
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                                     &cairo_destroy);
    cairo_t* cr = context.get();
    SetColour(cr, kBackground);
    cairo_paint(cr);

    const double plotWidth = double(width) - kLabelWidth - kRightMargin;
    double top = kTopMargin;
    for (const PeakLane& lane : overview.lanes) {
        DrawLane(cr, lane, top, kLabelWidth, plotWidth);
        top += kLaneHeight + kLaneGap;
    }
    const std::size_t positions = laneCount > 0 ? overview.lanes[0].maxima.size() : 0;
    DrawTimeAxis(cr, overview, top, kLabelWidth, plotWidth, positions);

    // Checked before writing, so a failed drawing puts nothing into out.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        throw HostError(std::string("cannot draw the peaks: ") +
                        cairo_status_to_string(cairo_status(cr)));
    }
    WriteSurfacePng(surface.get(), out);
}

}  // namespace host
