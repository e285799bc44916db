// Loudness and true peak of an audio stream, as ITU-R BS.1770-4 and EBU
// R 128 measure them: loudness through libebur128, the true peak as it
// measures it (true_peak.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::verify {

struct LoudnessResult {
    std::optional<double> integratedLufs;  // none for a stream that never passes the gates
    double rangeLu = 0.0;
    std::optional<double> truePeakDbtp;  // the highest of every channel's; none for silence
};

class LoudnessMeter {
  public:
    // channelNames as the stream's layout names them ("FL", ..., "" where it
    // names none: then the default order for the count, L R C LFE Ls Rs).
    // HostError when libebur128 cannot be set up for the stream.
    LoudnessMeter(int sampleRate, const std::vector<std::string>& channelNames);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void Add(const float* const* channels, std::int64_t count);
    LoudnessResult Result() const;

  private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
