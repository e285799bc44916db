/*
 * Places one mark a second on the frame and sample grids, makes its tone, and draws or reads its
 * flash. Seconds become frames and frames become samples by exact integer ceilings, so rounding
 * does not build up over a long clip. Drawing and reading take their areas from the same split of
 * FlashArea, and the right half alone tells an accent from a plain flash.
 */
#include "marks/sync_marks.h"

#include <array>
#include <cmath>
#include <numbers>

namespace host::marks {
namespace {

// ceil(a / b) for a >= 0, b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

std::array<MarkRect, 2> FlashHalves(int width, int height) {
    const MarkRect area = FlashArea(width, height);
    // With an odd width the right half gets the extra pixel.
    const int middle = area.x0 + area.Width() / 2;
    return {MarkRect{area.x0, area.y0, middle, area.y1},
            MarkRect{middle, area.y0, area.x1, area.y1}};
}

}  // namespace

std::int64_t FrameOfSecond(std::int64_t seconds, Rate rate) {
    return CeilDiv(seconds * rate.num, rate.den);
}

std::int64_t FirstSampleOfFrame(std::int64_t frame, Rate rate, std::int32_t sampleRate) {
    // At 30000/1001 and 48000 Hz, frame 1 starts at 1601.6, so its first sample is 1602.
    return CeilDiv(frame * rate.den * sampleRate, rate.num);
}

SyncMark SyncMarkAt(std::int64_t second, Rate rate, std::int32_t sampleRate,
                    std::int64_t firstFrame) {
    const std::int64_t frame = firstFrame + FrameOfSecond(second, rate);
    const std::int64_t first = FirstSampleOfFrame(frame, rate, sampleRate);
    const bool accent = second % kAccentEvery == 0;
    // The length is the distance to the next frame's first sample, so it varies with the rounding:
    // at 30000/1001 and 48000 Hz, frame 1 has 1602 samples and frame 2 has 1601.
    return SyncMark{second, frame,
                    first,  FirstSampleOfFrame(frame + 1, rate, sampleRate) - first,
                    accent, accent ? kAccentBurstHz : kBurstHz};
}

std::vector<SyncMark> SyncMarks(std::int64_t frameCount, Rate rate, std::int32_t sampleRate,
                                std::int64_t firstFrame) {
    std::vector<SyncMark> marks;
    // frameCount is the programme's own length, without firstFrame: 50 frames at 25/1 give seconds
    // 0 and 1, as second 2 would fall on frame 50.
    for (std::int64_t s = 0; FrameOfSecond(s, rate) < frameCount; ++s) {
        marks.push_back(SyncMarkAt(s, rate, sampleRate, firstFrame));
    }
    return marks;
}

float MarkToneSample(double frequency, std::int64_t i, std::int32_t sampleRate) {
    // The phase wrapped in whole cycles first, exact in integers, so that
    // a long burst keeps its precision.
    const auto period = static_cast<double>(sampleRate);
    const double cycles = std::fmod(frequency * static_cast<double>(i), period) / period;
    return static_cast<float>(kMarkAmplitude * std::sin(2.0 * std::numbers::pi * cycles));
}

MarkBlock FlashBlock(int width, int height, bool accent) {
    const auto halves = FlashHalves(width, height);
    return MarkBlock{accent ? FlashArea(width, height) : halves[0], true};
}

void DrawFlash(const MarkPicture& picture, bool accent) {
    FillRect(picture, FlashBlock(picture.y.width, picture.y.height, accent).rect, true);
}

FlashRead ReadFlash(const LumaView& view) {
    const auto halves = FlashHalves(view.width, view.height);
    // For 8-bit video range this is 16 + 0.75 x 219 = 180.25.
    const double lit = view.black + kFlashLit * (view.white - view.black);
    const auto isLit = [&](const MarkRect& half) {
        // Without the first test, a view with equal levels would count a plain black half as lit.
        return view.white > view.black && MeanLuma(view, Middle(half)) >= lit;
    };
    // Both kinds of flash light the left half, so a lit right half alone is no flash.
    if (!isLit(halves[0])) {
        return FlashRead::kNone;
    }
    return isLit(halves[1]) ? FlashRead::kAccent : FlashRead::kFlash;
}

}  // namespace host::marks
