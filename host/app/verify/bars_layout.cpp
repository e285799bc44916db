#include "verify/bars_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "module/frame_buffer.h"
#include "module/frame_planes.h"
#include "module/module_session.h"
#include "sdk/pixel_formats.h"

namespace host::verify {
namespace {

// The module's card as its bands: it is drawn from full-width rows of
// rectangles, so its rows come in runs of rows with the same codes. A band
// keeps one row of its 10-bit 4:4:4 codes, not the 12 MB of planes a 1080p
// picture takes.
struct BandedCard {
    int width = 0;
    int height = 0;
    std::vector<int> starts;  // each band's first row (from the top), then height
    std::vector<std::vector<std::uint16_t>> rows;  // each band's Y, Cb and Cr, one after the other

    std::array<int, 3> At(std::size_t band, int x) const {
        const std::vector<std::uint16_t>& row = rows[band];
        const auto w = static_cast<std::size_t>(width);
        const auto i = static_cast<std::size_t>(x);
        return {row[i], row[w + i], row[2 * w + i]};
    }
};

// The module's card in pixelFormat, drawn at width x height. A row is
// converted as the whole frame would be, through a frame one row high,
// where its bytes are not the row above's (the same bytes are the same
// codes); one with the codes of the row above begins no band.
BandedCard RenderCard(const ModuleSession& session, std::uint32_t pixelFormat, int width,
                      int height) {
    const FrameBuffer frame(width, height, pixelFormat);
    session.RequestFrame(frame);
    const FrameBuffer line(width, 1, pixelFormat);
    const auto w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = w * static_cast<std::size_t>(FW_BytesPerPixel(pixelFormat));
    std::vector<std::uint16_t> codes(3 * w);
    BandedCard card{width, height, {}, {}};
    for (int y = 0; y < height; ++y) {
        // Picture row y is memory row height - 1 - y.
        const unsigned char* row = frame.Row(height - 1 - y);
        if (y > 0 && std::memcmp(row, frame.Row(height - y), rowBytes) == 0) {
            continue;
        }
        std::memcpy(line.PixelRow(0), row, rowBytes);
        ConvertToPlanes(line, PlanarPicture10{{codes.data(), width},
                                              {codes.data() + w, width},
                                              {codes.data() + 2 * w, width},
                                              ChromaSampling::k444});
        if (card.rows.empty() || codes != card.rows.back()) {
            card.starts.push_back(y);
            card.rows.push_back(codes);
        }
    }
    card.starts.push_back(height);
    return card;
}

// A run of columns of one colour within a band of rows.
struct Cell {
    int x0;
    int x1;
    std::array<int, 3> code;
};

// Ramp columns step by a code or two; a patch is at least this wide.
constexpr int kMinPatchWidth = 4;
// Neighbours whose luma differs by this much (10-bit codes) give an edge
// that scaling or cropping visibly moves.
constexpr int kEdgeStep = 40;
constexpr int kNeutralChroma = 512;

}  // namespace

namespace {

// The layout of card, the module's card in pixelFormat.
BarsLayout LayoutOf(const BandedCard& card, std::uint32_t pixelFormat) {
    const int width = card.width;
    const int height = card.height;
    BarsLayout layout{pixelFormat == sdk::kPixelFormatVuyaFloat ? Card::kHd : Card::kSd,
                      width,
                      height,
                      {},
                      std::nullopt,
                      {},
                      {}};
    const std::vector<int>& bandStarts = card.starts;

    std::vector<std::vector<Cell>> bandCells;
    for (std::size_t b = 0; b + 1 < bandStarts.size(); ++b) {
        const int y0 = bandStarts[b];
        const int y1 = bandStarts[b + 1];
        const int row = (y0 + y1) / 2;
        std::vector<Cell> cells;
        for (int x = 0; x < width; ++x) {
            const auto code = card.At(b, x);
            if (cells.empty() || cells.back().code != code) {
                cells.push_back(Cell{x, x + 1, code});
            } else {
                cells.back().x1 = x + 1;
            }
        }
        // A stretch of narrow neutral cells is the ramp.
        std::size_t i = 0;
        while (i < cells.size()) {
            std::size_t j = i;
            while (j < cells.size() && cells[j].x1 - cells[j].x0 < kMinPatchWidth &&
                   cells[j].code[1] == kNeutralChroma && cells[j].code[2] == kNeutralChroma) {
                ++j;
            }
            if (j - i >= 16 && !layout.ramp) {
                layout.ramp = PixelRect{cells[i].x0, y0, cells[j - 1].x1, y1};
                for (int x = cells[i].x0; x < cells[j - 1].x1; ++x) {
                    layout.rampCode.push_back(card.At(b, x)[0]);
                }
            }
            i = j == i ? i + 1 : j;
        }
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            if (cell.x1 - cell.x0 >= kMinPatchWidth) {
                layout.patches.push_back(BarsPatch{PixelRect{cell.x0, y0, cell.x1, y1}, cell.code});
            }
            if (c > 0 && std::abs(cell.code[0] - cells[c - 1].code[0]) >= kEdgeStep &&
                cell.x1 - cell.x0 >= kMinPatchWidth &&
                cells[c - 1].x1 - cells[c - 1].x0 >= kMinPatchWidth) {
                layout.edges.push_back(
                    BarsEdge{true, cell.x0, row,
                             std::min(cell.x1 - cell.x0, cells[c - 1].x1 - cells[c - 1].x0)});
            }
        }
        bandCells.push_back(std::move(cells));
    }
    // Row boundaries, measured down the middle of each wide patch below them.
    for (std::size_t b = 1; b < bandCells.size(); ++b) {
        for (const Cell& cell : bandCells[b]) {
            const int x = (cell.x0 + cell.x1) / 2;
            const int y = bandStarts[b];
            if (cell.x1 - cell.x0 >= kMinPatchWidth &&
                std::abs(card.At(b, x)[0] - card.At(b - 1, x)[0]) >= kEdgeStep &&
                (!layout.ramp || x < layout.ramp->x0 || x >= layout.ramp->x1)) {
                layout.edges.push_back(BarsEdge{false, y, x,
                                                std::min(bandStarts[b + 1] - bandStarts[b],
                                                         bandStarts[b] - bandStarts[b - 1])});
            }
        }
    }
    return layout;
}

}  // namespace

BarsLayout FindBarsLayout(const ModuleSession& session, std::uint32_t pixelFormat, int width,
                          int height) {
    return LayoutOf(RenderCard(session, pixelFormat, width, height), pixelFormat);
}

std::vector<BarsLayout> FindBarsLayouts(const ModuleSession& session, int width, int height) {
    // The float card first: the 8-bit one's frame, a quarter of its size,
    // then reuses its memory.
    BarsLayout hd = LayoutOf(RenderCard(session, sdk::kPixelFormatVuyaFloat, width, height),
                             sdk::kPixelFormatVuyaFloat);
    BarsLayout sd = LayoutOf(RenderCard(session, sdk::kPixelFormatVuya8, width, height),
                             sdk::kPixelFormatVuya8);
    std::vector<BarsLayout> layouts;
    layouts.push_back(std::move(sd));
    layouts.push_back(std::move(hd));
    return layouts;
}

}  // namespace host::verify
