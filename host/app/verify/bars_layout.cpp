#include "verify/bars_layout.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "module/frame_buffer.h"
#include "module/frame_planes.h"
#include "module/module_session.h"
#include "platform/memory.h"
#include "sdk/pixel_formats.h"

namespace host::verify {
namespace {

// The frame as 4:4:4 10-bit planes, top row first.
struct Picture444 {
    int width;
    int height;
    // Y, Cb and Cr, one after the other: at 1080p 12 MB, every code
    // written by the conversion, none before it.
    std::unique_ptr<std::uint16_t[]> codes;
    std::size_t Size() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    const std::uint16_t* Plane(int k) const { return codes.get() + std::size_t(k) * Size(); }
    std::array<int, 3> At(int x, int y) const {
        const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x);
        return {Plane(0)[i], Plane(1)[i], Plane(2)[i]};
    }
};

// The module's card in pixelFormat, drawn at the picture's size and
// converted into its planes; the planes are allocated on first use, so that
// both cards at a size share one block (12 MB at 1080p, every page of it
// faulted in and cleared by the kernel the first time it is written).
void RenderCard(const ModuleSession& session, std::uint32_t pixelFormat, Picture444& picture) {
    const FrameBuffer frame(picture.width, picture.height, pixelFormat);
    session.RequestFrame(frame);
    if (!picture.codes) {
        picture.codes = std::make_unique_for_overwrite<std::uint16_t[]>(3 * picture.Size());
        platform::AdviseLargePages(picture.codes.get(), 3 * picture.Size() * sizeof(std::uint16_t));
    }
    std::uint16_t* const codes = picture.codes.get();
    ConvertToPlanes(frame, PlanarPicture10{{codes, picture.width},
                                           {codes + picture.Size(), picture.width},
                                           {codes + 2 * picture.Size(), picture.width},
                                           ChromaSampling::k444});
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
BarsLayout LayoutOf(const Picture444& card, std::uint32_t pixelFormat) {
    const int width = card.width;
    const int height = card.height;
    BarsLayout layout{pixelFormat == sdk::kPixelFormatVuyaFloat ? Card::kHd : Card::kSd,
                      width,
                      height,
                      {},
                      std::nullopt,
                      {},
                      {}};

    // The card is drawn from full-width rows of rectangles: a band boundary
    // is a row that differs from the one above it anywhere.
    std::vector<int> bandStarts{0};
    const auto rowSize = static_cast<std::size_t>(width);
    for (int y = 1; y < height; ++y) {
        const auto row = static_cast<std::size_t>(y) * rowSize;
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t* plane = card.Plane(k);
            if (!std::equal(plane + row, plane + row + rowSize, plane + row - rowSize)) {
                bandStarts.push_back(y);
                break;
            }
        }
    }
    bandStarts.push_back(height);

    std::vector<std::vector<Cell>> bandCells;
    for (std::size_t b = 0; b + 1 < bandStarts.size(); ++b) {
        const int y0 = bandStarts[b];
        const int y1 = bandStarts[b + 1];
        const int row = (y0 + y1) / 2;
        std::vector<Cell> cells;
        for (int x = 0; x < width; ++x) {
            const auto code = card.At(x, row);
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
                    layout.rampCode.push_back(card.At(x, row)[0]);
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
                std::abs(card.At(x, y)[0] - card.At(x, y - 1)[0]) >= kEdgeStep &&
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
    Picture444 card{width, height, {}};
    RenderCard(session, pixelFormat, card);
    return LayoutOf(card, pixelFormat);
}

std::vector<BarsLayout> FindBarsLayouts(const ModuleSession& session, int width, int height) {
    Picture444 card{width, height, {}};
    std::vector<BarsLayout> layouts;
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        RenderCard(session, format, card);
        layouts.push_back(LayoutOf(card, format));
    }
    return layouts;
}

}  // namespace host::verify
