// Where the marks sit on a picture, and the pictures they are drawn into
// and read from. Every place is a share of the picture's size, so that a
// picture scaled to another size keeps its marks where a reader of that
// size looks for them.
//
// The places keep clear of everything a reader of the bars measures, on
// both of the module's cards at any size: the marks sit in the top tenth
// and the bottom twentieth of the picture, which belong to the cards' top
// and bottom rows of patches, whose measured inner areas leave out a fifth
// of their height (the SD card's top row is two thirds of the picture, the
// HD card's seven twelfths, both cards' bottom row a quarter).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::marks {

// Pixels [x0, x1) x [y0, y1), rows counted from the top.
struct MarkRect {
    int x0;
    int y0;
    int x1;
    int y1;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

// The band of the frame code: 2% to 9% of the height, 3% to 77% of the width.
MarkRect FrameCodeBand(int width, int height);
// The sync flash, beside the frame code: the same rows, 81% to 97% of the
// width; its left and right halves light on their own (see DrawFlash).
MarkRect FlashArea(int width, int height);
// A line of burnt-in text (timecode, an ident line): 95.5% to 99.5% of the
// height, 3% to 97% of the width.
MarkRect CaptionArea(int width, int height);

// A block of a mark: a rect of video-range black or white, neutral chroma.
struct MarkBlock {
    MarkRect rect;
    bool white;
};

// One plane of samples in 16-bit words; stride in samples.
struct MarkPlane {
    std::uint16_t* data;
    std::ptrdiff_t stride;
    int width;
    int height;
};

// A video-range Y'CbCr picture of bits (8 to 16) per sample, top row
// first; the chroma planes as wide and high as their sampling makes them.
struct MarkPicture {
    MarkPlane y;
    MarkPlane cb;
    MarkPlane cr;
    int bits;
};

// Fills rect (luma pixels) with video-range black or white and neutral
// chroma; chroma samples that touch the rect are set.
void FillRect(const MarkPicture& picture, const MarkRect& rect, bool white);

// A luma plane to read marks from: samples of any depth (8-bit codes,
// 16-bit words holding codes of any depth, floats), with the levels the
// picture's black and white have in those samples (16 and 235 for 8-bit
// video range, 64 and 940 for 10-bit).
struct LumaView {
    enum class Samples { kByte, kWord, kFloat };
    const void* data;
    Samples samples;
    int width;
    int height;
    std::ptrdiff_t stride;  // in samples
    double black;
    double white;
};

// The mean of the luma samples in rect (clipped to the picture; 0 when
// nothing of it is inside).
double MeanLuma(const LumaView& view, const MarkRect& rect);

// The middle of rect: a quarter of its size left out at each side, at
// least one pixel kept. What a reader measures of a block, clear of the
// blur a scaler or codec leaves at its edges.
MarkRect Middle(const MarkRect& rect);

}  // namespace host::marks
