// A one-line progress bar on a terminal, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// "[#########...........]  40/125 frames  0:03 left": the bar, the count and
// the time left (absent while unknown).
std::string ProgressLine(std::int64_t done, std::int64_t total, double secondsLeft);

// Draws on out while it is enabled; redraws at most a few times a second.
// Used by one thread.
class Progress {
  public:
    Progress(std::FILE* out, std::int64_t total, bool enabled);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Erases the line.
    ~Progress();

    void Update(std::int64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    std::FILE* mOut;
    std::int64_t mTotal;
    bool mEnabled;
    Clock::time_point mStart = Clock::now();
    Clock::time_point mLastDraw{};
};

// Whether a progress bar belongs on stderr: a terminal, not asked to be quiet.
bool ProgressWanted(bool quiet);

}  // namespace host
