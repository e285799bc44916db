/*
 * Reads a timecode label and checks it against a frame rate. The checks run from form to rate,
 * then ranges, then drop-frame rules, and each relies on those before it; the first to fail throws
 * a UsageError quoting the text.
 */
#include "export/timecode.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <cctype>

#include "host_error.h"

namespace host {
namespace {

// Needs two characters from at onwards, which the caller's length check ensures; value is
// untouched on failure.
bool TwoDigits(const std::string& text, std::size_t at, int& value) {
    // isdigit is undefined for negative values, which a plain char may hold, hence the casts.
    if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return false;
    }
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

}  // namespace

Timecode ParseTimecode(const std::string& text, std::int32_t rateNum, std::int32_t rateDen) {
    const std::string rate =
        std::to_string(rateNum) + (rateDen == 1 ? "" : "/" + std::to_string(rateDen)) + " fps";
    const auto bad = [&](const std::string& why) {
        return UsageError("bad timecode '" + text + "': " + why);
    };
    Timecode tc{};
    // The length is tested first, so every index after it is within the text.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' ||
        (text[8] != ':' && text[8] != ';') || !TwoDigits(text, 0, tc.hours) ||
        !TwoDigits(text, 3, tc.minutes) || !TwoDigits(text, 6, tc.seconds) ||
        !TwoDigits(text, 9, tc.frames)) {
        throw bad("expected HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame");
    }
    tc.dropFrame = text[8] == ';';
    const int frames = TimecodeFrames(rateNum, rateDen);
    // Filled only to learn whether libavutil accepts the rate; its contents are not used.
    AVTimecode check{};
    if (frames == 0 || av_timecode_init_from_components(&check, AVRational{rateNum, rateDen}, 0, 0,
                                                        0, 0, 0, nullptr) < 0) {
        throw bad("timecode cannot count frames at " + rate);
    }
    if (tc.hours > 23 || tc.minutes > 59 || tc.seconds > 59) {
        throw bad("hours run to 23, minutes and seconds to 59");
    }
    // Labels count from 0, so at 25 frames a second the last is 24.
    if (tc.frames >= frames) {
        throw bad("frames run to " + std::to_string(frames - 1) + " at " + rate);
    }
    if (tc.dropFrame) {
        if (!DropFrameRate(rateNum, rateDen)) {
            throw bad("drop-frame is for 30000/1001 and 60000/1001 fps, not " + rate +
                      "; write ':' before the frames");
        }
        // Asked only once the rate is known to suit drop-frame.
        if (SkippedLabel(tc, rateNum, rateDen)) {
            // 30 frames give 00 to 1, and 60 give 00 to 3.
            throw bad("drop-frame has no frames 00 to " + std::to_string(frames / 15 - 1) +
                      " at the start of minute " + std::to_string(tc.minutes));
        }
    }
    return tc;
}

}  // namespace host
