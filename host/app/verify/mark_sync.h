// The audio-to-video offset from the marks found in the essence: each
// second's flash in the pictures paired with its tone burst in the sound,
// and the windows engineers judge an offset by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::verify {

// A mark found in the pictures or the sound: where it lies in the
// container's time (a picture's timestamp; a burst's first sample), and
// whether it is an accent (every kAccentEvery-th second's).
struct FoundMark {
    double seconds;
    bool accent;
};

// The windows an offset is judged by, each in its own standard's words
// (sound before vision, sound after it), here as the most the audio may be
// early and late in milliseconds.
struct SyncWindow {
    const char* name;  // the JSON key
    const char* text;  // as the report names it
    double earlyMs;
    double lateMs;
};
inline constexpr SyncWindow kSyncWindows[] = {
    {"ebu_r37", "EBU R 37", 40.0, 60.0},
    {"atsc_is191", "ATSC IS-191", 15.0, 45.0},
    {"itu_bt1359", "ITU-R BT.1359 (acceptability)", 90.0, 185.0},
};
inline constexpr std::size_t kSyncWindowCount = std::size(kSyncWindows);

// Two pairs' offsets more than this apart are a change of offset (a cut, a
// dropped or inserted stretch), not drift: a sample is 0.02 ms at 48 kHz,
// and a drift of 100 ppm moves the offset 0.1 ms a second.
inline constexpr double kOffsetStepMs = 1.0;
// A drift is said when the offset changes by more than this over the
// clip's marks, and by more than two samples: below it, the marks are
// where the timestamps put them.
inline constexpr double kDriftPpm = 5.0;

struct OffsetChange {
    double seconds;   // the first picture mark past the change, container time
    double offsetMs;  // from there on
};

struct MarkSyncResult {
    std::size_t pairs = 0;
    double offsetMs = 0.0;           // at the first pair; positive: audio late
    std::optional<double> driftPpm;  // the offset's slope over the first run of pairs
    double spanSeconds = 0.0;        // from the first pair to the last of that run
    bool drifts = false;             // past kDriftPpm and two samples over the span
    std::vector<OffsetChange> changes;
    std::vector<double> offsetsMs;  // every pair's, in order
    // Per window of kSyncWindows: every pair's offset within it.
    bool within[kSyncWindowCount] = {};
};

// Pairs each sound mark with its picture mark. The accents tell the
// seconds apart over accentEvery seconds: each sound accent's nearest
// picture accent, within half that, gives the offset roughly (their
// median), and each sound mark is paired with the picture mark of its kind
// nearest to where that offset puts it, within half a second. None when no
// mark pairs.
std::optional<MarkSyncResult> MeasureMarkSync(const std::vector<FoundMark>& pictures,
                                              const std::vector<FoundMark>& sounds, int accentEvery,
                                              int sampleRate);

// Whether an offset lies within a window.
bool Within(const SyncWindow& window, double offsetMs);

}  // namespace host::verify
