// The frame code: each frame's number as a row of black and white blocks
// in FrameCodeBand, large enough to be read after scaling to a quarter of
// the size, 4:2:0 chroma and a lossy codec at a low bitrate.
//
// The band holds kFrameCodeCells blocks of equal width, left to right: a
// white and a black reference (the levels a reader compares the others
// against), the frame number's kFrameNumberBits bits and the CRC-8
// (polynomial 0x07, initial value 0) of its three bytes, both most
// significant bit first; a 1 is white.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "marks/mark_picture.h"

namespace host::marks {

inline constexpr int kFrameNumberBits = 24;
inline constexpr int kFrameCheckBits = 8;
inline constexpr int kFrameCodeCells = 2 + kFrameNumberBits + kFrameCheckBits;
// Frame numbers are counted modulo this.
inline constexpr std::uint32_t kFrameNumberSpan = 1u << kFrameNumberBits;

// The CRC-8 the code carries for a frame number (its low 24 bits).
std::uint8_t FrameCheck(std::uint32_t frame);

// The blocks of frame's code, true for white.
std::array<bool, kFrameCodeCells> FrameCodeCells(std::uint32_t frame);

// Block cell (0 to kFrameCodeCells - 1) of the band of a picture of this size.
MarkRect FrameCodeCell(int width, int height, int cell);

// The blocks of frame's code (its number modulo kFrameNumberSpan) on a
// picture of this size, for a picture of another layout to draw.
std::array<MarkBlock, kFrameCodeCells> FrameCodeBlocks(int width, int height, std::uint32_t frame);

// Draws frame's code (its number modulo kFrameNumberSpan) into its band.
void DrawFrameCode(const MarkPicture& picture, std::uint32_t frame);

struct FrameCodeRead {
    enum class Status {
        kAbsent,   // no code: the references do not differ as black and white do
        kDamaged,  // a code, but a block neither black nor white, or the check fails
        kRead,
    };
    Status status = Status::kAbsent;
    std::uint32_t frame = 0;  // when read
};

// Reading a block: the references must differ by at least this share of
// the view's black-to-white step; each other block's mean must lie at
// least kBlockMargin of the references' difference away from their
// midpoint (in the outer quarters), else the read is damaged. A lossy
// codec at a low bitrate leaves a block's middle within a tenth of its
// level; a block half covered by another picture lands near the midpoint.
inline constexpr double kLeastContrast = 0.5;
inline constexpr double kBlockMargin = 0.25;

// The code of a picture, read from the middle of each block of the band
// at the view's size.
FrameCodeRead ReadFrameCode(const LumaView& view);

}  // namespace host::marks
