/*
 * Checks that the leader before a programme shows what it should, by looking at a few chosen
 * pictures. The constructor plans the leader from the stream's rate and timecode and lists those
 * pictures with the look each should have. Wants then tells whether a picture is needed, and Add
 * stores what LookOf makes of it; for the bars, IsBars and BarsRead let the caller confirm the
 * card. LeaderFaults words each check that did not come out right.
 */
#include "verify/leader_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host_error.h"
#include "marks/leader.h"
#include "marks/mark_picture.h"
#include "verify/mark_analysis.h"
#include "verify/timecode_runs.h"

namespace host::verify {
namespace {

// The cells a picture is read in, across and down (fewer on a smaller one).
constexpr int kCellsAcross = 64;
constexpr int kCellsDown = 36;

}  // namespace

// Looks for a flash first, by the mean of the middle, then counts lit cells to tell black from a
// figure. Thresholds are shares of the black to white range LumaOf gives. It never returns kCard,
// which BarsRead sets.
std::optional<LeaderLook> LookOf(const AVFrame& picture) {
    const std::optional<marks::LumaView> view = LumaOf(picture);
    if (!view || !(view->white > view->black)) {
        return std::nullopt;
    }
    const int width = view->width;
    const int height = view->height;
    const double range = view->white - view->black;
    // The middle, as a flash is told from black (the marks' own rule).
    const marks::MarkRect middle{width / 4, height / 4, width * 3 / 4, height * 3 / 4};
    if (marks::MeanLuma(*view, middle) - view->black > kWhitePicture * range) {
        return LeaderLook::kWhite;
    }
    // Between the frame code's band and the caption line.
    const int top = height / 10;
    const int bottom = height * 95 / 100;
    // At 1920x1080 the rows from 108 up to 1026 are read in cells of 30x25, 64 across and 36 down,
    // with 18 rows left over. The floor of 1 keeps both loops moving on a picture smaller than the
    // grid.
    const int cellWidth = std::max(1, width / kCellsAcross);
    const int cellHeight = std::max(1, (bottom - top) / kCellsDown);
    std::int64_t cells = 0;
    std::int64_t lit = 0;
    for (int y = top; y + cellHeight <= bottom; y += cellHeight) {
        for (int x = 0; x + cellWidth <= width; x += cellWidth) {
            ++cells;
            if (marks::MeanLuma(*view, {x, y, x + cellWidth, y + cellHeight}) - view->black >
                kLitLevel * range) {
                ++lit;
            }
        }
    }
    // A picture one row high has no room for a cell; returning here avoids a division by zero.
    if (cells == 0) {
        return std::nullopt;
    }
    const double share = double(lit) / double(cells);
    if (share <= kBlackLitShare) {
        return LeaderLook::kBlack;
    }
    // A figure needs enough lit cells and enough dark ones, so a picture lit nearly all over is
    // not taken for one.
    return share >= kFigureShare && 1.0 - share >= kDarkShare ? LeaderLook::kFigure
                                                              : LeaderLook::kOther;
}

// programme counts the pictures before the programme's first; slate and black are the pictures
// where those parts begin. An early return lists no checks.
LeaderCheck::LeaderCheck(const VideoStreamInfo& video, std::int64_t programme,
                         std::optional<std::int64_t> slate, std::optional<std::int64_t> black) {
    std::int32_t num = 0;
    std::int32_t den = 0;
    if (std::sscanf(video.frameRate.c_str(), "%d/%d", &num, &den) != 2 || num <= 0 || den <= 0 ||
        TimecodeFrames(num, den) == 0 || !(video.framesPerSecond > 0.0) || programme <= 0 ||
        programme > std::int64_t{TimecodeFrames(num, den)} * 86400) {
        return;  // labels cannot count it, or a leader past a day of them
    }
    mFps = video.framesPerSecond;
    // Without a readable timecode the labels count from zero, drop-frame where DropFrameRate says
    // so.
    const Timecode start = ParseTimecode(video.timecode, num, den)
                               .value_or(Timecode{0, 0, 0, 0, DropFrameRate(num, den)});
    const std::int64_t first = FrameNumber(start, num, den);
    std::optional<marks::LeaderPlan> plan;
    try {
        plan = marks::PlanLeader(
            {start, TimecodeOfFrame(first + programme, num, den, start.dropFrame), 0.0, 0.0},
            {num, den}, 48000);
    } catch (const UsageError&) {
        return;  // a countdown before the stream's start, or on a label drop-frame skips
    }
    auto label = [&](std::int64_t frame) { return plan->LabelOf(frame).Text(); };
    // Before the countdown, as the record says: the middle picture of each part.
    if (slate && black && *slate <= *black && *black <= plan->countdownFrame) {
        const std::int64_t countdown = plan->countdownFrame;
        const struct {
            LeaderPartRead part;
            std::int64_t from;
            std::int64_t to;
            LeaderLook look;
        } parts[] = {{LeaderPartRead::kBars, 0, *slate, LeaderLook::kCard},
                     {LeaderPartRead::kSlate, *slate, *black, LeaderLook::kFigure},
                     {LeaderPartRead::kBlack, *black, countdown, LeaderLook::kBlack}};
        for (const auto& p : parts) {
            // With the slate from 250, the black from 500 and the countdown from 550, pictures
            // 125, 375 and 525 are checked. A part of no length has none: a slate at 0 means no
            // bars.
            if (p.to > p.from) {
                const std::int64_t frame = (p.from + p.to) / 2;
                mChecks.push_back({p.part, 0, frame, label(frame), p.look, std::nullopt});
            }
        }
    }
    for (const marks::CountdownMark& mark : plan->marks) {
        mFlashes.push_back(mark.frame);
        mChecks.push_back({LeaderPartRead::kFlash, mark.number, mark.frame, label(mark.frame),
                           LeaderLook::kWhite, std::nullopt});
        // The middle of the second the number shows ("2" is its flash alone).
        if (mark.number != marks::kCountdownLast) {
            // Half a second after the flash: at 25 fps, 25 / 2 gives 12 pictures.
            const std::int64_t frame = mark.frame + TimecodeFrames(num, den) / 2;
            mChecks.push_back({LeaderPartRead::kNumber, mark.number, frame, label(frame),
                               LeaderLook::kFigure, std::nullopt});
        }
    }
    // The black after the 2-pop: its first picture, its middle and its last.
    const std::int64_t pop = plan->twoPopFrame;
    for (const std::int64_t frame : {pop + 1, (pop + programme) / 2, programme - 1}) {
        // With the 2-pop at 200 and the programme at 250 these are 201, 225 and 249. In a very
        // short black they fall together, and none_of keeps a picture from being listed twice.
        if (frame > pop && frame < programme &&
            std::none_of(mChecks.begin(), mChecks.end(),
                         [&](const LeaderPictureCheck& c) { return c.frame == frame; })) {
            mChecks.push_back(
                {LeaderPartRead::kBlack, 0, frame, label(frame), LeaderLook::kBlack, std::nullopt});
        }
    }
}

std::optional<std::int64_t> LeaderCheck::FrameAt(double seconds) const {
    if (!(mFps > 0.0) || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double at = seconds * mFps;
    // Keeps the value well within what llround can return.
    if (std::abs(at) > 1e12) {
        return std::nullopt;
    }
    // At 25 fps, 1.001 s is 25.025 and gives picture 25; 1.015 s is 25.375, too far from a whole
    // number, and gives none.
    const std::int64_t frame = std::llround(at);
    // A picture's time rounded to the stream's time base lies near its place.
    if (std::abs(at - double(frame)) > 0.25) {
        return std::nullopt;
    }
    return frame;
}

bool LeaderCheck::Wants(double seconds) const {
    const std::optional<std::int64_t> frame = FrameAt(seconds);
    if (!frame) {
        return false;
    }
    // A flash and its neighbours are wanted even after the flash has been read, since Add reports
    // white on them each time. Other pictures are wanted only until they have a look.
    const bool flash = std::any_of(mFlashes.begin(), mFlashes.end(),
                                   [&](std::int64_t f) { return std::abs(*frame - f) <= 1; });
    return flash || std::any_of(mChecks.begin(), mChecks.end(), [&](const LeaderPictureCheck& c) {
               return c.frame == *frame && !c.found;
           });
}

bool LeaderCheck::IsBars(double seconds) const {
    const std::optional<std::int64_t> frame = FrameAt(seconds);
    return frame && std::any_of(mChecks.begin(), mChecks.end(), [&](const LeaderPictureCheck& c) {
               return c.part == LeaderPartRead::kBars && c.frame == *frame;
           });
}

// Must follow the Add of the bars' picture, since a check with no look yet is left alone. When
// card is false, LookOf's own look stays.
void LeaderCheck::BarsRead(bool card) {
    for (LeaderPictureCheck& check : mChecks) {
        if (check.part == LeaderPartRead::kBars && check.found && card) {
            check.found = LeaderLook::kCard;
        }
    }
}

bool LeaderCheck::Add(const AVFrame& picture, double seconds) {
    const std::optional<std::int64_t> frame = FrameAt(seconds);
    if (!frame) {
        return false;
    }
    const std::optional<LeaderLook> look = LookOf(picture);
    for (LeaderPictureCheck& check : mChecks) {
        // The first look stays. A picture LookOf cannot judge leaves the check open, so Wants
        // still asks for it.
        if (check.frame == *frame && !check.found) {
            check.found = look;
        }
    }
    // Also true one picture beside a flash, so a white picture just early or late is still told to
    // the caller; the checks above keep to the exact picture.
    return look == LeaderLook::kWhite &&
           std::any_of(mFlashes.begin(), mFlashes.end(),
                       [&](std::int64_t f) { return std::abs(*frame - f) <= 1; });
}

// Goes through the checks twice: both blacks carry the same part, so the countdown's start must be
// known before the second pass can tell them apart. Faults keep the order of the checks.
std::vector<std::string> LeaderFaults(const std::vector<LeaderPictureCheck>& checks) {
    std::vector<std::string> faults;
    // The countdown's first picture: the 8's flash.
    std::int64_t countdown = 0;
    for (const LeaderPictureCheck& check : checks) {
        if (check.part == LeaderPartRead::kFlash && check.number == marks::kCountdownFrom) {
            countdown = check.frame;
        }
    }
    for (const LeaderPictureCheck& check : checks) {
        if (check.Right()) {
            continue;
        }
        std::string what;
        switch (check.part) {
            case LeaderPartRead::kFlash:
                what = "the countdown's " + std::to_string(check.number) +
                       (check.number == marks::kCountdownLast ? " (the 2-pop)" : "") + " flash";
                break;
            case LeaderPartRead::kNumber:
                what = "the countdown's " + std::to_string(check.number);
                break;
            case LeaderPartRead::kBlack:
                what = check.frame < countdown ? "the black before the countdown"
                                               : "the black after the 2-pop";
                break;
            case LeaderPartRead::kBars:
                what = "the bars";
                break;
            case LeaderPartRead::kSlate:
                what = "the slate";
                break;
        }
        faults.push_back(what + " on picture " + std::to_string(check.frame) + " (" +
                         check.timecode + ") reads " +
                         (check.found ? Text(*check.found) : "nothing: it was not decoded") +
                         ", not " + Text(check.expected));
    }
    return faults;
}

}  // namespace host::verify
