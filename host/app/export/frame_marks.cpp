/*
 * Text is rendered to coverage masks once, in the constructor, and Draw only reads those masks, so
 * drawing a frame never rasterises text and changes no member. Draw works in layers, each
 * overwriting the one beneath: leader picture, sync flash, frame code, then the caption with
 * timecode and text. Every mark reaches the pixels through Painter, which clips to the frame and
 * hides its row order and pixel format. The caller has to draw the card before Draw on frames
 * where ShowsCard is true, because Draw leaves the rest of those frames untouched.
 */
#include "export/frame_marks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "marks/frame_code.h"
#include "marks/mark_picture.h"
#include "marks/sync_marks.h"
#include "sdk/pixel_formats.h"

namespace host {
namespace {

// A character's position here is its index in mGlyphs, so the string and that array must keep the
// same length and order: ':' is mask 10 and ';' mask 11.
constexpr const char* kGlyphs = "0123456789:;";

// Writes video-range grey `level` (0 black to 1 white), neutral chroma and
// opaque alpha into one pixel of either format.
void PutLevel(unsigned char* pixel, bool isFloat, double level) {
    if (isFloat) {
        // Neutral chroma is 0 in float but 128 in bytes, and float luma holds the level itself,
        // without the 16 to 235 scaling.
        const float v[4] = {0.0f, 0.0f, static_cast<float>(level), 1.0f};
        std::memcpy(pixel, v, sizeof v);
    } else {
        pixel[0] = 128;
        pixel[1] = 128;
        // Black gives 16 and white 235; a half-covered 0.5 gives 125.5, which lround takes to 126.
        pixel[2] = static_cast<unsigned char>(std::lround(16.0 + 219.0 * level));
        pixel[3] = 255;
    }
}

// Keeps a reference to the frame, so it must not outlive it; Draw makes one per call.
struct Painter {
    const FrameBuffer& frame;
    bool isFloat;
    int bytes;

    explicit Painter(const FrameBuffer& f)
        : frame(f),
          isFloat(f.PixelFormat() == sdk::kPixelFormatVuyaFloat),
          bytes(isFloat ? sdk::kBytesPerPixelVuyaFloat : sdk::kBytesPerPixelVuya8) {}

    // Pixel (x, y), y counted from the top; the frame's rows are bottom first.
    unsigned char* At(int x, int y) const {
        // In a frame 1080 high, y = 0 is stored row 1079 and y = 1079 is row 0.
        return frame.PixelRow(frame.Height() - 1 - y) + std::ptrdiff_t{x} * bytes;
    }

    // The rectangle is half open: x1 and y1 are the first column and row left alone.
    void Fill(const marks::MarkRect& rect, double level) const {
        const int x0 = std::clamp(rect.x0, 0, frame.Width());
        const int x1 = std::clamp(rect.x1, 0, frame.Width());
        const int y0 = std::clamp(rect.y0, 0, frame.Height());
        const int y1 = std::clamp(rect.y1, 0, frame.Height());
        // The first pixel of a row is written before the inner loop tests anything, so an empty
        // width must leave here. An empty height needs no test, as the outer loop then runs no
        // rows.
        if (x0 >= x1) {
            return;
        }
        for (int y = y0; y < y1; ++y) {
            unsigned char* first = At(x0, y);
            PutLevel(first, isFloat, level);
            for (int x = x0 + 1; x < x1; ++x) {
                // Copying the row's first pixel saves converting the level again for each one.
                std::memcpy(first + std::ptrdiff_t{x - x0} * bytes, first, std::size_t(bytes));
            }
        }
    }

    // The mask at (x, y) within clip: white text on black.
    void Stamp(const TextMask& mask, int x, int y, const marks::MarkRect& clip) const {
        // The drawn area is where mask, clip and frame overlap; an empty mask draws nothing. With
        // x = -10, drawing starts at frame column 0 and reads mask column 10.
        const int x0 = std::max({x, clip.x0, 0});
        const int x1 = std::min({x + mask.width, clip.x1, frame.Width()});
        const int y0 = std::max({y, clip.y0, 0});
        const int y1 = std::min({y + mask.height, clip.y1, frame.Height()});
        for (int row = y0; row < y1; ++row) {
            for (int col = x0; col < x1; ++col) {
                PutLevel(At(col, row), isFloat, mask.At(col - x, row - y) / 255.0);
            }
        }
    }
};

}  // namespace

// The setup argument has been moved from by the time the body runs, so the body reads mSetup.
// Masks for marks not asked for stay empty.
FrameMarks::FrameMarks(FrameMarksSetup setup, int width, int height)
    : mSetup(std::move(setup)), mWidth(width), mHeight(height) {
    const marks::MarkRect caption = marks::CaptionArea(width, height);
    if (mSetup.timecode) {
        for (std::size_t g = 0; g < mGlyphs.size(); ++g) {
            // One mask per character lets Draw assemble any timecode from ready pieces.
            mGlyphs[g] = RenderText(std::string(1, kGlyphs[g]), caption.Height());
        }
    }
    if (!mSetup.text.empty()) {
        mText = RenderText(mSetup.text, caption.Height());
    }
    if (mSetup.leader) {
        // The slate's lines, each a fifteenth of the height, stacked.
        const int line = std::max(1, height / 15);
        std::vector<TextMask> lines;
        for (const std::string& text : mSetup.slate) {
            lines.push_back(RenderText(text, line));
        }
        // Counts every line, even an empty one: its mask has no rows to copy, but its place stays
        // as a blank line.
        mSlate.height = line * int(lines.size());
        for (const TextMask& l : lines) {
            mSlate.width = std::max(mSlate.width, l.width);
        }
        // Zero is background, so lines shorter than the widest are padded with black on the right.
        mSlate.coverage.assign(std::size_t(mSlate.width) * std::size_t(mSlate.height), 0);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (int y = 0; y < lines[i].height; ++y) {
                std::memcpy(
                    mSlate.coverage.data() + (std::size_t(i) * std::size_t(line) + std::size_t(y)) *
                                                 std::size_t(mSlate.width),
                    lines[i].coverage.data() + std::size_t(y) * std::size_t(lines[i].width),
                    std::size_t(lines[i].width));
            }
        }
        for (std::size_t n = 0; n < mNumbers.size(); ++n) {
            // Entry 0 is kCountdownFrom and each later entry one less; Draw inverts this to find a
            // number's mask.
            mNumbers[n] =
                RenderText(std::to_string(marks::kCountdownFrom - int(n)), std::max(1, height / 2));
        }
    }
}

