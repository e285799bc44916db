// What verify found, for people (one line per finding, the verdict first)
// and as one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "verify/audio_analysis.h"
#include "verify/video_analysis.h"

namespace host::verify {

struct VerifyReport {
    std::string file;
    std::optional<VideoReport> video;
    std::vector<AudioReport> audio;
    std::vector<std::string> problems;  // reading errors
};

// Whether every verdict is intact (a file with neither bars nor signals is not).
bool AllIntact(const VerifyReport& report);

nlohmann::json ReportJson(const VerifyReport& report);
std::string ReportText(const VerifyReport& report);

}  // namespace host::verify
