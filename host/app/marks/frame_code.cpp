/*
 * Writes a frame number as a row of black and white blocks and reads it back from a picture's
 * luma. Drawing and reading both take block positions from FrameCodeCell and the check from
 * FrameCheck, so a change to either changes both sides together. The reader sets its levels from
 * the two reference blocks, then decodes the rest and accepts the number only if the check agrees.
 */
#include "marks/frame_code.h"

#include <cmath>

namespace host::marks {

// Bytes go in from the highest to the lowest, and bits above 24 are ignored. Frame 0 gives 0 and
// frame 1 gives 0x07.
std::uint8_t FrameCheck(std::uint32_t frame) {
    std::uint8_t crc = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        crc = static_cast<std::uint8_t>(crc ^ ((frame >> shift) & 0xffu));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint8_t>((crc & 0x80u) != 0 ? (crc << 1) ^ 0x07u : crc << 1);
        }
    }
    return crc;
}

std::array<bool, kFrameCodeCells> FrameCodeCells(std::uint32_t frame) {
    std::array<bool, kFrameCodeCells> cells{};
    cells[0] = true;
    cells[1] = false;
    for (int b = 0; b < kFrameNumberBits; ++b) {
        // For frame 1 only cell 25 of the number is white; its check 0x07 then whitens cells 31 to
        // 33.
        cells[static_cast<std::size_t>(2 + b)] = ((frame >> (kFrameNumberBits - 1 - b)) & 1u) != 0;
    }
    const std::uint8_t check = FrameCheck(frame);
    for (int b = 0; b < kFrameCheckBits; ++b) {
        cells[static_cast<std::size_t>(2 + kFrameNumberBits + b)] =
            ((check >> (kFrameCheckBits - 1 - b)) & 1u) != 0;
    }
    return cells;
}

MarkRect FrameCodeCell(int width, int height, int cell) {
    const MarkRect band = FrameCodeBand(width, height);
    // Neighbouring blocks compute their shared edge the same way, so they leave no gap or overlap
    // when the width does not divide evenly: a band 100 wide has edges at 0, 2, 5, 8 and so on.
    const auto edge = [&](int i) {
        return band.x0 + static_cast<int>(std::int64_t{band.Width()} * i / kFrameCodeCells);
    };
    return MarkRect{edge(cell), band.y0, edge(cell + 1), band.y1};
}

std::array<MarkBlock, kFrameCodeCells> FrameCodeBlocks(int width, int height, std::uint32_t frame) {
    const auto cells = FrameCodeCells(frame);
    std::array<MarkBlock, kFrameCodeCells> blocks{};
    for (int c = 0; c < kFrameCodeCells; ++c) {
        blocks[static_cast<std::size_t>(c)] =
            MarkBlock{FrameCodeCell(width, height, c), cells[static_cast<std::size_t>(c)]};
    }
    return blocks;
}

void DrawFrameCode(const MarkPicture& picture, std::uint32_t frame) {
    for (const MarkBlock& block : FrameCodeBlocks(picture.y.width, picture.y.height, frame)) {
        FillRect(picture, block.rect, block.white);
    }
}

FrameCodeRead ReadFrameCode(const LumaView& view) {
    const auto level = [&](int cell) {
        return MeanLuma(view, Middle(FrameCodeCell(view.width, view.height, cell)));
    };
    const double white = level(0);
    const double black = level(1);
    const double contrast = white - black;
    // Written so that NaN samples (floats) read as no code.
    if (!(contrast >= kLeastContrast * (view.white - view.black)) || !std::isfinite(contrast) ||
        !(view.white > view.black)) {
        return {};
    }
    const double middle = (white + black) / 2.0;
    std::uint32_t number = 0;
    std::uint32_t check = 0;
    for (int c = 2; c < kFrameCodeCells; ++c) {
        const double value = level(c);
        // With references at 1.0 and 0.0, a block strictly between 0.25 and 0.75 is damaged. The
        // negated test also catches NaN.
        if (!(std::abs(value - middle) >= kBlockMargin * contrast)) {
            return {FrameCodeRead::Status::kDamaged, 0};
        }
        const std::uint32_t bit = value > middle ? 1u : 0u;
        if (c < 2 + kFrameNumberBits) {
            number = (number << 1) | bit;
        } else {
            check = (check << 1) | bit;
        }
    }
    if (check != FrameCheck(number)) {
        return {FrameCodeRead::Status::kDamaged, 0};
    }
    return {FrameCodeRead::Status::kRead, number};
}

}  // namespace host::marks
