// The marks a clip carries in its essence, read as the file is: every
// picture's frame code and sync flash, each audio stream's bursts, and from
// them the clip's timing (continuity, the offset by the marks, or by the
// identification signal against the frame codes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "marks/mark_picture.h"
#include "verify/clip_timing.h"
#include "verify/media_reader.h"

extern "C" {
struct AVFrame;
}

namespace host::verify {

struct VerifyReport;

// The picture's luma plane as the marks are read from it: planar, in
// native words of up to 16 bits, at the levels its range tag gives; none
// for other pictures.
std::optional<marks::LumaView> LumaOf(const AVFrame& picture);

// Whether a picture carries marks to read: a frame code (read or damaged)
// or a lit flash. The module's bars alone carry neither.
bool CarriesMarks(const AVFrame& picture);

// Sound held until the first picture says whether to look for bursts: a
// muxer interleaves a stream's packets within a second or so of the
// other's, and a chain that delays the sound by more does not move its
// packets.
inline constexpr double kHeldSeconds = 10.0;
// And no more than this many samples a stream (32 MB), whatever its
// channels and rate.
inline constexpr double kMostHeldSamples = 8.0 * 1024 * 1024;
// A picture is white all over (a leader's countdown flash) when its middle
// is this share of the way from black to white; a leader's countdown
// flashes a second apart, to a picture either way (50 fps and less).
inline constexpr double kWhitePicture = 0.75;
inline constexpr double kCountdownSlackSeconds = 0.021;
// A pip belongs to a white picture within this of it.
inline constexpr double kPipNearSeconds = 0.5;

// What is looked for beyond the marks the first picture shows.
enum class CountdownSearch {
    kNone,  // the export's record says whether a leader comes first
    // The file keeps no record: each audio stream is searched for a
    // leader's countdown, its pips a second apart (the pictures are read
    // as the first one says).
    kPips,
    // A countdown was found: every picture is read for its flashes, as
    // where the pictures carry marks.
    kLeader,
    // No pips were heard, and some pictures are not the card: every
    // picture is read for a whole countdown's flashes a second apart.
    kFlashes,
    // The export's record places a leader: each audio stream is searched
    // for its pips, and its flashes are the pictures AddLeaderPicture is
    // told of (unless every picture is read for marks).
    kRecord,
};

class MarkAnalysis {
  public:
    // The streams read, as the reader's sink is told of them.
    MarkAnalysis(const std::optional<VideoStreamInfo>& video,
                 const std::vector<AudioStreamInfo>& audio,
                 CountdownSearch search = CountdownSearch::kNone);
    ~MarkAnalysis();
    MarkAnalysis(const MarkAnalysis&) = delete;
    MarkAnalysis& operator=(const MarkAnalysis&) = delete;

    // Whether the pictures carry marks, once the first is decoded: until
    // then the sound is held (up to kHeldSeconds), then read for bursts
    // (or a countdown's pips alone) or let go. Returns whether every
    // picture is to be read (marks, or a leader's flashes).
    bool Decide(bool marked);
    // Every picture in the order shown, seconds from the stream's first.
    void AddPicture(const AVFrame& picture, double seconds);
    // A picture of the leader read where not every picture is, white all
    // over (a countdown's flash), at seconds from the stream's first.
    void AddLeaderWhite(double seconds);
    // Audio stream number stream's first sample, in container time, as the
    // decoder presents it (in place of the stream's start it was given).
    void StartsAt(std::size_t stream, double seconds);
    // Audio stream number stream (an index into the list given).
    void AddSamples(std::size_t stream, const float* const* channels, std::int64_t count);
    // The samples of audio stream number stream that its bursts replace
    // (a frame's worth each, at the pictures' rate), once it is read.
    std::vector<std::pair<std::int64_t, std::int64_t>> BurstSamples(std::size_t stream);
    // The timing from what was read and the report so far (its audio, its
    // expected rate); the offset against the container's start where the
    // essence holds no marks.
    ClipTiming Finish(const VerifyReport& report);
    // kPips, while the file is read: whether a whole countdown's pips, a
    // second apart, have been heard in one stream so far; kFlashes: whether
    // a whole countdown's flashes have been seen.
    bool CountdownHeard();
    // Where a leader's countdown in the essence places the programme: its
    // first picture (counted from the stream's first), kCountdownLast
    // seconds of timecode after the 2-pop. The countdown is a whole one's
    // pips a second apart in one stream; the 2-pop the last of them: with
    // kLeader, on the white picture FindLeader takes (none unless it is
    // within kPipNearSeconds of the pip, or without a programme after
    // it), else on the picture the pip falls on. None without such pips,
    // and with kNone. Where no stream has such pips, with kFlashes and
    // kLeader, the 2-pop is the last of a whole countdown's flashes a
    // second apart. Once the file is read (or the reading stopped).
    std::optional<std::int64_t> CountdownProgramme();

  private:
    struct State;
    static std::optional<LeaderReport> FindLeader(State& state, const TimecodeLabel& label);
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
