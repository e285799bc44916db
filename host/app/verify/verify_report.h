// What verify found, for people (one line per finding, the verdict first)
// and as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "verify/audio_analysis.h"
#include "verify/clip_timing.h"
#include "verify/completeness.h"
#include "verify/expectations.h"
#include "verify/media_reader.h"
#include "verify/video_analysis.h"

namespace host::verify {

struct VerifyReport {
    std::string file;
    std::optional<VideoReport> video;
    std::vector<AudioReport> audio;
    std::vector<std::string> problems;  // reading errors
    std::vector<ClipFault> faults;      // of the file as a whole
    std::vector<std::string> notes;     // how the file was read, where it left a choice
    ContainerFacts container;
    std::optional<VideoStreamInfo> videoInfo;  // the video stream read, as the file states it
    std::vector<StreamCoverage> coverage;      // the streams read
    Expectations expected;                     // what it was checked against
    ClipTiming timing;                         // sync, continuity, the leader's marks
    // The pictures of a leader before the programme, as the export's record
    // says: the card and the signal are measured on the programme after them.
    std::int64_t leaderPictures = 0;
    // The sources of timecode past the first frame's, as read.
    std::vector<TimecodeRun> timecode;
    bool timecodeUncounted = false;  // the clip's rate is one timecode cannot count
};

// Whether every verdict is intact and nothing is wrong with the file as a
// whole (a file with neither bars nor signals, or one that could not be
// read to its end, is not).
bool AllIntact(const VerifyReport& report);

nlohmann::json ReportJson(const VerifyReport& report);
std::string ReportText(const VerifyReport& report);

}  // namespace host::verify
