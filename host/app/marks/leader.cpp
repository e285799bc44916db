/*
 * Lays out the leader before a programme: bars, slate, black, then a countdown. PlanLeader turns
 * timecode labels into frame numbers counted from the leader's start, and the LeaderPlan methods
 * answer questions about one frame from those numbers. They rely on the boundaries being in order
 * and on the marks running from the earliest to the latest, as PlanLeader builds them.
 */
#include "marks/leader.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"

namespace host::marks {
namespace {

// The label `seconds` whole seconds before tc (the same frames field).
Timecode SecondsBefore(const Timecode& tc, int seconds) {
    // 01:00:00:00 less 8 seconds is 3592 seconds, giving 00:59:52:00. A result before midnight is
    // returned with hours of -1, which PlanLeader tests for.
    const int total = (tc.hours * 60 + tc.minutes) * 60 + tc.seconds - seconds;
    if (total < 0) {
        return Timecode{-1, 0, 0, 0, tc.dropFrame};
    }
    return Timecode{total / 3600, total / 60 % 60, total % 60, tc.frames, tc.dropFrame};
}

std::int64_t FramesOf(double seconds, Rate rate) {
    return static_cast<std::int64_t>(std::llround(seconds * rate.num / rate.den));
}

}  // namespace

LeaderTimes DefaultLeaderTimes(Rate rate) {
    const bool drop = DropFrameRate(rate.num, rate.den);
    // Drop-frame skips the first labels of minute 58, so the start moves to the first that exists:
    // frame 2 when timecode counts 30 frames a second, 4 when it counts 60. Minute 0 skips none,
    // so the programme's label needs no shift.
    const int firstLabel = drop ? TimecodeFrames(rate.num, rate.den) / 15 : 0;
    return LeaderTimes{Timecode{0, 58, 0, firstLabel, drop}, Timecode{1, 0, 0, 0, drop}};
}

// Tested from the last part back, so a part of no length is passed over: with slateFrame equal to
// blackFrame, that frame is already black.
LeaderPart LeaderPlan::PartOf(std::int64_t frame) const {
    if (frame >= programmeFrame) {
        return LeaderPart::kProgramme;
    }
    if (frame >= countdownFrame) {
        return LeaderPart::kCountdown;
    }
    if (frame >= blackFrame) {
        return LeaderPart::kBlack;
    }
    return frame >= slateFrame ? LeaderPart::kSlate : LeaderPart::kBars;
}

int LeaderPlan::NumberOn(std::int64_t frame) const {
    int number = 0;
    // The last mark reached wins, which needs the marks in rising frame order. Before the first
    // mark the number stays 0.
    for (const CountdownMark& mark : marks) {
        if (frame >= mark.frame) {
            number = mark.number;
        }
    }
    // "2" is its one frame only.
    return number == kCountdownLast && frame != twoPopFrame ? 0 : number;
}

// The pointer leads into this plan's own marks, so it must not outlive the plan or a change to
// them.
const CountdownMark* LeaderPlan::MarkOn(std::int64_t frame) const {
    for (const CountdownMark& mark : marks) {
        if (mark.frame == frame) {
            return &mark;
        }
    }
    return nullptr;
}

Timecode LeaderPlan::LabelOf(std::int64_t frame) const {
    return TimecodeOfFrame(startLabelFrame + frame, rate.num, rate.den, dropFrame);
}

LeaderPlan PlanLeader(const LeaderTimes& times, Rate rate, std::int32_t sampleRate) {
    if (TimecodeFrames(rate.num, rate.den) == 0) {
        throw UsageError("a leader is counted in timecode, which cannot count frames at " +
                         std::to_string(rate.num) + "/" + std::to_string(rate.den) + " fps");
    }
    if (times.start.dropFrame != times.programme.dropFrame) {
        throw UsageError("the leader's start " + times.start.Text() + " and the programme's " +
                         times.programme.Text() + " must both be drop-frame or neither");
    }
    // NaN passes both comparisons with zero, so the finite tests are what refuse it, along with
    // infinity.
    if (times.barsSeconds < 0.0 || times.slateSeconds < 0.0 || !std::isfinite(times.barsSeconds) ||
        !std::isfinite(times.slateSeconds)) {
        throw UsageError("the leader's bars and slate last 0 seconds or more");
    }
    LeaderPlan plan{};
    plan.rate = rate;
    plan.sampleRate = sampleRate;
    plan.dropFrame = times.start.dropFrame;
    plan.startLabelFrame = FrameNumber(times.start, rate.num, rate.den);
    // At 25 fps, a start of 00:58:00:00 and a programme at 01:00:00:00 are frames 87000 and 90000,
    // so the programme begins at frame 3000 of the leader and the countdown's 8 at 2800.
    plan.programmeFrame = FrameNumber(times.programme, rate.num, rate.den) - plan.startLabelFrame;
    for (int number = kCountdownFrom; number >= kCountdownLast; --number) {
        const Timecode label = SecondsBefore(times.programme, number);
        // The hours are tested first so that the -1 label is not passed on to SkippedLabel.
        if (label.hours < 0 || SkippedLabel(label, rate.num, rate.den)) {
            throw UsageError("the countdown's " + std::to_string(number) + " would be at " +
                             (label.hours < 0
                                  ? "a label before 00:00:00:00"
                                  : "label " + label.Text() + ", which drop-frame skips"));
        }
        const std::int64_t frame = FrameNumber(label, rate.num, rate.den) - plan.startLabelFrame;
        // The length is the distance to the next frame's first sample, not a fixed count: at 48000
        // Hz and 30000/1001 fps a frame averages 1601.6 samples.
        const std::int64_t first = FirstSampleOfFrame(frame, rate, sampleRate);
        plan.marks.push_back(CountdownMark{
            number, label, frame, first, FirstSampleOfFrame(frame + 1, rate, sampleRate) - first});
    }
    // The loop counts down, so the first mark is the earliest and the last is the "2".
    plan.countdownFrame = plan.marks.front().frame;
    plan.twoPopFrame = plan.marks.back().frame;
    if (plan.countdownFrame < 0) {
        throw UsageError("the leader starts at " + times.start.Text() +
                         ", after its countdown at " + plan.marks.front().label.Text() +
                         ", eight seconds before the programme at " + times.programme.Text());
    }
    // Bars and slate give way to the countdown: with it at frame 2800 at 25 fps, 90 s of bars end
    // at 2250 and 30 s of slate would end at 3000, so the slate is cut at 2800 and no black
    // remains.
    plan.slateFrame = std::min(FramesOf(times.barsSeconds, rate), plan.countdownFrame);
    plan.blackFrame =
        std::min(plan.slateFrame + FramesOf(times.slateSeconds, rate), plan.countdownFrame);
    return plan;
}

}  // namespace host::marks
