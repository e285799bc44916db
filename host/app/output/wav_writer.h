// 32-bit float WAV files of the module's audio, through libsndfile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sndfile.h>

namespace host {

// Writes the file at path (created or truncated), naming it name in its
// errors (the output as the user knows it, when path is a partial file): mono and stereo as plain
// float WAV, six channels as 5.1 in the extensible format with the channel
// mask L, R, C, LFE, back L, back R (0x3F). Frames arrive as the module
// renders them, one buffer per channel in the module's order (L, R, Ls, Rs,
// C, LFE) and are stored in the order the mask requires. HostError when
// libsndfile refuses.
class WavWriter {
  public:
    WavWriter(const std::filesystem::path& path, const std::string& name, std::int32_t sampleRate,
              std::int32_t channelCount);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    void Write(const float* const* channels, std::size_t count);
    // Completes the header; HostError if the file cannot be finished.
    void Close();

  private:
    std::string mName;
    SNDFILE* mFile = nullptr;
    std::int32_t mChannelCount;
    std::vector<std::size_t> mOrder;
    std::vector<float> mInterleaved;
};

}  // namespace host
