// The words verify's findings are made of: each a value with one name
// table, so that the report, the JSON and every comparison use the same word
// and a misspelt one fails to compile.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace host::verify {

// A picture's verdict, from the least to the most severe: the worst picture
// of a clip is the one reported.
enum class VideoVerdict {
    kIntact,
    kTagMismatch,     // the module's codes under wrong or missing tags
    kMatrixMismatch,  // codes converted to another matrix, tags kept
    kRangeMismatch,   // codes converted to another range or depth, tags kept
    kChromaSwapped,   // Cb and Cr exchanged
    kGeometry,        // scaled, cropped or shifted
    kDamaged,         // patches that fit no coding
    kNotBars,         // neither card is there
    kUnreadable,      // no picture could be measured
};
inline constexpr std::array<std::string_view, 9> kVideoVerdictNames = {
    "intact",   "tag-mismatch", "matrix-mismatch", "range-mismatch", "chroma-swapped",
    "geometry", "damaged",      "not-bars",        "unreadable",
};

enum class AudioVerdict { kIntact, kFaults };
inline constexpr std::array<std::string_view, 2> kAudioVerdictNames = {"intact", "faults"};

// Y'CbCr matrices the codes are fitted under.
enum class Matrix { kBt601, kBt709 };
inline constexpr std::array<std::string_view, 2> kMatrixNames = {"bt601", "bt709"};

enum class Range { kLimited, kFull };
inline constexpr std::array<std::string_view, 2> kRangeNames = {"limited", "full"};

enum class Polarity { kNormal, kInverted };
inline constexpr std::array<std::string_view, 2> kPolarityNames = {"normal", "inverted"};

// The module's two test cards: the 8-bit format's bars, and the float
// format's bars with the luminance ramp.
enum class Card { kSd, kHd };
inline constexpr std::array<std::string_view, 2> kCardNames = {"sd", "hd"};

// What is wrong: a stable code for each kind of finding, printed beside its
// sentence. The file as a whole, then a picture (its verdicts' names), then
// an audio stream.
enum class FaultCode {
    kReadError,          // a stream or the file could not be read to its end
    kNoVideo,            // the file carries no video stream
    kNoAudio,            // the file carries no audio stream
    kTruncated,          // a stream ends before the file says it does
    kAudioShort,         // the audio ends before the video
    kVideoShort,         // the video ends before the audio
    kTracksMisaligned,   // mono tracks read as one stream start or end apart
    kFpsMismatch,        // the expectations: the frame rate,
    kSizeMismatch,       // the picture's size,
    kTimecodeMismatch,   // the first frame's timecode,
    kDurationMismatch,   // the clip's duration,
    kSignalMismatch,     // the audio signal,
    kFrequencyMismatch,  // a tone's frequency,
    kLevelMismatch,      // a tone's level,
    kChannelsMismatch,   // the channel count,
    kScanMismatch,       // the pictures' scan (progressive, or which field first)
    kContinuity,         // frames dropped, repeated, frozen or jumped, by their codes
    kSyncOffset,         // the sound off its pictures, by the marks or the signal
    kTimecodeBreak,      // a label that does not follow from the one before
    kTimecodeConflict,   // sources of timecode that put the first picture apart
    kTimecodeCoverage,   // a timecode track that leaves pictures without a label
    kLeader,             // a leader's picture that does not read as it should
    // The pictures, as their verdicts say.
    kTagMismatch,
    kMatrixMismatch,
    kRangeMismatch,
    kChromaSwapped,
    kGeometry,
    kDamaged,
    kNotBars,
    kUnreadable,
    // An audio stream.
    kNoSignal,       // none of the module's signals
    kNoTone,         // a channel of a tone stream carries none
    kWrongIdentity,  // a channel carries another identity than its place's, or none
    kExchanged,      // two channels carry each other's identity
    kRotated,        // several channels carry their neighbours'
    kDuplicated,     // an identity on more than one channel
    kMissing,        // an identity on no channel
    kInverted,       // a channel's polarity
    kGain,           // a channel's level against the module's or channel 1's
    kFrequency,      // a channel's tone against the module's or channel 1's
    kResampled,      // every tone off by one ratio: made at one rate, played at another
    kSpeed,          // the stream plays a little fast or slow
    kOffset,         // the stream early or late against the pictures
    kChannelOffset,  // channels early or late against the others
    kCut,            // a stretch of audio dropped or inserted
    kClipped,        // samples at full scale
    kDcOffset,       // a mean far from zero
    kLevelChanges,   // a level that changes over time
    kFoldDown,       // a signal's channels summed into fewer
    kChannelSet,     // a signal on some of the stream's channels, or some of its channels alone
    kIdentical,      // channels that carry the same samples
    kCrosstalk,      // a channel carries another's sound, far under it
};
inline constexpr std::array<std::string_view, 52> kFaultCodeNames = {
    "read-error",
    "no-video",
    "no-audio",
    "truncated",
    "audio-short",
    "video-short",
    "tracks-misaligned",
    "fps-mismatch",
    "size-mismatch",
    "timecode-mismatch",
    "duration-mismatch",
    "signal-mismatch",
    "frequency-mismatch",
    "level-mismatch",
    "channels-mismatch",
    "scan-mismatch",
    "continuity",
    "sync-offset",
    "timecode-break",
    "timecode-conflict",
    "timecode-coverage",
    "leader",
    "tag-mismatch",
    "matrix-mismatch",
    "range-mismatch",
    "chroma-swapped",
    "geometry",
    "damaged",
    "not-bars",
    "unreadable",
    "no-signal",
    "no-tone",
    "wrong-identity",
    "exchanged",
    "rotated",
    "duplicated",
    "missing",
    "inverted",
    "gain",
    "frequency",
    "resampled",
    "speed",
    "offset",
    "channel-offset",
    "cut",
    "clipped",
    "dc-offset",
    "level-changes",
    "fold-down",
    "channel-set",
    "identical-channels",
    "crosstalk",
};

