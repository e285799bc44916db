// The timecode a file keeps past its first frame's: each label a source
// gives its pictures (a timecode track's samples, the MPEG-2 GOP headers,
// SMPTE 12M timecode on the pictures) checked against the one before it
// at the clip's rate as the file is read, so that no source is held whole;
// then each source against the start the file states, and a timecode
// track's span against the pictures'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marks/timecode_count.h"
#include "verify/verify_vocabulary.h"

namespace host::verify {

// "HH:MM:SS:FF" (';' or '.' before FF: drop-frame, at a drop-frame rate)
// as a label of the rate; none for text of another form, a label past the
// rate's frames or one drop-frame skips.
std::optional<Timecode> ParseTimecode(const std::string& text, std::int32_t rateNum,
                                      std::int32_t rateDen);

// Where a source's labels stop following each other.
struct TimecodeBreak {
    std::int64_t picture;  // the picture the label is for, counted from the first, 0 on
    std::string expected;  // the label the one before leads to
    std::string found;
};

// One source's labels, in the order they are read.
class TimecodeRun {
  public:
    // A break past these is counted, not listed.
    static constexpr std::size_t kListedBreaks = 5;

    // Labels counted at the clip's rate (one timecode counts); source
    // names them in sentences ("the timecode track (stream 2)").
    TimecodeRun(std::string source, std::int32_t rateNum, std::int32_t rateDen);

    // The label of picture `picture` (counted from the clip's first),
    // frames from 00:00:00:00 as FrameNumber counts them.
    void Add(std::int64_t picture, std::int64_t frames, bool dropFrame);
    // A label that is no timecode of the rate (text as the file keeps it).
    void AddUnreadable(std::int64_t picture, const std::string& text);
    // The pictures a timecode track's samples cover, in seconds from the
    // clip's first picture: from the first sample's start to the last one's end.
    void Cover(double fromSeconds, double toSeconds);

    const std::string& Source() const { return mSource; }
    std::int64_t Labels() const { return mLabels; }
    // The label the first picture takes by the first label read.
    std::optional<Timecode> Start() const;
    const std::vector<TimecodeBreak>& Breaks() const { return mBreaks; }
    std::int64_t BreakCount() const { return mBreakCount; }
    // A timecode track's span; none for timecode on the pictures.
    std::optional<double> FromSeconds() const { return mFrom; }
    std::optional<double> ToSeconds() const { return mTo; }
    std::int32_t RateNum() const { return mRateNum; }
    std::int32_t RateDen() const { return mRateDen; }

  private:
    std::string Label(std::int64_t frames, bool dropFrame) const;
    void Break(std::int64_t picture, std::string expected, std::string found);

    std::string mSource;
    std::int32_t mRateNum;
    std::int32_t mRateDen;
    std::int64_t mLabels = 0;
    std::optional<std::int64_t> mStartFrames;  // the first picture's, by the first label
    bool mStartDrop = false;
    std::optional<std::int64_t> mLastPicture;
    std::int64_t mLastFrames = 0;  // unset after an unreadable label
    bool mLastDrop = false;
    bool mLastReadable = false;
    std::vector<TimecodeBreak> mBreaks;
    std::int64_t mBreakCount = 0;
    std::optional<double> mFrom;
    std::optional<double> mTo;
};

// The first frame's timecode: as the file states it, else as the first
// source that labels the pictures puts it; "" when there is none.
std::string FirstFrameTimecode(const std::string& stated, const std::vector<TimecodeRun>& runs);

// The faults of the runs read: breaks (timecode-break), a source whose
// start is not the one the file states or another source's
// (timecode-conflict), a timecode track that starts after the first
// picture or ends before the last (timecode-coverage). stated is the
// first frame's timecode the file states ("" none); fps the clip's rate;
// picturesSeconds how long the pictures read last, from the first.
std::vector<ClipFault> TimecodeFaults(const std::vector<TimecodeRun>& runs,
                                      const std::string& stated, double fps,
                                      double picturesSeconds);

}  // namespace host::verify
