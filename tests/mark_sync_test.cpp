// The offset from the sync marks: picture marks and sound marks as a chain
// leaves them, each row with the offset, drift and windows it must give.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "verify/mark_sync.h"

namespace {

using host::verify::FoundMark;
using host::verify::kSyncWindows;
using host::verify::MarkSyncResult;
using host::verify::MeasureMarkSync;

constexpr int kRate = 48000;
constexpr int kAccentEvery = 5;

// A mark each second from 0 for seconds, the sound's offsetMs late and
// running at speed (1.00004: 40 ppm fast, so later marks come earlier).
struct Marks {
    std::vector<FoundMark> pictures;
    std::vector<FoundMark> sounds;
};
Marks Made(int seconds, double offsetMs, double speed = 1.0) {
    Marks marks;
    for (int s = 0; s < seconds; ++s) {
        const bool accent = s % kAccentEvery == 0;
        marks.pictures.push_back({double(s), accent});
        const double heard = double(s) / speed + offsetMs / 1000.0;
        // Sounds before the clip's start or after its end are not heard.
        if (heard >= 0.0 && heard < seconds) {
            marks.sounds.push_back({heard, accent});
        }
    }
    return marks;
}

TEST(MarkSync, OffsetsAreTakenWithTheirSign) {
    // Up to the accents' half spacing either way, to the millisecond.
    for (double offset : {0.0, 17.0, -17.0, 120.0, 1200.0, -1200.0, 2000.0, -2000.0, 2400.0}) {
        const Marks marks = Made(12, offset);
        const auto result = MeasureMarkSync(marks.pictures, marks.sounds, kAccentEvery, kRate);
        ASSERT_TRUE(result) << offset;
        EXPECT_NEAR(result->offsetMs, offset, 1e-6) << offset;
        EXPECT_TRUE(result->changes.empty()) << offset;
        EXPECT_FALSE(result->drifts) << offset;
        ASSERT_TRUE(result->driftPpm);
        EXPECT_NEAR(*result->driftPpm, 0.0, 1e-6);
    }
}

TEST(MarkSync, WindowsAreJudgedInOurSign) {
    struct Row {
        double offsetMs;
        bool ebu;
        bool atsc;
        bool itu;
    };
    // Positive: audio late. EBU R 37 allows 40 ms early and 60 ms late,
    // ATSC IS-191 15 and 45, ITU-R BT.1359 90 and 185.
    for (const Row& row : {Row{0.0, true, true, true}, Row{45.0, true, true, true},
                           Row{50.0, true, false, true}, Row{-20.0, true, false, true},
                           Row{-50.0, false, false, true}, Row{120.0, false, false, true},
                           Row{-120.0, false, false, false}, Row{190.0, false, false, false}}) {
        const Marks marks = Made(6, row.offsetMs);
        const auto result = MeasureMarkSync(marks.pictures, marks.sounds, kAccentEvery, kRate);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->within[0], row.ebu) << row.offsetMs << " " << kSyncWindows[0].name;
        EXPECT_EQ(result->within[1], row.atsc) << row.offsetMs << " " << kSyncWindows[1].name;
        EXPECT_EQ(result->within[2], row.itu) << row.offsetMs << " " << kSyncWindows[2].name;
    }
}

TEST(MarkSync, DriftIsTheOffsetsSlope) {
    const Marks marks = Made(10, 0.0, 1.00004);
    const auto result = MeasureMarkSync(marks.pictures, marks.sounds, kAccentEvery, kRate);
    ASSERT_TRUE(result && result->driftPpm);
    EXPECT_NEAR(*result->driftPpm, -40.0, 0.01);
    EXPECT_TRUE(result->drifts);
    EXPECT_NEAR(result->offsetMs, 0.0, 1e-3);
}

TEST(MarkSync, AStepIsAChangeOfOffsetNotDrift) {
    Marks marks = Made(8, 0.0);
    // The pictures from 4 s on come a frame (40 ms) earlier: one dropped.
    for (FoundMark& picture : marks.pictures) {
        if (picture.seconds >= 4.0) {
            picture.seconds -= 0.04;
        }
    }
    const auto result = MeasureMarkSync(marks.pictures, marks.sounds, kAccentEvery, kRate);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offsetMs, 0.0, 1e-6);
    ASSERT_EQ(result->changes.size(), 1u);
    EXPECT_NEAR(result->changes[0].seconds, 3.96, 1e-9);
    EXPECT_NEAR(result->changes[0].offsetMs, 40.0, 1e-6);
    EXPECT_FALSE(result->drifts);
}

TEST(MarkSync, NoMarksNoResult) {
    const Marks marks = Made(6, 0.0);
    EXPECT_FALSE(MeasureMarkSync(marks.pictures, {}, kAccentEvery, kRate));
    EXPECT_FALSE(MeasureMarkSync({}, marks.sounds, kAccentEvery, kRate));
    // A sound mark with no picture of its kind near where it belongs.
    EXPECT_FALSE(MeasureMarkSync({{0.0, true}}, {{0.3, false}}, kAccentEvery, kRate));
}

}  // namespace
