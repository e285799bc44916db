// What a leader's pictures show where its programme is placed, read from
// a few of them by their luma alone: each countdown flash white, each
// second's number a figure on black, the black after the 2-pop black; and
// where the export's record says where its slate and black start, the bars
// (one picture, measured as the card), the slate (a figure on black) and
// the black before the countdown. The programme alone does not place those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/media_reader.h"

extern "C" {
struct AVFrame;
}

namespace host::verify {

// How a leader's picture reads, between the code band at the top and the
// caption line at the bottom (the marks burnt in over every picture).
// kCard: the card, as the bars are measured (not by luma).
enum class LeaderLook { kWhite, kBlack, kFigure, kOther, kCard };
inline constexpr std::array<std::string_view, 5> kLeaderLookNames = {
    "white", "black", "figure on black", "picture", "the card"};
inline std::string Text(LeaderLook look) {
    return std::string(kLeaderLookNames[std::size_t(look)]);
}

// A picture's luma reads black when no more than this share of its samples
// is lit past kLitLevel of the way from black to white; white when its
// middle is kWhitePicture of the way; a figure on black when at least
// kFigureShare of it is lit and at least kDarkShare stays black.
inline constexpr double kLitLevel = 0.1;
inline constexpr double kBlackLitShare = 0.001;
inline constexpr double kFigureShare = 0.002;
inline constexpr double kDarkShare = 0.5;

// nullopt for a picture whose luma cannot be read.
std::optional<LeaderLook> LookOf(const AVFrame& picture);

enum class LeaderPartRead { kFlash, kNumber, kBlack, kBars, kSlate };
inline constexpr std::array<std::string_view, 5> kLeaderPartNames = {"flash", "number", "black",
                                                                     "bars", "slate"};

struct LeaderPictureCheck {
    LeaderPartRead part;
    int number = 0;      // the countdown's number: 8 down to 2 (0 for the black)
    std::int64_t frame;  // counted from the stream's first picture
    std::string timecode;
    LeaderLook expected;
    std::optional<LeaderLook> found;  // none: the picture was not decoded or not read
    bool Right() const { return found == expected; }
};

class LeaderCheck {
  public:
    // The leader before picture programme of the video stream, labelled by
    // its timecode (from 00:00:00:00 without one). Checks nothing where
    // timecode cannot count the rate or the countdown would start before
    // the stream.
    // slate and black: the first frames of the slate and of the black
    // after it, where the record says.
    LeaderCheck(const VideoStreamInfo& video, std::int64_t programme,
                std::optional<std::int64_t> slate = {}, std::optional<std::int64_t> black = {});

    // Whether the picture at seconds (from the stream's first) is one read.
    bool Wants(double seconds) const;
    // A picture wanted; returns whether it is white all over (a flash,
    // where the leader's flashes are looked for: the planned ones and
    // their neighbours).
    bool Add(const AVFrame& picture, double seconds);

    // Whether the picture at seconds is the one of the bars measured as the
    // card (by the caller, which says how it read with BarsRead).
    bool IsBars(double seconds) const;
    void BarsRead(bool card);

    // The pictures read, in order; empty where nothing was planned.
    const std::vector<LeaderPictureCheck>& Checks() const { return mChecks; }
    bool Planned() const { return !mChecks.empty(); }

  private:
    std::optional<std::int64_t> FrameAt(double seconds) const;

    double mFps = 0.0;
    std::vector<LeaderPictureCheck> mChecks;
    std::vector<std::int64_t> mFlashes;  // the flashes' pictures, whose neighbours are read too
};

// The faults of the pictures read: one sentence for each picture that
// does not read as it should.
std::vector<std::string> LeaderFaults(const std::vector<LeaderPictureCheck>& checks);

}  // namespace host::verify
