/*
 * Works out how a test card has been scaled, shifted or cropped into a frame, by looking for the
 * luma edges of a BarsLayout in the frame's pixels. FindActivePicture trims flat margins,
 * PlacementGuesses turns the remaining rectangle into candidate placements, and FitPlacement
 * refines a candidate against the crossings EdgeCrossing finds, ending in MeasurePlacement, which
 * scores it. Placed carries the card's patches, edges and ramp into frame pixels. The two axes are
 * fitted apart, each as frame = offset + scale x card, with positions counted on pixel boundaries:
 * 0 is the outer border of the first pixel.
 */
#include "verify/card_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace host::verify {
namespace {

// The spread of luma along a line, on the 10-bit scale.
template <typename At>
double Spread(int length, At at, double toTen) {
    // Reads the first value unasked, so length must be at least 1.
    int low = at(0);
    int high = low;
    for (int i = 1; i < length; ++i) {
        const int value = at(i);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return (high - low) * toTen;
}

// Crossings farther than this from where a placement puts them belong to
// something else (a box drawn over the card, a neighbouring edge).
constexpr double kStrayCrossingPx = 4.0;

// One edge: where the card puts it and where it was found, both along the
// axis across the edge.
struct Crossing {
    double card;   // in the card's pixels
    double frame;  // in the frame's
};

// The root mean square of crossings against frame = offset + scale x card.
double Residual(const std::vector<Crossing>& crossings, double scale, double offset) {
    double sum = 0.0;
    for (const Crossing& c : crossings) {
        const double error = c.frame - (offset + scale * c.card);
        sum += error * error;
    }
    // No crossings give 0, so an axis without any adds nothing to the sum in MeasurePlacement.
    return crossings.empty() ? 0.0 : std::sqrt(sum / double(crossings.size()));
}

// The best offset for a fixed scale is the mean of what each crossing leaves over. It divides by
// the count, so crossings must not be empty; FitAxis returns before that can happen.
double MeanOffset(const std::vector<Crossing>& crossings, double scale) {
    double sum = 0.0;
    for (const Crossing& c : crossings) {
        sum += c.frame - scale * c.card;
    }
    return sum / double(crossings.size());
}

// frame = offset + scale x card by least squares where the card's positions
// are three or more; else the offset alone, under the guessed scale or
// under none (a crop), whichever leaves less.
void FitAxis(const std::vector<Crossing>& crossings, double& scale, double& offset) {
    // Distinct card positions, since many edges share one boundary and repeat the same evidence.
    // Exact comparison works because the positions are whole numbers held as doubles.
    std::vector<double> positions;
    for (const Crossing& c : crossings) {
        if (std::find(positions.begin(), positions.end(), c.card) == positions.end()) {
            positions.push_back(c.card);
        }
    }
    // With nothing found on this axis the caller's scale and offset stay as they were.
    if (positions.empty()) {
        return;
    }
    if (positions.size() < 3) {
        // Two positions would fit any line exactly, so a free scale would prove nothing. Card 100
        // and 300 found at 90 and 290 under a guess of 0.99 leave 1 px with offset -8, but nothing
        // at scale 1 with offset -10, so the crop wins.
        const double stretched = MeanOffset(crossings, scale);
        const double cropped = MeanOffset(crossings, 1.0);
        if (Residual(crossings, 1.0, cropped) < Residual(crossings, scale, stretched)) {
            scale = 1.0;
            offset = cropped;
        } else {
            offset = stretched;
        }
        return;
    }
    const auto n = double(crossings.size());
    double meanCard = 0.0;
    double meanFrame = 0.0;
    for (const Crossing& c : crossings) {
        meanCard += c.card / n;
        meanFrame += c.frame / n;
    }
    double cc = 0.0;
    double cf = 0.0;
    for (const Crossing& c : crossings) {
        cc += (c.card - meanCard) * (c.card - meanCard);
        cf += (c.card - meanCard) * (c.frame - meanFrame);
    }
    // The scale must stay positive: a zero or mirrored one would break the division by it in
    // Placed. Where the test fails, the guessed scale is kept and only the offset is fitted.
    if (cc > 1.0 && cf > 0.0) {
        scale = cf / cc;
    }
    offset = meanFrame - scale * meanCard;
}

// Crossings by axis: x holds the column boundaries, y the row boundaries. The edge count also
// includes edges that were looked for and not found.
struct Measured {
    std::vector<Crossing> x;
    std::vector<Crossing> y;
    int edges = 0;
};

// Looks for each edge at the whole pixel nearest to its predicted place, then records the crossing
// to a fraction of a pixel. It changes nothing in the placement.
Measured MeasureCrossings(const LumaSource& luma, const BarsLayout& source,
                          const CardPlacement& at) {
    Measured m;
    for (const BarsEdge& edge : source.edges) {
        const double scale = edge.vertical ? at.scaleX : at.scaleY;
        const double offset = edge.vertical ? at.offsetX : at.offsetY;
        const double alongScale = edge.vertical ? at.scaleY : at.scaleX;
        const double alongOffset = edge.vertical ? at.offsetY : at.offsetX;
        const int length = edge.vertical ? luma.Width() : luma.Height();
        const int across = edge.vertical ? luma.Height() : luma.Width();
        const double predicted = offset + scale * edge.position;
        const auto position = static_cast<int>(std::lround(predicted));
        // Maps the middle of the card's row or column and takes the pixel holding it: 101 at scale
        // 0.5 gives 50.75, so pixel 50.
        const auto along =
            static_cast<int>(std::floor(alongOffset + alongScale * (edge.along + 0.5)));
        // Edges cropped out of the frame are not counted as missing. The margin of 2 also
        // guarantees EdgeCrossing the four samples it needs, as its reach is at least 2 each way.
        if (position < 2 || position > length - 2 || along < 0 || along >= across) {
            continue;
        }
        // Counted before the search, so an edge that is hidden or strays lowers the share Holds
        // tests.
        m.edges += 1;
        const int room = std::max(2, static_cast<int>(edge.room * scale));
        const auto offsetFound = EdgeCrossing(luma, BarsEdge{edge.vertical, position, along, room});
        // The offset found is relative to the rounded position, but the stray test is against the
        // unrounded prediction.
        if (!offsetFound || std::abs(position + *offsetFound - predicted) > kStrayCrossingPx) {
            continue;
        }
        (edge.vertical ? m.x : m.y)
            .push_back(Crossing{double(edge.position), position + *offsetFound});
    }
    return m;
}

}  // namespace

// Needs six tenths of the edges, rounded up, and at least four: 11 edges need 7, 5 need 4. With
// fewer than four edges in the frame it cannot hold.
bool CardPlacement::Holds() const {
    return edges > 0 && found >= std::max(4, (6 * edges + 9) / 10);
}

// The shift changes linearly across the picture, so it is largest at one of the borders and
// checking both ends covers everything between. Scale 1.0005 with no offset moves the right border
// of 1920 columns by 0.96 px, which is too much.
bool CardPlacement::InPlace(int width, int height) const {
    const double most = std::max({std::abs(offsetX), std::abs(offsetX + (scaleX - 1.0) * width),
                                  std::abs(offsetY), std::abs(offsetY + (scaleY - 1.0) * height)});
    return sourceWidth == width && sourceHeight == height && most < 0.5;
}

PixelRect FindActivePicture(const LumaSource& luma) {
    const int w = luma.Width();
    const int h = luma.Height();
    // Brings code differences to the 10-bit scale: times 4 for 8-bit luma, a quarter for 12-bit.
    const double toTen = std::ldexp(1.0, 10 - luma.Bits());
    const auto rowFlat = [&](int y) {
        return Spread(
                   w, [&](int x) { return luma.Luma(x, y); }, toTen) <= kBlankingSpread;
    };
    // Columns are judged only over the rows left after trimming, which are at least one, as Spread
    // requires.
    const auto columnFlat = [&](int x, int y0, int y1) {
        return Spread(
                   y1 - y0, [&](int y) { return luma.Luma(x, y0 + y); }, toTen) <= kBlankingSpread;
    };
    PixelRect r{0, 0, w, h};
    while (r.y0 < h && rowFlat(r.y0)) {
        ++r.y0;
    }
    // A frame that is flat throughout has no margins to tell from picture, so it counts as active
    // as a whole instead of giving an empty rectangle.
    if (r.y0 == h) {
        return PixelRect{0, 0, w, h};
    }
    while (r.y1 > r.y0 + 1 && rowFlat(r.y1 - 1)) {
        --r.y1;
    }
    while (r.x0 < w - 1 && columnFlat(r.x0, r.y0, r.y1)) {
        ++r.x0;
    }
    while (r.x1 > r.x0 + 1 && columnFlat(r.x1 - 1, r.y0, r.y1)) {
        --r.x1;
    }
    return r;
}

// One side with a wide enough margin suffices; narrower ones are ignored. FitPlacement uses the
// same limits to decide which borders count as edges.
bool Blanked(const PixelRect& active, int width, int height) {
    return active.x0 >= kBlankingLines || active.y0 >= kBlankingLines ||
           active.x1 <= width - kBlankingLines || active.y1 <= height - kBlankingLines;
}

// Returns how far the luma step lies from the boundary before edge.position, in pixels, positive
// towards higher coordinates; none when there is no clear step. It averages three lines into a
// profile, takes a level at each end and interpolates where the profile passes halfway.
std::optional<double> EdgeCrossing(const LumaSource& luma, const BarsEdge& edge) {
    const int length = edge.vertical ? luma.Width() : luma.Height();
    const int across = edge.vertical ? luma.Height() : luma.Width();
    // Far enough to see both patches' levels, never into the patches beyond.
    const int reach = std::max(2, std::min(std::max(6, length / 40), edge.room / 2));
    // In a 1920-wide frame an edge with 60 px of room is read min(48, 30) = 30 pixels to each
    // side, less where the frame ends.
    const int from = std::max(0, edge.position - reach);
    const int to = std::min(length, edge.position + reach);
    if (to - from < 4) {
        return 0.0;
    }
    std::vector<double> profile;
    for (int i = from; i < to; ++i) {
        double sum = 0.0;
        int count = 0;
        for (int d = -1; d <= 1; ++d) {
            // At the frame's border the outermost line is read again instead of one outside.
            const int a = std::clamp(edge.along + d, 0, across - 1);
            sum += edge.vertical ? luma.Luma(i, a) : luma.Luma(a, i);
            ++count;
        }
        profile.push_back(sum / count);
    }
    const double before = (profile[0] + profile[1]) / 2.0;
    const double after = (profile[profile.size() - 1] + profile[profile.size() - 2]) / 2.0;
    const double step = after - before;
    // 20 codes on the 10-bit scale, so 5 for 8-bit luma: half the smallest step LayoutOf accepts
    // as an edge, which leaves room for softened contrast.
    const double least = 20.0 * std::ldexp(1.0, luma.Bits() - 10);
    if (std::abs(step) < least) {
        return std::nullopt;
    }
    const double mid = (before + after) / 2.0;
    std::optional<double> best;
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const double a = profile[i - 1] - mid;
        const double b = profile[i] - mid;
        // A sample exactly at the middle counts as above it, so a profile passing through it gives
        // one crossing, not two.
        if ((a < 0.0) != (b < 0.0) && a != b) {
            // Sample i-1 sits at pixel from + i - 1; the boundary between
            // pixels position - 1 and position is at position - 0.5.
            const double at = double(from + int(i) - 1) + a / (a - b);
            // Samples 100, 100, 200, 200 around position p start at p - 2 and cross 150 at p - 1 +
            // 0.5, which is an offset of 0.
            const double offset = at - (edge.position - 0.5);
            // Noise or ringing can cross the middle more than once; the crossing nearest to the
            // expected place is kept.
            if (!best || std::abs(offset) < std::abs(*best)) {
                best = offset;
            }
        }
    }
    return best;
}

