#include "output/peak_plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "host_error.h"
#include "output/surface_png.h"
#include "sdk/records.h"

namespace host {
namespace {

constexpr double kLaneHeight = 120.0;
constexpr double kLaneGap = 8.0;
constexpr double kLabelWidth = 56.0;
constexpr double kRightMargin = 40.0;  // the dB scale's labels
constexpr double kTopMargin = 12.0;
constexpr double kAxisHeight = 36.0;

// The lanes' scale: dB full scale, 0 dB at the edges and kFloorDb at the
// zero line, so a -18 dB tone fills most of its lane.
constexpr double kFloorDb = 48.0;
constexpr double kScaleMarksDb[] = {0.0, -36.0};

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground = {0.10, 0.11, 0.13};
constexpr Colour kLaneBackground = {0.15, 0.16, 0.19};
constexpr Colour kEnvelope = {0.38, 0.74, 0.95};
constexpr Colour kZeroLine = {0.45, 0.47, 0.52};
constexpr Colour kScaleLine = {0.22, 0.23, 0.27};
constexpr Colour kReference = {0.95, 0.70, 0.30};
constexpr Colour kText = {0.88, 0.89, 0.92};

void SetColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// A step of 1, 2 or 5 times a power of ten giving at most about maxTicks
// ticks over the span.
double TickStep(double span, int maxTicks) {
    const double rough = span / std::max(maxTicks, 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

// Where a sample value sits in its lane, as a fraction of the half lane
// from the zero line: by its level in dB, up for positive values, down for
// negative ones; 0 dB and beyond at the edge, kFloorDb and below (and NaN)
// at the zero line. It never decreases as the value grows.
double LaneFraction(float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    if (!(magnitude > 0.0)) {
        return 0.0;
    }
    const double db = 20.0 * std::log10(magnitude);
    const double fraction = std::clamp((db + kFloorDb) / kFloorDb, 0.0, 1.0);
    return value < 0.0f ? -fraction : fraction;
}

double LaneY(double top, double fraction) {
    return top + kLaneHeight * 0.5 * (1.0 - fraction);
}

// One pixel column of the envelope: the highest maximum and the lowest
// minimum of the positions it covers.
struct ColumnSpan {
    float high = -std::numeric_limits<float>::infinity();
    float low = std::numeric_limits<float>::infinity();
};

float OrZero(float value) {
    return std::isnan(value) ? 0.0f : value;
}

// The lane's positions folded into columns, each position into every column
// it overlaps: one pass, so the cost grows with positions plus columns.
std::vector<ColumnSpan> FoldIntoColumns(const PeakLane& lane, int columns) {
    std::vector<ColumnSpan> spans(static_cast<std::size_t>(std::max(columns, 0)));
    const std::size_t n = lane.maxima.size();
    if (n == 0 || columns <= 0) {
        return spans;
    }
    const double step = double(columns) / double(n);
    for (std::size_t j = 0; j < n; ++j) {
        const float high = OrZero(lane.maxima[j]);
        const float low = OrZero(lane.minima[j]);
        const int first = std::clamp(int(std::floor(double(j) * step)), 0, columns - 1);
        const int last = std::clamp(int(std::ceil(double(j + 1) * step)) - 1, first, columns - 1);
        for (int c = first; c <= last; ++c) {
            ColumnSpan& span = spans[static_cast<std::size_t>(c)];
            span.high = std::max({span.high, high, low});
            span.low = std::min({span.low, high, low});
        }
    }
    return spans;
}

void DrawScale(cairo_t* cr, double top, double left, double plotWidth) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_font_size(cr, 9.0);
    for (const double db : kScaleMarksDb) {
        const double fraction = (db + kFloorDb) / kFloorDb;
        for (const double sign : {1.0, -1.0}) {
            const double y = std::round(LaneY(top, sign * fraction)) + 0.5;
            SetColour(cr, kScaleLine);
            cairo_move_to(cr, left, y);
            cairo_line_to(cr, left + plotWidth, y);
            cairo_stroke(cr);
        }
        char label[16];
        std::snprintf(label, sizeof label, "%g", db);
        SetColour(cr, kText);
        cairo_move_to(cr, left + plotWidth + 4.0, LaneY(top, fraction) + (db == 0.0 ? 8.0 : 3.0));
        cairo_show_text(cr, label);
    }
    SetColour(cr, kZeroLine);
    cairo_move_to(cr, left, top + kLaneHeight * 0.5 + 0.5);
    cairo_line_to(cr, left + plotWidth, top + kLaneHeight * 0.5 + 0.5);
    cairo_stroke(cr);
}

// Dashed lines at the level identification tones play at, above and below.
void DrawReference(cairo_t* cr, double top, double left, double plotWidth) {
    const double fraction = LaneFraction(sdk::settings::kIdentificationLevel);
    const double dashes[] = {4.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    SetColour(cr, kReference);
    cairo_set_line_width(cr, 1.0);
    for (const double sign : {1.0, -1.0}) {
        const double y = std::round(LaneY(top, sign * fraction)) + 0.5;
        cairo_move_to(cr, left, y);
        cairo_line_to(cr, left + plotWidth, y);
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_set_font_size(cr, 9.0);
    cairo_move_to(cr, left + plotWidth + 4.0, LaneY(top, fraction) + 3.0);
    cairo_show_text(cr, "-18");
}

void DrawLane(cairo_t* cr, const PeakLane& lane, double top, double left, double plotWidth) {
    SetColour(cr, kLaneBackground);
    cairo_rectangle(cr, left, top, plotWidth, kLaneHeight);
    cairo_fill(cr);
    DrawScale(cr, top, left, plotWidth);

    // The envelope, one rectangle per pixel column, at least a pixel high so
    // silence shows as a line.
    const std::vector<ColumnSpan> spans = FoldIntoColumns(lane, int(plotWidth));
    for (std::size_t c = 0; c < spans.size(); ++c) {
        if (spans[c].high < spans[c].low) {
            continue;
        }
        double high = LaneY(top, LaneFraction(spans[c].high));
        double low = LaneY(top, LaneFraction(spans[c].low));
        if (low - high < 1.0) {
            const double middle = (high + low) * 0.5;
            high = middle - 0.5;
            low = middle + 0.5;
        }
        cairo_rectangle(cr, left + double(c), high, 1.0, low - high);
    }
    SetColour(cr, kEnvelope);
    cairo_fill(cr);
    DrawReference(cr, top, left, plotWidth);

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
    if (!(span > 0.0)) {
        return;
    }
    const double step = TickStep(span, std::max(2, int(plotWidth / 90.0)));
    cairo_set_font_size(cr, 11.0);
    const double first = std::ceil(overview.startSeconds / step) * step;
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
        cairo_debug_reset_static_data();
        FcFini();
    }
};

}  // namespace

void WritePeakPng(const PeakOverview& overview, std::int32_t width, OutputFile& out) {
    const FontCaches fontCaches;
    const std::size_t laneCount = overview.lanes.size();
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

    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        throw HostError(std::string("cannot draw the peaks: ") +
                        cairo_status_to_string(cairo_status(cr)));
    }
    WriteSurfacePng(surface.get(), out);
}

}  // namespace host
