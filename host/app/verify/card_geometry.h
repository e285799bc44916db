// Where the card sits in a picture: the active picture's rectangle, and the
// size the card was drawn at with the scale and shift that put its edges
// where they are, found from the edges' crossings to a fraction of a pixel.
#pragma once

#include <optional>
#include <vector>

#include "verify/bars_layout.h"

namespace host::verify {

// A picture's luma, as the analysis reads it.
class LumaSource {
  public:
    virtual ~LumaSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Bits() const = 0;
    // 0 <= x < Width(), 0 <= y < Height().
    virtual int Luma(int x, int y) const = 0;
};

// A line of blanking is flat: its luma spans at most this many codes (10-bit
// scale), a lossy codec's noise on black; no full row or column of either
// card is flat (each crosses bars tens of codes apart).
inline constexpr double kBlankingSpread = 24.0;
// Blanking is seen when the active picture stops this many lines or more
// short of an edge of the frame: a codec's ringing spills a line of the card
// into the blanking, never two.
inline constexpr int kBlankingLines = 2;
// The card fits a placement when its edges' crossings lie within this many
// pixels (root mean square) of where the placement puts them: a scaler and
// a lossy codec leave a crossing within a tenth or two of a pixel, while a
// card drawn at another size is off by a third of a pixel on average (its
// edges are whole pixels at its own size).
inline constexpr double kPlacementFit = 0.3;
// Other placements are looked for when the card at the frame's size fits no
// better than this: a lossless copy's edges cross within a few hundredths of
// a pixel, a lossy one's within a tenth or two, a scaled card's a third.
inline constexpr double kPlacementSearch = 0.1;
// A placement other than the card at the frame's size is taken only when it
// fits this many times better.
inline constexpr double kPlacementMargin = 0.5;
// Two placements fit about as well when their crossings' errors are within
// this many pixels of each other.
inline constexpr double kPlacementTie = 0.02;
// A crop takes at most a tenth of a line or column: 486 lines to 480, a
// little of the edges of an HD picture.
inline constexpr double kMostCrop = 0.1;

// The card at sourceWidth x sourceHeight, scaled and shifted: the card's
// point (x, y) lands on the frame's (offsetX + scaleX x, offsetY + scaleY y),
// in continuous coordinates (pixel i covers [i, i + 1)).
struct CardPlacement {
    int sourceWidth = 0;
    int sourceHeight = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double rmsPx = 0.0;  // the crossings against the placement, root mean square
    int found = 0;       // edges whose crossing was found where the placement puts it
    int edges = 0;       // edges the placement puts inside the frame
    // Enough of the card's edges are where the placement puts them.
    bool Holds() const;
    // The card at the frame's own size, moved by less than half a pixel
    // anywhere: where the module draws it.
    bool InPlace(int width, int height) const;
};

// The rectangle of the picture inside its flat borders: the whole frame
// when none is flat.
PixelRect FindActivePicture(const LumaSource& luma);

// The active picture stops short of the frame's edges: there is blanking.
bool Blanked(const PixelRect& active, int width, int height);

// The signed distance in pixels from edge's boundary to where luma crosses
// half its step along the edge, the crossing nearest the boundary; none when
// no step is there.
std::optional<double> EdgeCrossing(const LumaSource& luma, const BarsEdge& edge);

// The placement that best puts source's edges on the picture's, refined
// from guess (its source size, scales and offsets are where to look), the
// borders of the active picture taken for the card's where it is blanked.
CardPlacement FitPlacement(const LumaSource& luma, const BarsLayout& source,
                           const CardPlacement& guess, const PixelRect& active);

// The card's edges against the picture's under placement at, as it is.
CardPlacement MeasurePlacement(const LumaSource& luma, const BarsLayout& source,
                               const CardPlacement& at);

// Where to look for the card at source's size: stretched over the active
// picture, and cropped to it where the card is up to kMostCrop larger.
std::vector<CardPlacement> PlacementGuesses(const BarsLayout& source, const PixelRect& active);

// The card's patches, edges and ramp moved as placement puts them, kept to
// the patches at least mostly inside active.
BarsLayout Placed(const BarsLayout& source, const CardPlacement& placement,
                  const PixelRect& active);

}  // namespace host::verify
