// What a chain did to the module's colour bars: pictures of a clip measured
// patch by patch against the module's own card at the clip's frame size.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/bars_layout.h"
#include "verify/card_geometry.h"
#include "verify/verify_vocabulary.h"

extern "C" {
struct AVFrame;
}

namespace host {
class ModuleSession;
}

namespace host::verify {

// Codes are compared on the 10-bit scale whatever the clip's depth. A patch
// fits when each of its planes' medians lies within this many codes of the
// expected value: 3 codes at 8 bits, which holds a lossy 8-bit 4:2:0 encode
// at a modest bitrate (inside a patch's inner area its medians move by a
// code or two), ProRes (well under 2 codes at 10 bits) and the rounding of a
// matrix or range conversion done at 8 bits, while every other hypothesis
// is off by 16 codes or more on some patch (BT.601 against BT.709 on the
// saturated bars, limited against full at black and white, Cb against Cr on
// any coloured bar).
inline constexpr double kCodeTolerance = 12.0;
// The share of patches that must fit for the card to count as found; the
// rest are what a damaged card has lost.
inline constexpr double kFoundShare = 0.6;
// An edge is where the layout puts it when the picture's luma crosses half
// its step within this many pixels of the boundary.
inline constexpr double kEdgeTolerance = 1.0;
// The card is moved (scaled, cropped, shifted) when at least this many of
// its edges are off: a move displaces every edge it does not happen to
// land on whole pixels (a sixth or more of them at the least scale), while
// a lossy codec at a low bitrate rings on one or two edges and leaves the
// rest in place.
inline constexpr int kMovedEdges = 3;
// Levels are changed when a straight-line change of luma and chroma gain
// explains every patch (to kCodeTolerance) and moves luma or chroma by more
// than a codec's noise: gains more than half a percent from 1, black more
// than kCodeTolerance / 4 codes from its place. A gamma is searched from
// kLowestGamma to 1 / kLowestGamma and named when it is more than
// kGammaTolerance from 1.
inline constexpr double kLevelGainTolerance = 0.005;
inline constexpr double kLowestGamma = 0.33;
inline constexpr double kGammaTolerance = 0.02;
// Something is drawn over the card where its patches' samples differ from
// the card by more than three times kCodeTolerance (a codec's noise inside a
// patch stays well within one), each beside another that differs, in at
// least kDifferingSamples samples and kDifferingShare of those taken:
// scattered samples are noise or grain, and a logo of 80x40 pixels on a
// 1280x720 card covers a thousandth of the samples.
inline constexpr double kDifferingCodes = 3.0 * kCodeTolerance;
inline constexpr int kDifferingSamples = 8;
inline constexpr double kDifferingShare = 0.0005;

// How the card lies in the picture: as drawn, mirrored left-right (a
// horizontal flip), upside down (a vertical flip), or turned half round
// (both). A card is measured as it lies.
enum class Orientation { kUpright, kMirrored, kUpsideDown, kTurned };
inline constexpr std::array<std::string_view, 4> kOrientationNames = {"upright", "mirrored",
                                                                      "upside-down", "turned"};
inline std::string Text(Orientation o) {
    return std::string(kOrientationNames[std::size_t(o)]);
}

// Noise is added when the codes of the card's flat patches spread about
// their medians by more than kGrainCodes rms on some plane (10-bit scale):
// the card's patches are flat, so the codes of a clean copy, lossless or
// lossy (H.264 down to CRF 35, HEVC, ProRes, DNxHR, MPEG-2, DV, MJPEG),
// keep to their medians but for a 4:2:0 round trip's chroma (1.2 codes),
// while FFmpeg's noise of strength 6 spreads them by 12 codes: 4 codes, an
// 8-bit code, is past every clean copy and under the least grain named.
inline constexpr double kGrainCodes = 4.0;
// Where grain is, a sample differs from its patch only by more than
// kDifferingCodes and kGrainSpreads times the grain: few samples of a
// grain lie beyond four times its rms, none of an even one beyond twice.
inline constexpr double kGrainSpreads = 4.0;

struct CodingHypothesis {
    Matrix matrix;
    Range range;
    int bits;      // the depth the codes are scaled for
    bool swapped;  // Cb and Cr exchanged
};

struct PatchResult {
    int index;
    PixelRect rect;
    std::array<double, 3> expected;  // Y, Cb, Cr at the clip's depth, best hypothesis
    std::array<double, 3> measured;  // medians over the inner area
    double error;                    // the largest plane error, on the 10-bit scale
};

struct RampResult {
    double first;  // luma at the ramp's ends, at the clip's depth
    double last;
    bool monotonic;
    double maxError;  // against the best hypothesis, at the clip's depth
};

// Levels a chain changed: the card's codes under a straight-line change,
// luma = gain x (code - black) + black + blackOffset and chroma = gain x
// (code - middle) + middle, on the 10-bit scale. Where no straight line
// explains luma, a gamma bends it between its black and its white: luma =
// a x t^(1 / gamma) + b, t the code as a share of the full scale (a filter
// on the codes) or of black to white (a grade); gain and blackOffset are
// then where that curve puts the card's black and white.
struct LevelChange {
    double lumaGain = 1.0;
    double blackOffset = 0.0;
    double chromaGain = 1.0;
    double gamma = 1.0;
    bool gammaOnFullScale = false;  // t from code 0 to the top, not black to white
    double worstResidual = 0.0;     // codes left unexplained, on the 10-bit scale
};

class RgbConverter;
class Planes;

struct VideoReport {
    int stream = -1;
    std::string codec;
    std::string pixelFormat;  // as decoded
    bool rgb = false;  // R'G'B', measured converted to Y'CbCr (the tags are the conversion's)
    int width = 0;
    int height = 0;
    int bits = 0;                        // the clip's depth
    std::string scan = "progressive";    // as decoded: "progressive", "tff" or "bff"
    std::optional<Matrix> taggedMatrix;  // none: not tagged, or tagged with another matrix
    std::string taggedMatrixName;        // the tag as the file names it; "" when not tagged
    std::optional<Range> taggedRange;    // none: not tagged
    // Where the matrix and range come from the codec's convention, not the
    // file: its name ("JPEG"); "" when the file states them.
    std::string tagsConvention;
    std::optional<Card> layout;  // none: not Testora bars
    Orientation orientation = Orientation::kUpright;
    VideoVerdict verdict = VideoVerdict::kUnreadable;
    std::optional<CodingHypothesis> best;
    std::array<double, 3> maxError{};   // per plane (Y, Cb, Cr), at the clip's depth
    double worstEdge = 0.0;             // pixels
    int edges = 0;                      // edges measured
    int edgesOff = 0;                   // of them, more than kEdgeTolerance from the card's
    std::optional<LevelChange> levels;  // when the patches fit only with their levels changed
    std::array<double, 3> grain{};      // the flat patches' spread, rms, 10-bit scale (GrainOf)
    PixelRect activePicture{};          // inside the blanking; the whole frame when there is none
    std::optional<CardPlacement> placement;  // the card not at the frame's size, where it is
    std::optional<PixelRect> differingArea;  // where the picture is not the card, sampled
    int differingSamples = 0;
    // Sampled pictures' times, from the stream's first, where the card was
    // there and where it was not, when both were seen.
    std::vector<double> barsSeconds;
    std::vector<double> noBarsSeconds;
    std::vector<PatchResult> patches;
    std::optional<RampResult> ramp;
    int pictures = 0;                    // pictures measured
    std::vector<double> pictureSeconds;  // their times, from the stream's first picture
    bool still = true;
    std::vector<std::string> findings;  // what was found, faults and all
    std::vector<ClipFault> faults;      // of them, the faults, with their codes
};

class VideoAnalysis {
  public:
    VideoAnalysis(const ModuleSession& session, int stream, std::string codec);
    ~VideoAnalysis();
    VideoAnalysis(const VideoAnalysis&) = delete;
    VideoAnalysis& operator=(const VideoAnalysis&) = delete;

