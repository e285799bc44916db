/*
 * Turns places given in thousandths of a picture's size into pixel rects, fills rects in a Y'CbCr
 * picture and averages the luma inside them. A mark is drawn and read through the same area
 * functions, which is why both sides agree on where it sits. Filling and averaging clip the rect
 * to the plane before touching memory, so a rect may reach outside the picture.
 */
#include "marks/mark_picture.h"

#include <algorithm>

namespace host::marks {
namespace {

// size x perMille / 1000, to the nearest pixel.
int Share(int size, int perMille) {
    // Adding 500 before the division rounds to nearest: 20 per mille of 1080 is (21600 + 500) /
    // 1000 = 22. The product is taken in 64 bits so that a large size cannot overflow int.
    return static_cast<int>((std::int64_t{size} * perMille + 500) / 1000);
}

MarkRect Shares(int width, int height, int x0, int y0, int x1, int y1) {
    return MarkRect{Share(width, x0), Share(height, y0), Share(width, x1), Share(height, y1)};
}

void FillPlane(const MarkPlane& plane, int x0, int y0, int x1, int y1, std::uint16_t value) {
    // After clamping, an empty or inverted rect leaves the loop or the fill with nothing to write.
    x0 = std::clamp(x0, 0, plane.width);
    x1 = std::clamp(x1, 0, plane.width);
    y0 = std::clamp(y0, 0, plane.height);
    y1 = std::clamp(y1, 0, plane.height);
    for (int y = y0; y < y1; ++y) {
        std::uint16_t* row = plane.data + std::ptrdiff_t{y} * plane.stride;
        std::fill(row + x0, row + x1, value);
    }
}

// Does no bounds check of its own: r must already be clipped to the view, and Sample must match
// view.samples.
template <typename Sample>
double SumRows(const LumaView& view, const MarkRect& r) {
    const auto* samples = static_cast<const Sample*>(view.data);
    double sum = 0.0;
    for (int y = r.y0; y < r.y1; ++y) {
        const Sample* row = samples + std::ptrdiff_t{y} * view.stride;
        for (int x = r.x0; x < r.x1; ++x) {
            sum += static_cast<double>(row[x]);
        }
    }
    return sum;
}

}  // namespace

MarkRect FrameCodeBand(int width, int height) {
    return Shares(width, height, 30, 20, 770, 90);
}

MarkRect FlashArea(int width, int height) {
    return Shares(width, height, 810, 20, 970, 90);
}

MarkRect CaptionArea(int width, int height) {
    return Shares(width, height, 30, 955, 970, 995);
}

void FillRect(const MarkPicture& picture, const MarkRect& rect, bool white) {
    // The 8-bit codes move up to the picture's depth: at 10 bits, 235 << 2 is 940 and 16 << 2 is
    // 64. Fewer than 8 bits would make the shift negative.
    const int shift = picture.bits - 8;
    FillPlane(picture.y, rect.x0, rect.y0, rect.x1, rect.y1,
              static_cast<std::uint16_t>((white ? 235 : 16) << shift));
    const auto neutral = static_cast<std::uint16_t>(128 << shift);
    for (const MarkPlane* plane : {&picture.cb, &picture.cr}) {
        // The chroma samples whose pixels the rect touches.
        const auto scale = [](int at, int from, int to, bool up) {
            // Starts round down and ends round up. With luma 1920 wide and chroma 960, pixels 5 to
            // 9 become chroma samples 2 to 5, covering both half-touched edges.
            const std::int64_t scaled = std::int64_t{at} * to;
            return static_cast<int>(up ? (scaled + from - 1) / from : scaled / from);
        };
        FillPlane(*plane, scale(rect.x0, picture.y.width, plane->width, false),
                  scale(rect.y0, picture.y.height, plane->height, false),
                  scale(rect.x1, picture.y.width, plane->width, true),
                  scale(rect.y1, picture.y.height, plane->height, true), neutral);
    }
}

double MeanLuma(const LumaView& view, const MarkRect& rect) {
    const MarkRect r{std::clamp(rect.x0, 0, view.width), std::clamp(rect.y0, 0, view.height),
                     std::clamp(rect.x1, 0, view.width), std::clamp(rect.y1, 0, view.height)};
    if (r.Width() <= 0 || r.Height() <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    switch (view.samples) {
        case LumaView::Samples::kByte:
            sum = SumRows<std::uint8_t>(view, r);
            break;
        case LumaView::Samples::kWord:
            sum = SumRows<std::uint16_t>(view, r);
            break;
        case LumaView::Samples::kFloat:
            sum = SumRows<float>(view, r);
            break;
    }
    return sum / (double(r.Width()) * double(r.Height()));
}

MarkRect Middle(const MarkRect& rect) {
    // A width of 10 loses 2 pixels at each side and keeps 6; widths below 4 lose none.
    const int mx = std::min(rect.Width() / 4, (rect.Width() - 1) / 2);
    const int my = std::min(rect.Height() / 4, (rect.Height() - 1) / 2);
    return MarkRect{rect.x0 + std::max(0, mx), rect.y0 + std::max(0, my), rect.x1 - std::max(0, mx),
                    rect.y1 - std::max(0, my)};
}

}  // namespace host::marks
