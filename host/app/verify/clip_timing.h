// A clip's timing as verify reports it: the audio-to-video offset and
// where it was measured from, the pictures' continuity from their frame
// codes, and the leader's 2-pop.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/audio_analysis.h"
#include "verify/completeness.h"
#include "verify/continuity.h"
#include "verify/leader_check.h"
#include "verify/mark_sync.h"
#include "verify/verify_vocabulary.h"

namespace host::verify {

struct SyncReport {
    SyncSource measuredFrom = SyncSource::kContainer;
    int stream = -1;                 // the audio stream measured
    std::optional<double> offsetMs;  // positive: audio late
    std::optional<double> driftPpm;  // positive: the audio falls later as the clip runs
    bool drifts = false;             // the drift is more than the measurement's resolution
    std::size_t pairs = 0;           // marks paired
    std::vector<OffsetChange> changes;
    // Per window of kSyncWindows, when there is an offset.
    std::optional<std::array<bool, kSyncWindowCount>> within;
};

// The leader's 2-pop as found: its picture (counted from the stream's
// first), that picture's timecode, and its pip against it.
struct TwoPopReport {
    std::int64_t frame = 0;
    std::string timecode;
    std::optional<double> audioOffsetMs;  // positive: the pip is late
};

struct LeaderReport {
    std::optional<TwoPopReport> twoPop;
    // The programme's first picture (counted from the stream's first), and
    // what placed it; none where neither the record nor the essence did.
    std::optional<LeaderSource> programmeFrom;
    std::int64_t programmeFrame = 0;
    // The leader's pictures read where the programme is placed.
    std::vector<LeaderPictureCheck> pictures;
};

struct ClipTiming {
    SyncReport sync;
    std::optional<ContinuityReport> continuity;  // when the pictures carry frame codes
    std::optional<LeaderReport> leader;          // when the clip has a leader's countdown
};

// The offset today's audio analysis measured against the container's
// start: the first stream's that has one.
SyncReport ContainerSync(const std::vector<AudioReport>& audio);

// Fills within from offsetMs (and every pair's offset, for marks).
void JudgeWindows(SyncReport& sync, const std::vector<double>& offsetsMs);

// The faults the timing shows: breaks in the pictures, an offset by the
// marks or the signal past kOffsetToleranceMs.
std::vector<ClipFault> TimingFaults(const ClipTiming& timing);

// The report's keys "sync", "continuity" and "leader" (null without).
void AddTimingJson(const ClipTiming& timing, nlohmann::json& report);
// Its lines, each starting with two spaces but the first.
std::string TimingText(const ClipTiming& timing);

}  // namespace host::verify
