// Short tone bursts found in a stream as it is read: the sync marks' bursts
// and the leader's pips, each a frame's worth of one sine that replaces
// the sound on its channels, starting at phase 0 on its first sample.
// Each burst's first sample is found to the sample, from the sine's phase
// across its inside and the edge where the sound stops being that sine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace host::verify {

// A block of a millisecond holds a burst when this share of its power is
// at the burst's frequency (a lone sine: all of it, but for the block's
// partial cycle) and it is louder than kQuietest (-50 dBFS as a mean square
// of a sine's peak; the marks are at -20 dBFS).
inline constexpr double kBurstShare = 0.7;
inline constexpr double kQuietest = 0.5e-5;
// A run of such blocks is a burst when it lasts as one frame does at the
// rates clips are made at (16.7 ms at 60 fps to 41.7 ms at 23.976 fps),
// with a millisecond either side for the blocks the edges cut: a steady
// tone at the same frequency is no burst.
inline constexpr double kShortestBurstMs = 12.0;
inline constexpr double kLongestBurstMs = 50.0;

struct ToneBurst {
    double sample;     // the first sample, in the stream's samples from its first
    double frequency;  // the one of those looked for
    int channels;      // how many channels carry it there
};

class ToneBurstFinder {
  public:
    // frequencies: those looked for, each below half the rate.
    ToneBurstFinder(int sampleRate, int channels, std::vector<double> frequencies);
    ~ToneBurstFinder();
    ToneBurstFinder(const ToneBurstFinder&) = delete;
    ToneBurstFinder& operator=(const ToneBurstFinder&) = delete;

    void Add(const float* const* channels, std::int64_t count);
    // Every burst found, in order; channels carrying one within a
    // millisecond of each other are one burst (their median first sample).
    std::vector<ToneBurst> Finish();
    // While the stream is read: the bursts found so far (those whose run
    // has ended), as Finish gives them; and a count of the runs found on
    // every channel, which grows as each is.
    std::vector<ToneBurst> FoundSoFar() const;
    std::size_t RunsFound() const;

  private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
