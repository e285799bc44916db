/*
 * Checks timecode labels as they are fed in, then turns what was gathered into fault sentences.
 * Labels must arrive in reading order, because a label is judged against the one remembered from
 * the previous call; a run keeps that last label, the start implied by the first and a short list
 * of breaks, not the labels themselves. Comparison is done on frame counts wrapped at a day, which
 * become text again for messages. TimecodeFaults belongs after the last label, when it holds the
 * runs to one shared start.
 */
#include "verify/timecode_runs.h"

#include <cmath>
#include <cstdio>

#include "verify/wording.h"

namespace host::verify {

std::optional<Timecode> ParseTimecode(const std::string& text, std::int32_t rateNum,
                                      std::int32_t rateDen) {
    const int perSecond = TimecodeFrames(rateNum, rateDen);
    int h = 0;
    int m = 0;
    int s = 0;
    int f = 0;
    char separator = ':';
    char rest = 0;
    // Exactly five conversions must succeed: a sixth means a character was left over after the
    // frames. The checks below zero are needed because %2d also accepts a sign, as in "-1".
    if (perSecond == 0 || text.size() != 11 ||
        std::sscanf(text.c_str(), "%2d:%2d:%2d%c%2d%c", &h, &m, &s, &separator, &f, &rest) != 5 ||
        h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= perSecond ||
        (separator != ':' && separator != ';' && separator != '.')) {
        return std::nullopt;
    }
    // A ';' or '.' at a rate without drop-frame is accepted but read as non-drop.
    const Timecode tc{h, m, s, f, separator != ':' && DropFrameRate(rateNum, rateDen)};
    if (SkippedLabel(tc, rateNum, rateDen)) {
        return std::nullopt;
    }
    return tc;
}

namespace {

// The frames a day of labels counts: timecode wraps after 23:59:59.
std::int64_t DayFrames(std::int32_t rateNum, std::int32_t rateDen, bool dropFrame) {
    // At 25 fps this is 24 x 3600 x 25 = 2160000.
    return FrameNumber(Timecode{24, 0, 0, 0, dropFrame}, rateNum, rateDen);
}

std::int64_t Wrapped(std::int64_t frames, std::int64_t day) {
    // % keeps the sign of a negative count, so the day is added and the remainder taken again: -1
    // at 25 fps becomes 2159999, or 23:59:59:24. A day of 0 would divide by zero, so the count
    // passes unchanged.
    return day > 0 ? ((frames % day) + day) % day : frames;
}

}  // namespace

TimecodeRun::TimecodeRun(std::string source, std::int32_t rateNum, std::int32_t rateDen)
    : mSource(std::move(source)), mRateNum(rateNum), mRateDen(rateDen) {}

std::string TimecodeRun::Label(std::int64_t frames, bool dropFrame) const {
    const bool drop = dropFrame && DropFrameRate(mRateNum, mRateDen);
    return TimecodeOfFrame(Wrapped(frames, DayFrames(mRateNum, mRateDen, drop)), mRateNum, mRateDen,
                           drop)
        .Text();
}

void TimecodeRun::Break(std::int64_t picture, std::string expected, std::string found) {
    // Counted even when the list is full, since TimecodeFaults reports the difference as further
    // breaks.
    ++mBreakCount;
    if (mBreaks.size() < kListedBreaks) {
        mBreaks.push_back({picture, std::move(expected), std::move(found)});
    }
}

void TimecodeRun::Add(std::int64_t picture, std::int64_t frames, bool dropFrame) {
    const bool drop = dropFrame && DropFrameRate(mRateNum, mRateDen);
    const std::int64_t day = DayFrames(mRateNum, mRateDen, drop);
    frames = Wrapped(frames, day);
    ++mLabels;
    if (!mStartFrames) {
        // Goes negative when the first label read is on a later picture and smaller than its
        // index; Start wraps it back into the day.
        mStartFrames = frames - picture;
        mStartDrop = drop;
    }
    if (mLastPicture && mLastReadable) {
        // Steps by the pictures between the two labels, so unlabelled pictures are no break: 100
        // on picture 10 leads to 102 on picture 12.
        const std::int64_t expected = Wrapped(mLastFrames + (picture - *mLastPicture), day);
        if (expected != frames || drop != mLastDrop) {
            Break(picture, Label(expected, mLastDrop), Label(frames, drop));
        }
    }
    // The found label becomes the new base even after a break, so one jump is reported once and
    // not again on every later picture.
    mLastPicture = picture;
    mLastFrames = frames;
    mLastDrop = drop;
    mLastReadable = true;
}

void TimecodeRun::AddUnreadable(std::int64_t picture, const std::string& text) {
    ++mLabels;
    // Always a break. The expected label can be worked out only if the previous one was readable;
    // the second of two unreadable labels in a row gets the general wording.
    Break(picture,
          mLastPicture && mLastReadable ? Label(mLastFrames + (picture - *mLastPicture), mLastDrop)
                                        : std::string("a timecode"),
          text + " (no timecode at this rate)");
    mLastPicture = picture;
    mLastReadable = false;
}

void TimecodeRun::Cover(double fromSeconds, double toSeconds) {
    // A day either way holds every clip; past it a timestamp is garbage.
    constexpr double kDay = 86400.0;
    // Written as a negated "less than" so that NaN is refused too. One bad end discards both.
    if (!(std::abs(fromSeconds) < kDay) || !(std::abs(toSeconds) < kDay)) {
        return;
    }
    // Repeated calls widen one span; a gap between two of them is not kept.
    mFrom = mFrom ? std::min(*mFrom, fromSeconds) : fromSeconds;
    mTo = mTo ? std::max(*mTo, toSeconds) : toSeconds;
}

std::optional<Timecode> TimecodeRun::Start() const {
    if (!mStartFrames) {
        return std::nullopt;
    }
    // Wraps by the start's own drop-frame flag, as later labels may have changed it.
    const std::int64_t day = DayFrames(mRateNum, mRateDen, mStartDrop);
    return TimecodeOfFrame(Wrapped(*mStartFrames, day), mRateNum, mRateDen, mStartDrop);
}

std::string FirstFrameTimecode(const std::string& stated, const std::vector<TimecodeRun>& runs) {
    if (!stated.empty()) {
        return stated;
    }
    for (const TimecodeRun& run : runs) {
        if (const std::optional<Timecode> start = run.Start()) {
            return start->Text();
        }
    }
    return "";
}

std::vector<ClipFault> TimecodeFaults(const std::vector<TimecodeRun>& runs,
                                      const std::string& stated, double fps,
                                      double picturesSeconds) {
    std::vector<ClipFault> faults;
    auto at = [&](std::int64_t picture) {
        return "picture " + std::to_string(picture) +
               (fps > 0.0 ? Printf(" (%.3f s)", double(picture) / fps) : std::string());
    };
    // The start every source is held to: the file's stated one, else the first source's.
    std::optional<Timecode> reference;
    std::string referenceName = "the file's timecode";
    for (const TimecodeRun& run : runs) {
        // The stated text is tried at each run's rate until one accepts it; if none does, the
        // reference stays empty for the loop below to fill.
        if (!reference) {
            reference = ParseTimecode(stated, run.RateNum(), run.RateDen());
        }
    }
    for (const TimecodeRun& run : runs) {
        for (const TimecodeBreak& b : run.Breaks()) {
            faults.push_back({FaultCode::kTimecodeBreak, run.Source() + " breaks at " +
                                                             at(b.picture) + ": " + b.expected +
                                                             " expected, " + b.found + " found"});
        }
        if (const std::int64_t more = run.BreakCount() - std::int64_t(run.Breaks().size());
            more > 0) {
            faults.push_back({FaultCode::kTimecodeBreak,
                              run.Source() + " breaks " + std::to_string(more) +
                                  (more == 1 ? " more time" : " more times") + " past those"});
        }
        const std::optional<Timecode> start = run.Start();
        // Equal frame counts are not enough: a drop-frame start against a non-drop one is a
        // conflict as well.
        if (start && reference &&
            (FrameNumber(*start, run.RateNum(), run.RateDen()) !=
                 FrameNumber(*reference, run.RateNum(), run.RateDen()) ||
             start->dropFrame != reference->dropFrame)) {
            faults.push_back({FaultCode::kTimecodeConflict,
                              "the first picture is at " + start->Text() + " by " + run.Source() +
                                  ", at " + reference->Text() + " by " + referenceName});
        } else if (start && !reference) {
            reference = start;
            referenceName = run.Source();
        }
        if (run.FromSeconds() && run.ToSeconds() && fps > 0.0) {
            const double picture = 1.0 / fps;
            // Half a picture of slack absorbs timestamp rounding: 0.02 s at 25 fps.
            if (*run.FromSeconds() > 0.5 * picture) {
                faults.push_back(
                    {FaultCode::kTimecodeCoverage,
                     run.Source() +
                         Printf(" starts %.3f s after the first picture: ", *run.FromSeconds()) +
                         "the pictures before " + at(std::llround(*run.FromSeconds() * fps)) +
                         " have no timecode"});
            }
            // At 25 fps the slack is 0.06 s: with 10 s of pictures, a track ending at 9.96 s
            // passes, while one ending at 9.92 s is reported from picture 248 on.
            if (*run.ToSeconds() < picturesSeconds - 1.5 * picture) {
                faults.push_back(
                    {FaultCode::kTimecodeCoverage,
                     run.Source() +
                         Printf(" ends at %.3f s, the pictures at %.3f s: ", *run.ToSeconds(),
                                picturesSeconds) +
                         "the pictures from " + at(std::llround(*run.ToSeconds() * fps)) +
                         " on have no timecode"});
            }
        }
    }
    return faults;
}

}  // namespace host::verify
