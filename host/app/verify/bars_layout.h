// The module's two test cards at a given frame size, as the patches a
// verifier measures: found from the module's own frame, not from a copy of
// its tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marks/mark_picture.h"
#include "verify/verify_vocabulary.h"

namespace host {
class ModuleSession;
}

namespace host::verify {

// Pixels [x0, x1) x [y0, y1), picture rows counted from the top: the
// rectangle the marks are placed by, so that both read one another's.
using PixelRect = marks::MarkRect;

// One flat patch of the card and its colour as 10-bit codes (Y, Cb, Cr), as
// the module's frame converts to the clip's codes.
struct BarsPatch {
    PixelRect rect;
    std::array<int, 3> code;
};

// An edge between two neighbouring patches, where the card's luma steps.
struct BarsEdge {
    bool vertical;  // a column boundary (x), else a row boundary (y)
    int position;   // the first column (row) after the edge
    int along;      // the row (column) it is measured on
    int room;       // the narrower of the two patches it parts, in pixels across the edge
};

struct BarsLayout {
    Card card;
    int width;
    int height;
    std::vector<BarsPatch> patches;
    std::optional<PixelRect> ramp;  // the luminance ramp, where the card has one
    std::vector<int> rampCode;      // its 10-bit luma per column
    std::vector<BarsEdge> edges;
};

// The module's card in its pixel format pixelFormat at width x height.
// HostError when the module refuses the frame.
BarsLayout FindBarsLayout(const ModuleSession& session, std::uint32_t pixelFormat, int width,
                          int height);

// Both cards, SD first.
std::vector<BarsLayout> FindBarsLayouts(const ModuleSession& session, int width, int height);

}  // namespace host::verify