// A fault and its code, and the file's stream it is about, where it is
// about one stream's samples or packets.
struct ClipFault {
    FaultCode code;
    std::string sentence;
    int stream = -1;
};

// A picture's verdict as a fault's code: the same name.
inline constexpr FaultCode FaultOf(VideoVerdict v) {
    return FaultCode(std::size_t(FaultCode::kTagMismatch) + std::size_t(v) -
                     std::size_t(VideoVerdict::kTagMismatch));
}

// What an offset is measured from: the flashes and bursts in the essence;
// the identification signal's pattern against the pictures' frame codes;
// or the container's start (the signal against the first picture's
// timestamp, whatever a chain did to the timestamps).
enum class SyncSource { kMarks, kSignal, kContainer };
inline constexpr std::array<std::string_view, 3> kSyncSourceNames = {"marks", "signal",
                                                                     "container"};

// What placed a leader's programme: the export's record, or, in a file
// that keeps none, the countdown found in the essence.
enum class LeaderSource { kRecord, kEssence };
inline constexpr std::array<std::string_view, 2> kLeaderSourceNames = {"record", "essence"};

inline constexpr std::string_view Name(VideoVerdict v) {
    return kVideoVerdictNames[std::size_t(v)];
}
inline constexpr std::string_view Name(AudioVerdict v) {
    return kAudioVerdictNames[std::size_t(v)];
}
inline constexpr std::string_view Name(Matrix v) {
    return kMatrixNames[std::size_t(v)];
}
inline constexpr std::string_view Name(Range v) {
    return kRangeNames[std::size_t(v)];
}
inline constexpr std::string_view Name(Polarity v) {
    return kPolarityNames[std::size_t(v)];
}
inline constexpr std::string_view Name(Card v) {
    return kCardNames[std::size_t(v)];
}
inline constexpr std::string_view Name(FaultCode v) {
    return kFaultCodeNames[std::size_t(v)];
}
inline constexpr std::string_view Name(SyncSource v) {
    return kSyncSourceNames[std::size_t(v)];
}

inline constexpr std::string_view Name(LeaderSource v) {
    return kLeaderSourceNames[std::size_t(v)];
}

// The name as a string, for building sentences.
template <typename Word>
std::string Text(Word word) {
    return std::string(Name(word));
}

// JSON holds the names, never the numbers.
inline void to_json(nlohmann::json& j, VideoVerdict v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, AudioVerdict v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, Matrix v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, Range v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, Polarity v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, Card v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, FaultCode v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, SyncSource v) {
    j = Name(v);
}
inline void to_json(nlohmann::json& j, LeaderSource v) {
    j = Name(v);
}

// Every value has its name; a picture's faults are named as its verdicts.
static_assert(kVideoVerdictNames.size() == std::size_t(VideoVerdict::kUnreadable) + 1);
static_assert(Name(FaultOf(VideoVerdict::kTagMismatch)) == Name(VideoVerdict::kTagMismatch) &&
              Name(FaultOf(VideoVerdict::kUnreadable)) == Name(VideoVerdict::kUnreadable));
static_assert(kAudioVerdictNames.size() == std::size_t(AudioVerdict::kFaults) + 1);
static_assert(kFaultCodeNames.size() == std::size_t(FaultCode::kCrosstalk) + 1);
static_assert(kSyncSourceNames.size() == std::size_t(SyncSource::kContainer) + 1);
static_assert(kLeaderSourceNames.size() == std::size_t(LeaderSource::kEssence) + 1);

}  // namespace host::verify
