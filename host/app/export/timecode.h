// The start timecode of an exported clip, checked against its frame rate.
#pragma once

#include <cstdint>
#include <string>

#include "marks/timecode_count.h"

namespace host {

// Parses "HH:MM:SS:FF" (two digits each; ';' before the frames for
// drop-frame) for a clip of rateNum / rateDen frames per second. UsageError
// when it is malformed or names no frame at that rate: hours past 23,
// minutes or seconds past 59, frames past the rate's last, drop-frame at a
// rate other than 30000/1001 and 60000/1001, a label that drop-frame skips
// (00:01:00;00), or a rate that timecode cannot count (12.5 fps).
Timecode ParseTimecode(const std::string& text, std::int32_t rateNum, std::int32_t rateDen);

}  // namespace host
