// Where each decoded picture came from in the source, from the frame
// numbers burnt into the pictures: frames dropped, repeated, frozen or
// jumped over, and the rate the source was made at against the file's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::verify {

// One decoded picture, in the order the stream shows them.
struct CodedPicture {
    double seconds;                     // its time, from the stream's first picture
    std::optional<std::int64_t> frame;  // the number its code carries; none: unreadable
};

// A picture held this long or longer is a frozen stretch; shorter, its
// extra pictures are repeated frames. A fifth of a second is five pictures
// at 25 fps: more than a frame rate converter or an encoder's duplicate
// ever repeats, less than any freeze a viewer would notice.
inline constexpr double kFrozenSeconds = 0.2;
// Frames missing over this long a stretch are a jump (an edit, a splice),
// not frames dropped.
inline constexpr double kJumpSeconds = 1.0;
// The source's rate is the file's when they agree to this share (the
// estimate from a few seconds of codes is a few parts in 10^4 off).
inline constexpr double kSameRateShare = 0.005;

struct ContinuityEvent {
    std::int64_t frame;  // dropped, jumps: the frame shown before; repeated, frozen: the frame held
    std::int64_t count;  // frames missing, or pictures shown beyond the first
    std::int64_t toFrame;  // jumps: the frame shown after; otherwise frame
    double seconds;        // where it shows in the file: the first picture after the gap, or
                           // the first extra picture
    std::string timecode;  // the same as the file's timecode labels it
};

struct ContinuityReport {
    std::int64_t picturesDecoded = 0;
    std::int64_t framesRead = 0;  // pictures whose code was read
    std::optional<std::int64_t> firstFrame;
    std::optional<std::int64_t> lastFrame;
    std::vector<ContinuityEvent> dropped;
    std::vector<ContinuityEvent> repeated;
    std::vector<ContinuityEvent> frozen;
    std::vector<ContinuityEvent> jumps;
    double fileFps = 0.0;
    std::optional<double> sourceFps;  // none: too few codes read to tell
    // The pictures were converted from another rate: the repeats and drops
    // the conversion makes are its pattern, not faults; only what goes
    // beyond it is listed.
    bool converted = false;
};

// Labels a time of the file as the file's timecode does.
using TimecodeLabel = std::function<std::string(double seconds)>;

// stated: the source's rate as its maker recorded it, if known.
ContinuityReport AnalyseContinuity(const std::vector<CodedPicture>& pictures, double fileFps,
                                   const TimecodeLabel& label,
                                   std::optional<double> stated = std::nullopt);

// The frame rates sources are made at: an estimate within kNominalShare of
// one of them is taken as the nearest. A rate and its 1001 rate are 0.1 %
// apart: a few seconds of a conversion's codes cannot tell them apart,
// so the rate the source states, when it does, is taken over them.
inline constexpr double kNominalShare = 0.01;
std::optional<double> NominalRate(double estimate);

}  // namespace host::verify
