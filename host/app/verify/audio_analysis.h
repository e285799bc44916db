// What a chain did to the module's tone or identification signal: one audio
// stream's channels matched against the module's own rendering of each
// signal at the stream's rate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/loudness.h"
#include "verify/media_reader.h"
#include "verify/verify_vocabulary.h"

namespace host {
class ModuleSession;
}

namespace host::verify {

// Tolerances. Lossless chains are exact to well within them; they hold
// lossy audio codecs (which move levels by a tenth of a dB and smear edges
// by a few milliseconds) while a level change or a time shift that a
// listener or a lip-sync check would notice still fails.
inline constexpr double kGainToleranceDb = 0.3;
// A lossy codec's encoder may scale what it codes: LAME's bitrate presets
// (FFmpeg's libmp3lame) multiply the input by 0.95 up to 160 kb/s (-0.45
// dB, whatever the tone, level or rate), 0.97 at 192 kb/s, for headroom
// against the decoder's clipping. A lossy stream's level is held to this.
inline constexpr double kLossyGainToleranceDb = 0.5;
// The level tolerance of a stream of this codec (FFmpeg's name).
inline double GainToleranceDb(const std::string& codec) {
    return LossyCodec(codec) ? kLossyGainToleranceDb : kGainToleranceDb;
}
inline constexpr double kOffsetToleranceMs = 1.0;
inline constexpr double kRatioTolerance = 0.002;  // 0.2 %: below any rate or speed change
// The channels' tones measured to their phase are exact to a few parts in a
// million on a lossless copy and to a few in 10^5 through a lossy codec; a
// stream whose tones all run this much fast or slow plays at another speed
// (the smallest in practice, 1000/1001, is 0.1 %).
inline constexpr double kSpeedTolerance = 0.0003;
// A channel carries an identity when this share of the blocks where either
// sounds has both sounding the same tone (intersection over union); a
// signal is found when the sounding channels reach it on average.
inline constexpr double kIdentityShare = 0.6;
inline constexpr double kSignalShare = 0.8;
// A channel's mean is a DC offset past a thousandth of full scale (-60
// dBFS): the module's signals average to zero, and neither codecs nor
// converters leave an offset near it.
inline constexpr double kDcTolerance = 0.001;
// A level is measured over windows of this length; it changes over time
// when at least two windows in a row are more than kGainToleranceDb from
// the channel's median.
inline constexpr int kLevelWindowMs = 100;
// A level that goes up and down, or steps to another and stays, is told in
// stretches of windows within this of their median: wide enough for a lossy
// codec's wavering from window to window (AAC at 64 kb/s codes 5.1 whose
// channels sound together 0.6 to 2 dB loud, by the window), narrow enough
// to keep apart levels a listener hears apart.
inline constexpr double kLevelStretchDb = 0.75;

// A level that changes over time: the stretch whose windows are away from
// the channel's steady level, and the levels of its first and last window
// (dB against the module's level; dBFS for a steady tone).
// A stretch of windows whose level stays within kLevelStretchDb of the
// stretch's median: its span and the lowest and highest of its windows
// measured whole.
struct LevelStretch {
    double fromSeconds;
    double toSeconds;
    double lowDb;
    double highDb;
};

struct LevelRamp {
    double fromSeconds;
    double toSeconds;
    double fromDb;
    double toDb;
    // Where the windows go up and down, or step to a level and stay (a
    // codec that codes a level wavering, one way while channels sound
    // together and another alone), not one way as a fade does: the
    // channel's level, stretch by stretch.
    std::vector<LevelStretch> stretches;
};

struct AudioChannelResult {
    int index = 0;                        // from 0, in the stream's order
    std::string layoutName;               // "FL", ...; "" when the stream's layout names none
    std::optional<std::string> carries;   // the identity found: L, R, C, LFE, Ls, Rs
    std::optional<std::string> expected;  // the identity this position should carry
    std::optional<double> gainDb;         // against the module's level
    std::optional<double> levelDbfs;      // RMS level of the sine, as a sine's peak in dBFS
    std::optional<double> frequencyHz;
    std::optional<double> frequencyRatio;  // against the module's frequency
    std::optional<Polarity> polarity;      // none where the channel carries nothing to tell it by
    double dcOffset = 0.0;                 // the channel's mean, 1.0 being full scale
    double clippedShare = 0.0;             // of its samples, at full scale in runs
    std::optional<LevelRamp> ramp;
    // The gain (the level, for a steady tone) of each level window measured
    // whole, from the stream's first block; none where it was not.
    std::vector<std::optional<double>> levelWindows;
    // The identity's identification tone as the channel carries it (BLITS'
    // LFE: its 80 Hz, not the 2 kHz all channels share later).
    std::optional<double> toneHz;
    // The identities it fits equally well, when the clip is too short to
    // tell them apart (empty otherwise).
    std::vector<std::string> alike;
    // A silent channel whose identity does not sound within the clip (the
    // clip ends before its turn): what it carries cannot be told.
    bool unheard = false;
    // This channel's own offset, when its channels do not share one.
    std::optional<double> offsetMs;
    // Mono tracks read as one stream: the channel's track (its stream
    // index; -1 for a track missing from the set).
    std::optional<int> track;
};

// A break in the signal's timing: material cut out, material inserted (the
// signal after it later by its length), or a stretch of the signal replaced
// by something else (the signal after it on time).
enum class CutKind { kCut, kInsertion, kDropout };
inline constexpr std::array<std::string_view, 3> kCutKindNames = {"cut", "insertion", "dropout"};
// What an insertion or a dropout holds: silence, or sound that is not the
// signal; unknown where the inserted stretch looks like the signal's own
// pause (a cut or an insertion between two edges).
enum class CutMaterial { kSilence, kOther };
inline constexpr std::array<std::string_view, 2> kCutMaterialNames = {"silence", "other"};

struct AudioCut {
    CutKind kind = CutKind::kCut;
    // Where the break lies, in the stream's time: the last sample that is
    // still the signal before it and the first that is the signal after it
    // (an insertion's or a dropout's own stretch, when it shows).
    double fromSeconds = 0.0;
    double toSeconds = 0.0;
    double missingMs = 0.0;  // positive: a stretch dropped; negative: one inserted
    double lengthMs = 0.0;   // what was cut, inserted or replaced
    std::optional<CutMaterial> material;
};

// The alignment levels a line-up tone is read against: EBU R 68's and
// SMPTE RP 155's, as a sine's peak in dBFS.
inline constexpr double kEbuR68Dbfs = -18.0;
inline constexpr double kSmpteRp155Dbfs = -20.0;

struct AudioReport {
    int stream = -1;
    std::vector<int> streams;  // every stream the channels come from (mono tracks read as one)
    std::string codec;
    int sampleRate = 0;
    std::string layout;
    double seconds = 0.0;
    std::optional<std::string> signal;  // tone, ebu-stereo-1k, ebu-stereo-400, ebu-5.1, blits
    AudioVerdict verdict = AudioVerdict::kFaults;
    std::optional<double> offsetMs;  // positive: the audio is late against the video
    // A stream played at another speed: its speed against the module's, and
    // how far it drifts over the stream (positive: ends later than it starts).
    std::optional<double> speedRatio;
    std::optional<double> driftMs;
    std::vector<AudioChannelResult> channels;
    std::vector<AudioCut> cuts;
    std::vector<ClipFault> faults;
    std::vector<std::string> notes;  // what the clip cannot show; no fault
    LoudnessResult loudness;
    // The line-up level: the loudest channel's tone, as a sine's peak in dBFS.
    std::optional<double> lineUpDbfs;
};

class AudioAnalysis {
  public:
    // videoStartSeconds: the container time of the first picture, against
    // which the offset is measured (the stream's own start when no video).
    // likelySignal: the signal the stream should carry (the export's record,
    // or what the command line expects), tried first: when it fits beyond
    // doubt, no other signal is rendered to compare.
    AudioAnalysis(const ModuleSession& session, const AudioStreamInfo& stream,
                  double videoStartSeconds, std::optional<std::string> likelySignal = {});
    ~AudioAnalysis();
    AudioAnalysis(const AudioAnalysis&) = delete;
    AudioAnalysis& operator=(const AudioAnalysis&) = delete;

    void AddSamples(const float* const* channels, std::int64_t count);
    // Samples (from the stream's first) that carry something other than
    // the signal, left out of its levels: a sync mark's burst.
    void LeaveOut(std::int64_t firstSample, std::int64_t count);
    // Renders the module's signals and matches; HostError if the module
    // refuses a request.
    AudioReport Finish();

  private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
