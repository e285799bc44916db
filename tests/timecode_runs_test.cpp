// Timecode labels read over a clip, one row per way a run of labels
// follows on or breaks: a GOP's worth apart or one a picture, across a
// drop-frame minute and midnight, a jump, a flag that changes, a label no
// rate has; then the faults of the runs against the start the file states
// and the pictures a track covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "verify/timecode_runs.h"

namespace {

using host::verify::ParseTimecode;
using host::verify::TimecodeFaults;
using host::verify::TimecodeRun;
using ::testing::HasSubstr;

// Labels as text, each for a picture, into a run at num/den.
TimecodeRun LabelRun(std::int32_t num, std::int32_t den,
                     const std::vector<std::pair<std::int64_t, std::string>>& labels) {
    TimecodeRun run("the labels", num, den);
    for (const auto& [picture, text] : labels) {
        // A text that is no label at this rate still goes into the run with its picture, so it is
        // counted and reported as a break instead of vanishing.
        if (const auto tc = ParseTimecode(text, num, den)) {
            // As a frame number the label can be compared with the distance between pictures. The
            // number does not tell which way it was counted, so the drop-frame flag goes in beside
            // it.
            run.Add(picture, host::FrameNumber(*tc, num, den), tc->dropFrame);
        } else {
            run.AddUnreadable(picture, text);
        }
    }
    return run;
}

// One clip's labels and what the run must make of them. The labels are pairs of picture index and
// text, in picture order; expected and found are compared only when breaks is above zero.
struct RunCase {
    const char* what;
    std::int32_t num;
    std::int32_t den;
    std::vector<std::pair<std::int64_t, std::string>> labels;
    std::int64_t breaks;
    std::string expected;  // the first break's
    std::string found;
};

class RunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTable, BreaksWhereALabelDoesNotFollow) {
    const RunCase& c = GetParam();
    const TimecodeRun run = LabelRun(c.num, c.den, c.labels);
    // ASSERT, because the lines below index the first break and would read past the list if the
    // count were wrong.
    ASSERT_EQ(run.BreakCount(), c.breaks);
    // Unreadable labels count too, so the total equals the rows given.
    EXPECT_EQ(run.Labels(), std::int64_t(c.labels.size()));
    if (c.breaks > 0) {
        EXPECT_EQ(run.Breaks()[0].expected, c.expected);
        EXPECT_EQ(run.Breaks()[0].found, c.found);
    }
}

// After a jump the run goes on from the label it found: picture 36 is 12 after 10:00:00:00 and
// follows, so there is one break. An unreadable label does not move the base: picture 2 still
// follows picture 0 by two frames. In skipped_label_counted both 00:01:00;02 and 00:01:00:00 are
// frame 1800, so only the changed drop-frame flag makes the break. Midnight follows on because the
// count wraps at 24 hours, 2160000 frames at 25 fps. The what texts become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Labels, RunTable,
    ::testing::Values(
        RunCase{"gop_apart",
                25,
                1,
                {{0, "01:00:00:00"}, {12, "01:00:00:12"}, {24, "01:00:00:24"}},
                0,
                "",
                ""},
        RunCase{"drop_frame_minute",
                30000,
                1001,
                {{0, "00:00:59;28"}, {1, "00:00:59;29"}, {2, "00:01:00;02"}},
                0,
                "",
                ""},
        RunCase{"tenth_minute_keeps_its_labels",
                30000,
                1001,
                {{0, "00:09:59;29"}, {1, "00:10:00;00"}},
                0,
                "",
                ""},
        RunCase{"midnight", 25, 1, {{0, "23:59:59:24"}, {1, "00:00:00:00"}}, 0, "", ""},
        RunCase{"jump",
                25,
                1,
                {{0, "01:00:00:00"}, {12, "01:00:00:12"}, {24, "10:00:00:00"}, {36, "10:00:00:12"}},
                1,
                "01:00:00:24",
                "10:00:00:00"},
        RunCase{"back",
                25,
                1,
                {{0, "01:00:00:00"}, {25, "01:00:00:00"}},
                1,
                "01:00:01:00",
                "01:00:00:00"},
        RunCase{"skipped_label_counted",
                30000,
                1001,
                {{0, "00:00:59;29"}, {1, "00:01:00:00"}},
                1,
                "00:01:00;02",
                "00:01:00:00"},
        RunCase{"unreadable",
                25,
                1,
                {{0, "01:00:00:00"}, {1, "01:00:00:31"}, {2, "01:00:00:02"}},
                1,
                "01:00:00:01",
                "01:00:00:31 (no timecode at this rate)"},
        RunCase{"many_breaks",
                25,
                1,
                {{0, "00:00:00:00"},
                 {1, "00:00:00:05"},
                 {2, "00:00:00:10"},
                 {3, "00:00:00:15"},
                 {4, "00:00:00:20"},
                 {5, "00:00:01:00"},
                 {6, "00:00:01:05"},
                 {7, "00:00:01:10"}},
                7,
                "00:00:00:01",
                "00:00:00:05"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.what); });