CardPlacement FitPlacement(const LumaSource& luma, const BarsLayout& source,
                           const CardPlacement& guess, const PixelRect& active) {
    CardPlacement placement = guess;
    placement.sourceWidth = source.width;
    placement.sourceHeight = source.height;
    // Found near the guess, refitted, and found again where the fit puts
    // them: a guess a few pixels out is drawn in.
    for (int pass = 0; pass < 2; ++pass) {
        Measured m = MeasureCrossings(luma, source, placement);
        // Where the picture is blanked, the card's own borders are its
        // edges too.
        if (active.x0 >= kBlankingLines) {
            // A crossing is stored as a boundary coordinate, so the first active column can stand
            // directly for the card's position 0.
            m.x.push_back(Crossing{0.0, double(active.x0)});
        }
        if (active.x1 <= luma.Width() - kBlankingLines) {
            m.x.push_back(Crossing{double(source.width), double(active.x1)});
        }
        if (active.y0 >= kBlankingLines) {
            m.y.push_back(Crossing{0.0, double(active.y0)});
        }
        if (active.y1 <= luma.Height() - kBlankingLines) {
            m.y.push_back(Crossing{double(source.height), double(active.y1)});
        }
        FitAxis(m.x, placement.scaleX, placement.offsetX);
        FitAxis(m.y, placement.scaleY, placement.offsetY);
    }
    // Measured afresh, so the score reflects the final fit and leaves out the borders added above,
    // which are no evidence of the card itself.
    return MeasurePlacement(luma, source, placement);
}

