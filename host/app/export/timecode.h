// The start timecode of an exported clip, checked against its frame rate.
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

// Parses "HH:MM:SS:FF" (two digits each; ';' before the frames for
// drop-frame) for a clip of rateNum / rateDen frames per second. UsageError
// when it is malformed or names no frame at that rate: hours past 23,
// minutes or seconds past 59, frames past the rate's last, drop-frame at a
// rate other than 30000/1001 and 60000/1001, a label that drop-frame skips
// (00:01:00;00), or a rate that timecode cannot count (12.5 fps).
Timecode ParseTimecode(const std::string& text, std::int32_t rateNum, std::int32_t rateDen);

// The frames from 00:00:00:00 to tc at rateNum / rateDen (a rate
// ParseTimecode accepted tc at): drop-frame labels it skips are not
// counted, so 00:01:00;02 is frame 1800 at 30000/1001.
std::int64_t FrameNumber(const Timecode& tc, std::int32_t rateNum, std::int32_t rateDen);

}  // namespace host
