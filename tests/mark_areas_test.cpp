// The marks' places on the module's two cards, at the sizes clips are made
// in: clear of every area a reader of the bars measures (each patch's inner
// area, the rows and columns its edges are found on, the ramp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "marks/mark_picture.h"
#include "module/module_session.h"
#include "verify/bars_layout.h"

namespace {

using host::marks::MarkRect;
using host::verify::PixelRect;

bool Overlap(const MarkRect& m, const PixelRect& p) {
    return m.x0 < p.x1 && p.x0 < m.x1 && m.y0 < p.y1 && p.y0 < m.y1;
}

// What a reader measures: a patch less a fifth of each side; the three
// rows (columns) an edge is followed on, within half the narrower patch's
// room across it; the ramp less a fifth of its height.
std::vector<PixelRect> Measured(const host::verify::BarsLayout& layout) {
    std::vector<PixelRect> areas;
    for (const auto& patch : layout.patches) {
        const PixelRect& r = patch.rect;
        const int mx = std::max(2, r.Width() / 5);
        const int my = std::max(2, r.Height() / 5);
        areas.push_back({r.x0 + mx, r.y0 + my, r.x1 - mx, r.y1 - my});
    }
    for (const auto& edge : layout.edges) {
        const int reach = std::max(2, edge.room / 2);
        if (edge.vertical) {
            areas.push_back(
                {edge.position - reach, edge.along - 1, edge.position + reach, edge.along + 2});
        } else {
            areas.push_back(
                {edge.along - 1, edge.position - reach, edge.along + 2, edge.position + reach});
        }
    }
    if (layout.ramp) {
        const PixelRect& r = *layout.ramp;
        const int my = std::max(1, r.Height() / 5);
        areas.push_back({r.x0, r.y0 + my, r.x1, r.y1 - my});
    }
    return areas;
}

TEST(MarkAreas, ClearOfWhatTheBarsReaderMeasures) {
    host::ModuleSession session(TESTORA_MODULE_PATH);
    session.Start();
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1920, 1080},
                                                                        {3840, 2160},
                                                                        {1280, 720},
                                                                        {720, 486},
                                                                        {720, 576},
                                                                        {640, 360},
                                                                        {320, 180},
                                                                        {160, 90}}) {
        for (const auto& layout : host::verify::FindBarsLayouts(session, width, height)) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                         (layout.card == host::verify::Card::kHd ? " HD card" : " SD card"));
            for (const MarkRect& mark :
                 {host::marks::FrameCodeBand(width, height), host::marks::FlashArea(width, height),
                  host::marks::CaptionArea(width, height)}) {
                for (const PixelRect& area : Measured(layout)) {
                    EXPECT_FALSE(Overlap(mark, area))
                        << "mark [" << mark.x0 << ", " << mark.x1 << ") x [" << mark.y0 << ", "
                        << mark.y1 << ") over [" << area.x0 << ", " << area.x1 << ") x [" << area.y0
                        << ", " << area.y1 << ")";
                }
            }
        }
    }
}

}  // namespace