TEST(TimecodeRuns, TheStartIsThePictureBeforeTheFirstLabelCountedBack) {
    // Picture 10 carries frame 90010, and ten back is 90000, 01:00:00:00.
    const TimecodeRun run = LabelRun(25, 1, {{10, "01:00:00:10"}});
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.Start()->Text(), "01:00:00:00");
    // Five frames before midnight would be -5; the start wraps by a day to 2159995, which reads
    // 23:59:59:20.
    const TimecodeRun early = LabelRun(25, 1, {{5, "00:00:00:00"}});
    EXPECT_EQ(early.Start()->Text(), "23:59:59:20");
}

TEST(TimecodeRuns, ParsesOnlyLabelsOfTheRate) {
    EXPECT_TRUE(ParseTimecode("01:00:00;02", 30000, 1001)->dropFrame);
    // The semicolon is accepted at 25 fps but sets no flag, since that rate drops nothing.
    EXPECT_FALSE(ParseTimecode("01:00:00;02", 25, 1)->dropFrame);
    // Frame fields run from 0 to 24 at 25 fps, so 25 is already out of range.
    EXPECT_FALSE(ParseTimecode("01:00:00:25", 25, 1));
    EXPECT_FALSE(ParseTimecode("00:01:00;00", 30000, 1001));  // drop-frame skips it
    EXPECT_FALSE(ParseTimecode("01:00:00:00", 25, 2));
    // Each field needs its two digits, and the text must end after the last one.
    EXPECT_FALSE(ParseTimecode("1:00:00:00", 25, 1));
    EXPECT_FALSE(ParseTimecode("01:00:00:00x", 25, 1));
}

// Joins each fault's code name and sentence into one string, so a single matcher checks both the
// kind of fault and its wording.
std::vector<std::string> Sentences(const std::vector<host::verify::ClipFault>& faults) {
    std::vector<std::string> out;
    for (const auto& fault : faults) {
        out.push_back(std::string(Name(fault.code)) + ": " + fault.sentence);
    }
    return out;
}

TEST(TimecodeRuns, SourcesAreHeldToTheStatedStartAndTracksToThePictures) {
    std::vector<TimecodeRun> runs;
    runs.push_back(LabelRun(25, 1, {{0, "01:00:00:00"}}));
    // The track's labels cover these seconds of the clip: 2 s at 25 fps, pictures 0 to 49. The
    // calls below pass the end of the pictures last, and 2.04 is just one picture longer.
    runs.back().Cover(0.0, 2.0);
    EXPECT_THAT(TimecodeFaults(runs, "01:00:00:00", 25.0, 2.0), ::testing::IsEmpty());
    // The last picture's duration may not be stored.
    EXPECT_THAT(TimecodeFaults(runs, "01:00:00:00", 25.0, 2.04), ::testing::IsEmpty());

    // The clip's length still fits, so the differing start is the only fault expected.
    EXPECT_THAT(Sentences(TimecodeFaults(runs, "02:00:00:00", 25.0, 2.0)),
                ::testing::ElementsAre("timecode-conflict: the first picture is at 01:00:00:00 by "
                                       "the labels, at 02:00:00:00 by the file's timecode"));
    EXPECT_THAT(Sentences(TimecodeFaults(runs, "01:00:00;00", 25.0, 2.0)),
                ::testing::IsEmpty());  // ';' means nothing at 25 fps
    // Now the start agrees and the pictures go on for two more seconds. The first one without a
    // label is 2.0 x 25, picture 50.
    EXPECT_THAT(Sentences(TimecodeFaults(runs, "01:00:00:00", 25.0, 4.0)),
                ::testing::ElementsAre(HasSubstr("ends at 2.000 s, the pictures at 4.000 s: the "
                                                 "pictures from picture 50 (2.000 s) on")));
    // Picture 13 is at 13 / 25 = 0.52 s. Its label counted back 13 frames gives 01:00:00:00, which
    // agrees with the stated start, so the late beginning is the only fault.
    std::vector<TimecodeRun> late = {LabelRun(25, 1, {{13, "01:00:00:13"}})};
    late.back().Cover(0.52, 2.0);
    EXPECT_THAT(Sentences(TimecodeFaults(late, "01:00:00:00", 25.0, 2.0)),
                ::testing::ElementsAre(HasSubstr("starts 0.520 s after the first picture: the "
                                                 "pictures before picture 13 (0.520 s) have no "
                                                 "timecode")));
    // Without a stated start, the sources are held to the first.
    runs.push_back(LabelRun(25, 1, {{0, "10:00:00:00"}}));
    // The run just added was never given a span with Cover, and the conflict is still the only
    // fault: a source without a span is not held to the pictures' length. The order of runs
    // matters here, as the first one supplies the start that the second is compared with.
    EXPECT_THAT(Sentences(TimecodeFaults(runs, "", 25.0, 2.0)),
                ::testing::ElementsAre(HasSubstr("timecode-conflict: the first picture is at "
                                                 "10:00:00:00 by the labels, at 01:00:00:00 by "
                                                 "the labels")));
}

}  // namespace