CardPlacement MeasurePlacement(const LumaSource& luma, const BarsLayout& source,
                               const CardPlacement& at) {
    CardPlacement placement = at;
    placement.sourceWidth = source.width;
    placement.sourceHeight = source.height;
    const Measured m = MeasureCrossings(luma, source, placement);
    const double x = Residual(m.x, placement.scaleX, placement.offsetX);
    const double y = Residual(m.y, placement.scaleY, placement.offsetY);
    // Squared residuals times their counts give back the sums of squares, so each crossing weighs
    // the same whichever axis it is on.
    const double sum = x * x * double(m.x.size()) + y * y * double(m.y.size());
    placement.found = int(m.x.size() + m.y.size());
    placement.edges = m.edges;
    placement.rmsPx = placement.found > 0 ? std::sqrt(sum / placement.found) : 0.0;
    return placement;
}

// Pairs every guess for one axis with every guess for the other: one to four per axis, so at most
// 16.
std::vector<CardPlacement> PlacementGuesses(const BarsLayout& source, const PixelRect& active) {
    // Per axis: the card stretched over the active picture, and where the
    // card is a little larger, cut at its start, its end or evenly.
    const auto axis = [](int card, int start, int length) {
        std::vector<std::pair<double, double>> guesses{{double(length) / card, double(start)}};
        // A 1920 card against 1900 columns starting at 0, if kMostCrop allows it, adds scale 1
        // with offsets 0, -10 and -20.
        if (card > length && card <= length * (1.0 + kMostCrop)) {
            for (double cut : {0.0, (card - length) / 2.0, double(card - length)}) {
                guesses.emplace_back(1.0, start - cut);
            }
        }
        return guesses;
    };
    std::vector<CardPlacement> guesses;
    for (const auto& [sx, ox] : axis(source.width, active.x0, active.Width())) {
        for (const auto& [sy, oy] : axis(source.height, active.y0, active.Height())) {
            CardPlacement p;
            p.sourceWidth = source.width;
            p.sourceHeight = source.height;
            p.scaleX = sx;
            p.scaleY = sy;
            p.offsetX = ox;
            p.offsetY = oy;
            guesses.push_back(p);
        }
    }
    return guesses;
}

