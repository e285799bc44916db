// The sync marks: once a second, from the first frame of the programme, a
// one-frame white flash in FlashArea and, on the same frame's samples, a
// one-frame tone burst. Every kAccentEvery-th mark (seconds 0, 5, 10, ...)
// is an accent: its flash lights the whole area (the others its left half
// only) and its burst is at kAccentBurstHz (the others at kBurstHz), so a
// reader told the seconds apart over a span of kAccentEvery seconds: an
// offset of up to two and a half seconds either way is not mistaken for a
// smaller one.
//
// The burst replaces the signal on its channels for its samples (the
// signal is not mixed under it): kMarkAmplitude, starting at phase 0 on
// the mark's first sample. An identification signal keeps its pattern
// around the bursts; a reader of the signal leaves out each burst's
// samples.
#pragma once

#include <cstdint>
#include <vector>

#include "marks/mark_picture.h"

namespace host::marks {

// num / den frames a second, both positive.
struct Rate {
    std::int32_t num;
    std::int32_t den;
};

inline constexpr int kAccentEvery = 5;
inline constexpr double kBurstHz = 3000.0;
inline constexpr double kAccentBurstHz = 4500.0;
inline constexpr double kPipHz = 1000.0;  // the leader's countdown pips
// Bursts and pips at -20 dBFS (1.0 is 0 dBFS), a sine's peak.
inline constexpr double kMarkAmplitude = 0.1;

// The first frame that starts at or after `seconds` seconds: ceil(seconds x rate).
std::int64_t FrameOfSecond(std::int64_t seconds, Rate rate);

// The first sample at or after frame's start (both counted from the
// clip's start at sample 0): ceil(frame x sampleRate / rate). A frame's
// samples run from its first sample to the next frame's.
std::int64_t FirstSampleOfFrame(std::int64_t frame, Rate rate, std::int32_t sampleRate);

struct SyncMark {
    std::int64_t second;       // counted from the programme's first frame
    std::int64_t frame;        // in the clip
    std::int64_t firstSample;  // in the clip
    std::int64_t samples;      // the frame's samples
    bool accent;
    double frequency;  // of the burst, Hz
};

// Mark `second` of a programme whose first frame is the clip's frame
// firstFrame.
SyncMark SyncMarkAt(std::int64_t second, Rate rate, std::int32_t sampleRate,
                    std::int64_t firstFrame = 0);

// The marks of a programme of frameCount frames from firstFrame, in order.
std::vector<SyncMark> SyncMarks(std::int64_t frameCount, Rate rate, std::int32_t sampleRate,
                                std::int64_t firstFrame = 0);

// Sample i (0 on the first) of a tone burst or pip of frequency Hz.
float MarkToneSample(double frequency, std::int64_t i, std::int32_t sampleRate);

// The flash's white: the whole area for an accent, else its left half.
MarkBlock FlashBlock(int width, int height, bool accent);

// Draws the flash into a picture.
void DrawFlash(const MarkPicture& picture, bool accent);

enum class FlashRead { kNone, kFlash, kAccent };

// A half of the flash area counts as lit when the middle of it is nearer
// the view's white than its black by this share of the step.
inline constexpr double kFlashLit = 0.75;

// The flash a picture shows, read from the middle of each half of the area.
FlashRead ReadFlash(const LumaView& view);

}  // namespace host::marks
