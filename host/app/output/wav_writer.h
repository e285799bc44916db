// Audio files of the module's audio, through libsndfile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sndfile.h>

namespace host {

// An audio file's format as libsndfile writes it, chosen by the output's
// extension: .wav (WAV; six channels as WAVE_FORMAT_EXTENSIBLE), .w64,
// .rf64, .flac, .aif/.aiff, .caf, with samples float (32-bit, not FLAC),
// s16, s24 or s32 (not FLAC); standard output (-) is WAV.
struct AudioFormat {
    int sndfileFormat = 0;      // major format | subtype
    std::string name;           // "WAV, 32-bit float", for the closing line
    bool sizesAre32Bit = true;  // its data may not pass 4 GiB
    int bytesPerSample = 4;
    // Whether it can be written into a pipe, where nothing can be sought
    // back to: WAV and RF64 with their header written first, and FLAC.
    bool streams = false;
};
// UsageError for another extension or a sample format the file cannot
// hold; sampleFormat empty: float, or s24 for FLAC. A stream (a device, a
// FIFO, standard output) named without an extension is WAV.
AudioFormat AudioFormatFor(const std::filesystem::path& path, const std::string& sampleFormat,
                           bool stream);
// The same samples in RF64, which a WAV file past 4 GiB becomes on a pipe.
AudioFormat AsRf64(const AudioFormat& format);

// The header of a WAV or RF64 file of frames sample frames, for a file
// written front to back (a pipe): every size is known before the first
// sample. A WAV format past the 32-bit sizes is given an RF64 header, with
// its ds64 chunk, as a WAV writer on a pipe does; as libsndfile writes
// them, RF64 and six channels are WAVE_FORMAT_EXTENSIBLE with the channels'
// mask, float samples have a fact chunk. The data follow it; an odd count of data bytes is followed
// by one pad byte.
std::vector<unsigned char> StreamedWavHeader(const AudioFormat& format, std::int32_t sampleRate,
                                             std::int32_t channelCount, std::int64_t frames);

// Writes the file at path (created or truncated), naming it name in its
// errors (the output as the user knows it, when path is a partial file): mono and stereo as plain
// float WAV, six channels as 5.1 in the extensible format with the channel
// mask L, R, C, LFE, back L, back R (0x3F). Frames arrive as the module
// renders them, one buffer per channel in the module's order (L, R, Ls, Rs,
// C, LFE) and are stored in the order the mask requires. HostError when
// libsndfile refuses. streamedFrames, for an output that cannot be sought
// in (a pipe), is the length: a WAV or RF64 file is then its
// StreamedWavHeader and the samples libsndfile converts, written in order,
// and exactly that many frames must be written before Close.
class WavWriter {
  public:
    WavWriter(const std::filesystem::path& path, const std::string& name, std::int32_t sampleRate,
              std::int32_t channelCount, const AudioFormat& format,
              std::optional<std::int64_t> streamedFrames = std::nullopt);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    void Write(const float* const* channels, std::size_t count);
    // Completes the header; HostError if the file cannot be finished.
    void Close();

  private:
    // Closes mStreamFile, if open; whether that succeeded.
    bool CloseStreamFile();

    std::string mName;
    SNDFILE* mFile = nullptr;
    std::FILE* mStreamFile = nullptr;  // a streamed WAV or RF64 file: its header and pad byte
    std::int32_t mChannelCount;
    std::vector<std::size_t> mOrder;
    std::vector<float> mInterleaved;
    std::optional<std::int64_t> mStreamedFrames;
    std::int64_t mWrittenFrames = 0;
    bool mPadByte = false;  // a streamed header promised one after the data
};

}  // namespace host
