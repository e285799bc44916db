/*
 * Converts between timecode labels and frame counts, both counted from 00:00:00:00. The arithmetic
 * runs on the whole number of frames a label second holds, and drop-frame is a correction on top:
 * skipped labels are subtracted going to a frame number and added back going to a label. The two
 * directions must use the same skip count, or labels would not survive a round trip.
 */
#include "marks/timecode_count.h"

#include <cstdio>

namespace host {

std::string Timecode::Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", hours, minutes, seconds,
                  dropFrame ? ';' : ':', frames);
    return text;
}

int TimecodeFrames(std::int32_t rateNum, std::int32_t rateDen) {
    if (rateDen == 1 && rateNum > 0) {
        return rateNum;
    }
    // 24000/1001 counts as 24.
    if (rateDen == 1001 && rateNum > 0 && rateNum % 1000 == 0) {
        return rateNum / 1000;
    }
    return 0;
}

bool DropFrameRate(std::int32_t rateNum, std::int32_t rateDen) {
    return rateDen == 1001 && (rateNum == 30000 || rateNum == 60000);
}

bool SkippedLabel(const Timecode& tc, std::int32_t rateNum, std::int32_t rateDen) {
    // A fifteenth of the rate gives the labels skipped: 2 of 30, 4 of 60.
    const int skipped = TimecodeFrames(rateNum, rateDen) / 15;
    return tc.dropFrame && tc.seconds == 0 && tc.minutes % 10 != 0 && tc.frames < skipped;
}

std::int64_t FrameNumber(const Timecode& tc, std::int32_t rateNum, std::int32_t rateDen) {
    const std::int64_t perSecond = TimecodeFrames(rateNum, rateDen);
    const std::int64_t minutes = std::int64_t{tc.hours} * 60 + tc.minutes;
    std::int64_t frames = (minutes * 60 + tc.seconds) * perSecond + tc.frames;
    if (tc.dropFrame) {
        // Every minute begun since zero skips labels except the tenths: 00:10:00;00 at 30000/1001
        // is 18000 - 2 x (10 - 1) = 17982.
        frames -= perSecond / 15 * (minutes - minutes / 10);
    }
    return frames;
}

Timecode TimecodeOfFrame(std::int64_t frame, std::int32_t rateNum, std::int32_t rateDen,
                         bool dropFrame) {
    const std::int64_t perSecond = TimecodeFrames(rateNum, rateDen);
    std::int64_t count = frame;
    if (dropFrame) {
        // Ten minutes hold 10 x 60 x perSecond labels less 9 x skipped.
        const std::int64_t skipped = perSecond / 15;
        const std::int64_t perMinute = perSecond * 60 - skipped;
        const std::int64_t perTenMinutes = perSecond * 600 - 9 * skipped;
        const std::int64_t tens = count / perTenMinutes;
        const std::int64_t rest = count % perTenMinutes;
        // The first minute of ten keeps all its labels.
        const std::int64_t extra =
            rest < perSecond * 60 ? 0 : skipped * ((rest - perSecond * 60) / perMinute + 1);
        // Frame 1800 at 30000/1001 has tens 0 and rest 1800, so extra is 2 x (0 / 1798 + 1) = 2;
        // count 1802 then reads as 00:01:00;02.
        count += 9 * skipped * tens + extra;
    }
    const std::int64_t seconds = count / perSecond;
    return Timecode{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60), static_cast<int>(count % perSecond), dropFrame};
}

}  // namespace host
