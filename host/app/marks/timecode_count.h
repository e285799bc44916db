// Timecode labels and the frames they count, at the rates timecode counts:
// whole rates, and the 1001 rates counted as the whole rate they slow down
// (drop-frame at 30000/1001 and 60000/1001 skips labels to keep to the
// clock).
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct Timecode {
    int hours;
    int minutes;
    int seconds;
    int frames;
    bool dropFrame;  // written with ';' before the frames

    // "HH:MM:SS:FF", or "HH:MM:SS;FF" for drop-frame.
    std::string Text() const;
};

// The frames a second of timecode counts at rateNum / rateDen: the rate
// itself, 30 for 30000/1001 and the like; 0 for a rate timecode cannot
// count (12.5 fps, 25/2).
int TimecodeFrames(std::int32_t rateNum, std::int32_t rateDen);

// Whether the rate is one drop-frame counts (30000/1001, 60000/1001).
bool DropFrameRate(std::int32_t rateNum, std::int32_t rateDen);

// Whether drop-frame skips the label (00:01:00;00 and ;01 at 30000/1001,
// ;00 to ;03 at 60000/1001, in every minute but every tenth).
bool SkippedLabel(const Timecode& tc, std::int32_t rateNum, std::int32_t rateDen);

// The frames from 00:00:00:00 to tc at rateNum / rateDen (a rate
// timecode counts, a label it has): drop-frame labels it skips are not
// counted, so 00:01:00;02 is frame 1800 at 30000/1001.
std::int64_t FrameNumber(const Timecode& tc, std::int32_t rateNum, std::int32_t rateDen);

// The label of frame (counted from 00:00:00:00, 0 or more) at a rate
// timecode counts, drop-frame when dropFrame (a drop-frame rate only);
// hours run past 23 rather than wrap.
Timecode TimecodeOfFrame(std::int64_t frame, std::int32_t rateNum, std::int32_t rateDen,
                         bool dropFrame);

}  // namespace host