bool FrameMarks::ShowsCard(std::int64_t index) const {
    if (!mSetup.leader) {
        return true;
    }
    const marks::LeaderPart part = mSetup.leader->PartOf(index);
    return part == marks::LeaderPart::kBars || part == marks::LeaderPart::kProgramme;
}

void FrameMarks::Draw(const FrameBuffer& frame, std::int64_t index) const {
    const Painter paint(frame);
    const marks::MarkRect whole{0, 0, mWidth, mHeight};
    // Draw asks the same question as its caller, so both agree on who paints the background. A
    // false answer also means that leader is set, which makes the dereference below valid.
    if (!ShowsCard(index)) {
        const marks::LeaderPlan& leader = *mSetup.leader;
        const marks::LeaderPart part = leader.PartOf(index);
        // A countdown frame that carries a mark is plain white, and its number is left out below.
        if (part == marks::LeaderPart::kCountdown && leader.MarkOn(index) != nullptr) {
            paint.Fill(whole, 1.0);
        } else {
            paint.Fill(whole, 0.0);
        }
        if (part == marks::LeaderPart::kSlate) {
            // A slate larger than the frame gets a negative origin, and Stamp crops it on both
            // sides.
            paint.Stamp(mSlate, (mWidth - mSlate.width) / 2, (mHeight - mSlate.height) / 2, whole);
        }
        // Zero stands for no number to draw.
        const int number = part == marks::LeaderPart::kCountdown && leader.MarkOn(index) == nullptr
                               ? leader.NumberOn(index)
                               : 0;
        if (number != 0) {
            const TextMask& mask = mNumbers[std::size_t(marks::kCountdownFrom - number)];
            paint.Stamp(mask, (mWidth - mask.width) / 2, (mHeight - mask.height) / 2, whole);
        }
    }
    // Flashes belong to the programme alone; this test also keeps p from being negative.
    if (mSetup.sync && index >= mSetup.ProgrammeFrame()) {
        // p counts from the programme's first frame. At 30000/1001, p = 29 falls in second 0 and p
        // = 30 in second 1 (30030 / 30000); the flash is drawn only if FrameOfSecond leads from
        // that second back to p.
        const std::int64_t p = index - mSetup.ProgrammeFrame();
        // The only second whose mark can fall on frame p.
        const std::int64_t second = p * mSetup.rate.den / mSetup.rate.num;
        if (p < mSetup.programmeFrames && marks::FrameOfSecond(second, mSetup.rate) == p) {
            const marks::MarkBlock flash =
                marks::FlashBlock(mWidth, mHeight, second % marks::kAccentEvery == 0);
            paint.Fill(flash.rect, 1.0);
        }
    }
    if (mSetup.code) {
        // The number coded is the export's own frame index, leader included. Black blocks are
        // painted as well as white ones, so the code doesn't depend on the picture or flash
        // beneath.
        for (const marks::MarkBlock& block :
             marks::FrameCodeBlocks(mWidth, mHeight, static_cast<std::uint32_t>(index))) {
            paint.Fill(block.rect, block.white ? 1.0 : 0.0);
        }
    }
    const marks::MarkRect caption = marks::CaptionArea(mWidth, mHeight);
    int x = caption.x0;
    if (mSetup.timecode) {
        const std::string label = TimecodeOfFrame(mSetup.firstLabelFrame + index, mSetup.rate.num,
                                                  mSetup.rate.den, mSetup.dropFrame)
                                      .Text();
        for (const char c : label) {
            // The label may hold only characters found in kGlyphs, since the pointer difference is
            // used as an index unchecked.
            const TextMask& glyph = mGlyphs[std::size_t(std::strchr(kGlyphs, c) - kGlyphs)];
            paint.Stamp(glyph, x, caption.y0, caption);
            x += glyph.width;
        }
        // Leaves a gap one digit wide before the text; without a timecode the text starts at the
        // caption's left edge.
        x += mGlyphs[0].width;
    }
    if (!mSetup.text.empty()) {
        paint.Stamp(mText, x, caption.y0, caption);
    }
}

}  // namespace host
