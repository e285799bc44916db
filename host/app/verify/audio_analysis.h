// What a chain did to the module's tone or identification signal: one audio
// stream's channels matched against the module's own rendering of each
// signal at the stream's rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
inline constexpr double kOffsetToleranceMs = 1.0;
inline constexpr double kRatioTolerance = 0.002;  // 0.2 %: below any rate or speed change
// A channel carries an identity when this share of the blocks where either
// sounds has both sounding the same tone (intersection over union); a
// signal is found when the sounding channels reach it on average.
inline constexpr double kIdentityShare = 0.6;
inline constexpr double kSignalShare = 0.8;

struct AudioChannelResult {
    int index = 0;                        // from 0, in the stream's order
    std::string layoutName;               // "FL", ...; "" when the stream's layout names none
    std::optional<std::string> carries;   // the identity found: L, R, C, LFE, Ls, Rs
    std::optional<std::string> expected;  // the identity this position should carry
    std::optional<double> gainDb;         // against the module's level
    std::optional<double> levelDbfs;      // RMS level of the sine, as a sine's peak in dBFS
    std::optional<double> frequencyHz;
    std::optional<double> frequencyRatio;  // against the module's frequency
    Polarity polarity = Polarity::kNormal;
};

// The content jumps somewhere between two edges of the signal.
struct AudioCut {
    double fromSeconds;  // the last edge before the jump, in the stream's time
    double toSeconds;    // the first edge after it
    double missingMs;    // positive: a stretch dropped; negative: one inserted
};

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
    std::vector<AudioChannelResult> channels;
    std::vector<AudioCut> cuts;
    std::vector<std::string> faults;
};

class AudioAnalysis {
  public:
    // videoStartSeconds: the container time of the first picture, against
    // which the offset is measured (the stream's own start when no video).
    AudioAnalysis(const ModuleSession& session, const AudioStreamInfo& stream,
                  double videoStartSeconds);
    ~AudioAnalysis();
    AudioAnalysis(const AudioAnalysis&) = delete;
    AudioAnalysis& operator=(const AudioAnalysis&) = delete;

    void AddSamples(const float* const* channels, std::int64_t count);
    // Renders the module's signals and matches; HostError if the module
    // refuses a request.
    AudioReport Finish();

  private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
