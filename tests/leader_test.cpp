// The leader's parts and marks by their labels at whole, 1001 and
// drop-frame rates.
#include "marks/leader.h"

#include <gtest/gtest.h>

#include "host_error.h"

namespace {

using host::marks::LeaderPart;
using host::marks::Rate;

// Checks the plan that PlanLeader makes from a start label, a programme label and the lengths of
// bars and slate. The programme's frame is the distance between the two labels; the countdown is
// laid back from it, while bars and slate run forward from frame 0 and stop at the countdown. The
// tests take the usual leader at five rates, then leaders barely long enough, then times that must
// be refused with UsageError.
TEST(Leader, TheUsualLeaderAtEachRate) {
    struct Case {
        Rate rate;
        const char* start;
        std::int64_t programmeFrame;  // two minutes of labels
        std::int64_t twoPopFrame;
        std::int64_t twoPopSample;
    };
    for (const Case& c : {
             // Two minutes at 24 fps are 2880 frames; the 2-pop lies two seconds, 48 frames,
             // earlier at 2832, and each frame lasts 48000 / 24 = 2000 samples.
             Case{{24, 1}, "00:58:00:00", 2880, 2832, 2832 * 2000},
             Case{{25, 1}, "00:58:00:00", 3000, 2950, 2950 * 1920},
             Case{{50, 1}, "00:58:00:00", 6000, 5900, 5900 * 960},
             // 00:58:00;02 to 01:00:00;00: two minutes of 1798 labels; the
             // 2-pop at 00:59:58;00 is 60 frames before the programme, its
             // first sample at 3536 x 1601.6 rounded up.
             Case{{30000, 1001}, "00:58:00;02", 3596, 3536, 5663258},
             Case{{60000, 1001}, "00:58:00;04", 7192, 7072, 5663258},
         }) {
        SCOPED_TRACE(c.start + std::string(" at ") + std::to_string(c.rate.num));
        const host::marks::LeaderTimes times = host::marks::DefaultLeaderTimes(c.rate);
        EXPECT_EQ(times.start.Text(), c.start);
        const host::marks::LeaderPlan plan = host::marks::PlanLeader(times, c.rate, 48000);
        EXPECT_EQ(plan.programmeFrame, c.programmeFrame);
        EXPECT_EQ(plan.twoPopFrame, c.twoPopFrame);
        ASSERT_EQ(plan.marks.size(), 7u);
        EXPECT_EQ(plan.marks.back().label.Text(),
                  host::DropFrameRate(c.rate.num, c.rate.den) ? "00:59:58;00" : "00:59:58:00");
        EXPECT_EQ(plan.marks.back().firstSample, c.twoPopSample);
        EXPECT_EQ(plan.LabelOf(plan.twoPopFrame).Text(), plan.marks.back().label.Text());
        EXPECT_EQ(plan.LabelOf(plan.programmeFrame).Text(), times.programme.Text());
        // 60 s of bars, 10 s of slate, black to the countdown at -8 s.
        const int perSecond = host::TimecodeFrames(c.rate.num, c.rate.den);
        EXPECT_EQ(plan.PartOf(0), LeaderPart::kBars);
        EXPECT_EQ(plan.PartOf(plan.slateFrame), LeaderPart::kSlate);
        EXPECT_EQ(plan.PartOf(plan.blackFrame), LeaderPart::kBlack);
        EXPECT_EQ(plan.PartOf(plan.countdownFrame), LeaderPart::kCountdown);
        EXPECT_EQ(plan.PartOf(plan.programmeFrame), LeaderPart::kProgramme);
        EXPECT_EQ(plan.countdownFrame, plan.programmeFrame - 8 * perSecond);
        for (std::size_t i = 0; i < plan.marks.size(); ++i) {
            EXPECT_EQ(plan.marks[i].number, 8 - int(i));
            EXPECT_EQ(plan.marks[i].frame, plan.countdownFrame + std::int64_t(i) * perSecond);
            EXPECT_EQ(plan.MarkOn(plan.marks[i].frame), &plan.marks[i]);
            // A number holds until the next mark, but the 2 shows for one frame: at 25 fps frame
            // 2801 is still 8, 2950 is 2 and 2951 is 0.
            EXPECT_EQ(plan.NumberOn(plan.marks[i].frame + 1),
                      i + 1 == plan.marks.size() ? 0 : 8 - int(i));
        }
        EXPECT_EQ(plan.MarkOn(plan.twoPopFrame + 1), nullptr);
        EXPECT_EQ(plan.NumberOn(plan.twoPopFrame), 2);
    }
}

TEST(Leader, ShortLeadersCutTheirBarsAtTheCountdown) {
    // Nine seconds at 25 fps put the programme at 225 and the countdown, eight seconds before it,
    // at 25. Ten seconds of slate from frame 13 would run to 263.
    host::marks::LeaderTimes times{{0, 59, 51, 0, false}, {1, 0, 0, 0, false}, 0.5, 10.0};
    const auto plan = host::marks::PlanLeader(times, {25, 1}, 48000);
    EXPECT_EQ(plan.slateFrame, 13);  // half a second, to the nearest frame
    EXPECT_EQ(plan.blackFrame, 25);  // the slate cut at the countdown
    EXPECT_EQ(plan.countdownFrame, 25);
    EXPECT_EQ(plan.programmeFrame, 225);

    // Exactly eight seconds remain, just enough for the countdown, which then begins on frame 0.
    times.start = {0, 59, 52, 0, false};
    times.barsSeconds = 0.0;
    times.slateSeconds = 0.0;
    const auto least = host::marks::PlanLeader(times, {25, 1}, 48000);
    EXPECT_EQ(least.countdownFrame, 0);
    EXPECT_EQ(least.PartOf(0), LeaderPart::kCountdown);
}

TEST(Leader, RefusesWhatItCannotPlan) {
    // Seven seconds of leader, one short of the countdown.
    const host::marks::LeaderTimes late{{0, 59, 53, 0, false}, {1, 0, 0, 0, false}};
    EXPECT_THROW(host::marks::PlanLeader(late, {25, 1}, 48000), host::UsageError);
    // Drop-frame skips 00:01:00;00, where an 8 would land.
    const host::marks::LeaderTimes skipped{{0, 0, 0, 0, true}, {0, 1, 8, 0, true}};
    EXPECT_THROW(host::marks::PlanLeader(skipped, {30000, 1001}, 48000), host::UsageError);
    // One label is drop-frame and the other is not.
    const host::marks::LeaderTimes mixed{{0, 58, 0, 2, true}, {1, 0, 0, 0, false}};
    EXPECT_THROW(host::marks::PlanLeader(mixed, {30000, 1001}, 48000), host::UsageError);
    EXPECT_THROW(host::marks::PlanLeader(host::marks::DefaultLeaderTimes({25, 2}), {25, 2}, 48000),
                 host::UsageError);
    host::marks::LeaderTimes negative = host::marks::DefaultLeaderTimes({25, 1});
    negative.barsSeconds = -1.0;
    EXPECT_THROW(host::marks::PlanLeader(negative, {25, 1}, 48000), host::UsageError);
    // With the programme at five seconds, the 8 would need a label before 00:00:00:00.
    const host::marks::LeaderTimes early{{0, 0, 0, 0, false}, {0, 0, 5, 0, false}};
    EXPECT_THROW(host::marks::PlanLeader(early, {25, 1}, 48000), host::UsageError);
}

}  // namespace