    // The pictures carry export's frame code and flashes: their places are
    // left out of the search for something drawn over the card.
    void LeaveOutMarks() { mMarked = true; }
    // Draws the cards at the size the stream's pictures have before any is
    // decoded: the largest blocks the read takes (a 1080p frame of floats
    // is 33 MB), freed before the pictures and the sound take theirs, which
    // then reuse its memory rather than fault in more.
    void DrawCardsAt(int width, int height);
    void AddPicture(const AVFrame& picture, double seconds);
    // The report of the worst picture measured.
    VideoReport Finish() const;

  private:
    const BarsLayout* LayoutsAt(int width, int height, int which);
    // Per card, where the picture holds it when not at the frame's own size.
    std::array<std::optional<CardPlacement>, 2> PlaceCards(const LumaSource& luma,
                                                           const PixelRect& active);
    // One picture measured and judged on its own.
    VideoReport MeasurePicture(const AVFrame& given);
    // The card looked for in planes as they are oriented, and judged.
    void MeasureCardIn(const Planes& planes, const AVFrame& picture, VideoReport& report);

    const ModuleSession& mSession;
    int mStream;
    std::string mCodec;
    std::map<std::pair<int, int>, std::vector<BarsLayout>> mLayouts;
    std::optional<VideoReport> mWorst;
    std::optional<VideoReport> mWorstBars;  // the worst picture that shows the card
    std::vector<double> mBarsSeconds;
    std::vector<double> mNoBarsSeconds;
    int mPictures = 0;
    bool mMarked = false;
    Orientation mOrientation = Orientation::kUpright;  // as the last card found lay
    std::vector<std::vector<double>> mThumbnails;
    std::vector<double> mSeconds;
    std::unique_ptr<RgbConverter> mRgb;
};

}  // namespace host::verify
