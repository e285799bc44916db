// The head leader before a programme, as deliveries build it, by its
// timecodes: bars and tone from the leader's start for barsSeconds, a
// slate for slateSeconds, black, then a countdown from 8, one number a
// second, each second's first frame a white flash with a one-frame pip
// (kPipHz at kMarkAmplitude on every channel), the last at "2": the 2-pop,
// exactly one frame, two seconds before the programme; black until the
// programme's first frame. The bars, the slate and the black are cut where
// the countdown starts, eight seconds before the programme.
//
// Frames are counted from the leader's first frame (the clip's frame 0),
// samples from its first sample; a mark's samples are its frame's
// (FirstSampleOfFrame).
#pragma once

#include <cstdint>
#include <vector>

#include "marks/sync_marks.h"
#include "marks/timecode_count.h"

namespace host::marks {

struct LeaderTimes {
    Timecode start;      // the leader's first frame
    Timecode programme;  // the programme's first frame
    double barsSeconds = 60.0;
    double slateSeconds = 10.0;
};

// The usual labels: 00:58:00:00 and 01:00:00:00. At drop-frame rates the
// start is the first label drop-frame has in that minute: 00:58:00;02
// (00:58:00;04 at 60000/1001).
LeaderTimes DefaultLeaderTimes(Rate rate);

// The countdown's first number, and its last (the 2-pop).
inline constexpr int kCountdownFrom = 8;
inline constexpr int kCountdownLast = 2;

struct CountdownMark {
    int number;  // 8 down to 2
    Timecode label;
    std::int64_t frame;
    std::int64_t firstSample;
    std::int64_t samples;
};

enum class LeaderPart { kBars, kSlate, kBlack, kCountdown, kProgramme };

struct LeaderPlan {
    Rate rate;
    std::int32_t sampleRate;
    bool dropFrame;
    std::int64_t startLabelFrame;  // the leader start's frame count from 00:00:00:00
    std::int64_t slateFrame;       // the first frame of the slate
    std::int64_t blackFrame;       // the first black frame after the slate
    std::int64_t countdownFrame;   // the frame of "8"
    std::int64_t twoPopFrame;
    std::int64_t programmeFrame;       // the leader's length in frames
    std::vector<CountdownMark> marks;  // 8 down to 2

    LeaderPart PartOf(std::int64_t frame) const;
    // The number the countdown shows on frame (a countdown frame), 0 on
    // the black after the 2-pop.
    int NumberOn(std::int64_t frame) const;
    // The countdown mark on frame, or null.
    const CountdownMark* MarkOn(std::int64_t frame) const;
    // The label of frame, from the leader's start.
    Timecode LabelOf(std::int64_t frame) const;
};

// The leader at rate (a rate timecode counts) and sampleRate. UsageError
// (a message naming the labels) when a label is not the rate's, the
// countdown's start comes before the leader's, a countdown label is one
// drop-frame skips, or a length is negative.
LeaderPlan PlanLeader(const LeaderTimes& times, Rate rate, std::int32_t sampleRate);

}  // namespace host::marks