BarsLayout Placed(const BarsLayout& source, const CardPlacement& p, const PixelRect& active) {
    const auto mapX = [&](double x) {
        return std::clamp(static_cast<int>(std::lround(p.offsetX + p.scaleX * x)), active.x0,
                          active.x1);
    };
    const auto mapY = [&](double y) {
        return std::clamp(static_cast<int>(std::lround(p.offsetY + p.scaleY * y)), active.y0,
                          active.y1);
    };
    // Width and height stay the card's own, while the rectangles and edges added below are in
    // frame pixels.
    BarsLayout placed{source.card, source.width, source.height, {}, std::nullopt, {}, {}};
    for (const BarsPatch& patch : source.patches) {
        const PixelRect r{mapX(patch.rect.x0), mapY(patch.rect.y0), mapX(patch.rect.x1),
                          mapY(patch.rect.y1)};
        // Mostly inside: four fifths of the patch as placed.
        const double whole = p.scaleX * patch.rect.Width() * p.scaleY * patch.rect.Height();
        // The share is taken against the unclamped size: a 100 x 50 patch that loses 30 columns
        // keeps 0.7 of its area and is dropped.
        if (r.Width() > 0 && r.Height() > 0 && r.Width() * double(r.Height()) >= 0.8 * whole) {
            placed.patches.push_back(BarsPatch{r, patch.code});
        }
    }
    for (const BarsEdge& edge : source.edges) {
        const double scale = edge.vertical ? p.scaleX : p.scaleY;
        const int position = edge.vertical ? mapX(edge.position) : mapY(edge.position);
        const int along = edge.vertical ? mapY(edge.along + 0.5) : mapX(edge.along + 0.5);
        const PixelRect& a = active;
        // An edge beyond the active picture has been clamped onto its border, and the strict
        // comparisons drop it there.
        if ((edge.vertical ? position > a.x0 && position < a.x1 && along < a.y1
                           : position > a.y0 && position < a.y1 && along < a.x1)) {
            placed.edges.push_back(BarsEdge{edge.vertical, position, along,
                                            std::max(2, static_cast<int>(edge.room * scale))});
        }
    }
    if (source.ramp && !source.rampCode.empty()) {
        const PixelRect r{mapX(source.ramp->x0), mapY(source.ramp->y0), mapX(source.ramp->x1),
                          mapY(source.ramp->y1)};
        if (r.Width() > 0 && r.Height() > 0) {
            placed.ramp = r;
            for (int x = r.x0; x < r.x1; ++x) {
                // Maps each pixel's centre back to the card: at scale 2 and offset 0, column 205
                // gives 102.75, which is entry 2 of a ramp starting at 100. The clamp below covers
                // ends moved by rounding.
                const double card = (x + 0.5 - p.offsetX) / p.scaleX;
                const auto column = std::clamp(static_cast<int>(std::floor(card)) - source.ramp->x0,
                                               0, int(source.rampCode.size()) - 1);
                placed.rampCode.push_back(source.rampCode[std::size_t(column)]);
            }
        }
    }
    return placed;
}

}  // namespace host::verify
