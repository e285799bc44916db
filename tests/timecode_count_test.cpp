// Labels and frame counts at whole and 1001 rates, drop-frame included.
#include "marks/timecode_count.h"

#include <gtest/gtest.h>

namespace {

TEST(TimecodeCount, LabelsOfKnownFrames) {
    struct Case {
        std::int32_t num;
        std::int32_t den;
        bool drop;
        std::int64_t frame;
        const char* label;
    };
    // In drop-frame at 29.97 the first minute has 1800 frames and each of the next nine 1798, as
    // two labels are skipped: 1800 + 9 x 1798 is 17982, and six such blocks make the hour's
    // 107892. Without dropping, the same frame is 3596 seconds and 12 frames, 00:59:56:12. At
    // 59.94 four labels go each time, so every figure doubles.
    for (const Case& c : {
             Case{25, 1, false, 0, "00:00:00:00"}, Case{25, 1, false, 90000, "01:00:00:00"},
             Case{24, 1, false, 86399, "00:59:59:23"},
             Case{24000, 1001, false, 86400, "01:00:00:00"},  // counted as 24
             Case{30000, 1001, true, 1799, "00:00:59;29"},
             Case{30000, 1001, true, 1800, "00:01:00;02"},   // ;00 and ;01 skipped
             Case{30000, 1001, true, 17982, "00:10:00;00"},  // every tenth minute kept
             Case{30000, 1001, true, 107892, "01:00:00;00"},
             Case{30000, 1001, false, 107892, "00:59:56:12"},
             Case{60000, 1001, true, 3600, "00:01:00;04"},
             Case{60000, 1001, true, 215784, "01:00:00;00"},
             Case{50, 1, false, 2 * 86400 * 50, "48:00:00:00"},  // hours run on
         }) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " frame " +
                     std::to_string(c.frame));
        const host::Timecode tc = host::TimecodeOfFrame(c.frame, c.num, c.den, c.drop);
        EXPECT_EQ(tc.Text(), c.label);
        // The label must also count back to its frame, so each row checks both directions.
        EXPECT_EQ(host::FrameNumber(tc, c.num, c.den), c.frame);
    }
}

TEST(TimecodeCount, EveryFrameHasOneLabelThatCountsBackToIt) {
    struct Case {
        std::int32_t num;
        std::int32_t den;
        bool drop;
    };
    // The loop's 39600 frames are eleven minutes at 60 frames a second and more at the slower
    // rates, so every drop-frame case passes both skipping minutes and the tenth, which keeps its
    // labels.
    for (const Case& c : {Case{24, 1, false}, Case{25, 1, false}, Case{30000, 1001, true},
                          Case{60000, 1001, true}, Case{30000, 1001, false}}) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        // Across the first eleven minutes, by a step that lands on every
        // frame field.
        for (std::int64_t frame = 0; frame < 11 * 60 * 60; frame += 7) {
            const host::Timecode tc = host::TimecodeOfFrame(frame, c.num, c.den, c.drop);
            // A label made from a frame may never be one that drop-frame leaves out. ASSERT stops
            // at the first bad frame instead of reporting thousands.
            ASSERT_FALSE(host::SkippedLabel(tc, c.num, c.den)) << tc.Text();
            ASSERT_EQ(host::FrameNumber(tc, c.num, c.den), frame) << tc.Text();
        }
    }
}

TEST(TimecodeCount, RatesTimecodeCounts) {
    EXPECT_EQ(host::TimecodeFrames(25, 1), 25);
    EXPECT_EQ(host::TimecodeFrames(60000, 1001), 60);
    // Zero means the rate has no timecode: 12.5 does not round to a counted rate the way 59.94
    // rounds to 60.
    EXPECT_EQ(host::TimecodeFrames(25, 2), 0);
    EXPECT_EQ(host::TimecodeFrames(0, 1), 0);
    EXPECT_TRUE(host::DropFrameRate(30000, 1001));
    // A 1001 denominator alone does not make a rate drop-frame; 23.976 is counted as plain 24.
    EXPECT_FALSE(host::DropFrameRate(24000, 1001));
    // The same minute start is skipped or not by the flag and the minute: 00:01:00;01 is left out,
    // minute 10 keeps its labels, and without the drop flag nothing is skipped.
    EXPECT_TRUE(host::SkippedLabel({0, 1, 0, 1, true}, 30000, 1001));
    EXPECT_FALSE(host::SkippedLabel({0, 10, 0, 0, true}, 30000, 1001));
    EXPECT_FALSE(host::SkippedLabel({0, 1, 0, 0, false}, 30000, 1001));
}

}  // namespace
