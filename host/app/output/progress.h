// A one-line progress bar on a terminal, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// Where a run stands: frames done of total, the seconds it has taken and
// the clip's frame rate (for the speed against real time; 0: unknown).
struct ProgressState {
    std::int64_t done = 0;
    std::int64_t total = 0;
    double elapsedSeconds = 0.0;
    double clipFrameRate = 0.0;
};

// "[#####.....]  40/125 frames  62 fps  2.5x  0:03 left", fitted to columns
// less one (a line that fills the last column wraps on some terminals): the
// bar takes what the words leave, down to kMinBar; narrower, the speed, the
// rate and the bar go in turn, and at last the line is cut. Rates and the
// time left show once a frame is done.
std::string ProgressLine(const ProgressState& state, int columns);

// Draws on out while it is enabled, fitted to the terminal's width as it
// is at each redraw, at most ten times a second. Used by one thread.
class Progress {
  public:
    Progress(std::FILE* out, std::int64_t total, double clipFrameRate, bool enabled);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Erases the line.
    ~Progress();

    void Update(std::int64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    std::FILE* mOut;
    std::int64_t mTotal;
    double mClipFrameRate;
    bool mEnabled;
    Clock::time_point mStart = Clock::now();
    Clock::time_point mLastDraw{};
};

// Whether a progress bar belongs on stderr: a terminal, not asked to be quiet.
bool ProgressWanted(bool quiet);

}  // namespace host
