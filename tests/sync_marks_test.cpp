// The sync schedule's frames and samples at whole and 1001 rates, the
// accents that tell the seconds apart, and the flash read back.
#include "marks/sync_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using host::marks::Rate;

TEST(SyncMarks, FramesAndSamplesOfEachSecond) {
    struct Case {
        Rate rate;
        std::int32_t sampleRate;
        std::int64_t second;
        std::int64_t frame;
        std::int64_t firstSample;
        std::int64_t samples;
    };
    for (const Case& c : {
             Case{{25, 1}, 48000, 0, 0, 0, 1920},
             Case{{25, 1}, 48000, 7, 175, 336000, 1920},
             Case{{24, 1}, 44100, 1, 24, 44100, 1838},          // 1837.5 a frame
             Case{{30000, 1001}, 48000, 1, 30, 48048, 1602},    // 29.97: frame 30 at 1.001 s
             Case{{30000, 1001}, 48000, 2, 60, 96096, 1602},    // 1601.6 a frame, cut up
             Case{{60000, 1001}, 48000, 10, 600, 480480, 801},  // 9.99 s is frame 599
             Case{{24000, 1001}, 48000, 3, 72, 144144, 2002},
         }) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " second " +
                     std::to_string(c.second));
        const host::marks::SyncMark mark = host::marks::SyncMarkAt(c.second, c.rate, c.sampleRate);
        EXPECT_EQ(mark.frame, c.frame);
        EXPECT_EQ(mark.firstSample, c.firstSample);
        EXPECT_EQ(mark.samples, c.samples);
        // The mark's frame starts at or after its second, and the frame before it before.
        EXPECT_GE(double(mark.frame) * c.rate.den / c.rate.num, double(c.second) - 1e-9);
        EXPECT_LT(double(mark.frame - 1) * c.rate.den / c.rate.num, double(c.second));
    }
}

TEST(SyncMarks, EveryFifthIsAnAccentAndTheProgrammeMayStartLater) {
    const auto marks = host::marks::SyncMarks(251, {25, 1}, 48000, 100);
    ASSERT_EQ(marks.size(), 11u);  // seconds 0 to 10 of frames 0 to 250
    for (const auto& mark : marks) {
        EXPECT_EQ(mark.frame, 100 + mark.second * 25);
        EXPECT_EQ(mark.accent, mark.second % 5 == 0);
        EXPECT_EQ(mark.frequency,
                  mark.accent ? host::marks::kAccentBurstHz : host::marks::kBurstHz);
    }
    EXPECT_EQ(host::marks::SyncMarks(250, {25, 1}, 48000).size(), 10u);
    EXPECT_TRUE(host::marks::SyncMarks(0, {25, 1}, 48000).empty());
}

TEST(SyncMarks, ToneStartsAtPhaseZeroAtItsLevel) {
    EXPECT_EQ(host::marks::MarkToneSample(3000.0, 0, 48000), 0.0f);
    // A quarter of a 3 kHz cycle at 48 kHz is 4 samples.
    EXPECT_FLOAT_EQ(host::marks::MarkToneSample(3000.0, 4, 48000),
                    float(host::marks::kMarkAmplitude));
    // A day into a burst it is as exact as at its start.
    EXPECT_NEAR(host::marks::MarkToneSample(1000.0, 48000LL * 86400 + 12, 48000),
                host::marks::MarkToneSample(1000.0, 12, 48000), 1e-7);
}

TEST(SyncMarks, FlashDrawnIsFlashRead) {
    for (const bool accent : {false, true}) {
        const int w = 160;
        const int h = 90;
        std::vector<std::uint16_t> y(w * h, 64);
        std::vector<std::uint16_t> c(w * h, 512);
        const host::marks::MarkPicture picture{
            {y.data(), w, w, h}, {c.data(), w, w, h}, {c.data(), w, w, h}, 10};
        const host::marks::LumaView view{
            y.data(), host::marks::LumaView::Samples::kWord, w, h, w, 64.0, 940.0};
        EXPECT_EQ(host::marks::ReadFlash(view), host::marks::FlashRead::kNone);
        host::marks::DrawFlash(picture, accent);
        EXPECT_EQ(host::marks::ReadFlash(view),
                  accent ? host::marks::FlashRead::kAccent : host::marks::FlashRead::kFlash);
    }
}

}  // namespace
