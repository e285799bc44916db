/*
 * Chooses an audio file's container and sample format, then writes separate float channels to it
 * as interleaved frames through libsndfile. AudioFormatFor yields the format the WavWriter
 * constructor opens; Write may then be called repeatedly, and Close finishes the file and reports
 * late failures. When the frame count is known in advance and the container is WAV or RF64,
 * StreamedWavHeader supplies a complete header first and libsndfile adds only raw samples behind
 * it. That promise binds the caller: Close refuses a different number of frames.
 */
#include "output/wav_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "cli/messages.h"
#include "host_error.h"
#include "hostkit/channel_identities.h"
#include "module/audio_samples.h"

namespace host {
namespace {

// libsndfile's name for a channel of the WAV mask.
int SndfileChannel(std::uint32_t waveMaskBit) {
    switch (waveMaskBit) {
        case 0x01:
            return SF_CHANNEL_MAP_LEFT;
        case 0x02:
            return SF_CHANNEL_MAP_RIGHT;
        case 0x04:
            return SF_CHANNEL_MAP_CENTER;
        case 0x08:
            return SF_CHANNEL_MAP_LFE;
        case 0x10:
            return SF_CHANNEL_MAP_REAR_LEFT;
        case 0x20:
            return SF_CHANNEL_MAP_REAR_RIGHT;
        default:
            return SF_CHANNEL_MAP_INVALID;
    }
}

// The 5.1 mask's channels in the order the file stores them.
std::array<int, 6> SurroundMap() {
    // Each containerPosition is used unchecked as an index, so the six must be distinct and lie in
    // 0 to 5.
    std::array<int, 6> map{};
    for (const hostkit::ChannelIdentity& channel : hostkit::kSurroundChannels) {
        map[channel.containerPosition] = SndfileChannel(channel.waveMaskBit);
    }
    return map;
}

struct Container {
    const char* extension;
    int format;
    const char* name;
    bool sizesAre32Bit;
    bool streams;
};

constexpr Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, "WAV", true, true},     {".w64", SF_FORMAT_W64, "W64", false, false},
    {".rf64", SF_FORMAT_RF64, "RF64", false, true}, {".flac", SF_FORMAT_FLAC, "FLAC", true, true},
    {".aif", SF_FORMAT_AIFF, "AIFF", true, false},  {".aiff", SF_FORMAT_AIFF, "AIFF", true, false},
    {".caf", SF_FORMAT_CAF, "CAF", false, false},
};

// The bytes are the packed size in the file, 3 for s24, from which the streamed header derives its
// block size and byte rate.
struct SampleFormat {
    const char* name;
    int subtype;
    const char* words;
    int bytes;
};

constexpr SampleFormat kSampleFormats[] = {
    {"float", SF_FORMAT_FLOAT, "32-bit float", 4},
    {"s16", SF_FORMAT_PCM_16, "16-bit", 2},
    {"s24", SF_FORMAT_PCM_24, "24-bit", 3},
    {"s32", SF_FORMAT_PCM_32, "32-bit", 4},
};

bool HasWavHeader(const AudioFormat& format) {
    const int major = format.sndfileFormat & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64;
}

// Little-endian fields appended in file order.
class HeaderBytes {
  public:
    // The array type admits only four-character literals; their terminating zero is not copied.
    void Tag(const char (&tag)[5]) { mBytes.insert(mBytes.end(), tag, tag + 4); }
    // Low byte first: 0x1234 in two bytes becomes 0x34, 0x12. Higher bytes that don't fit are
    // dropped silently, so the caller must check the range.
    void Field(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            mBytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    }
    std::vector<unsigned char> Take() { return std::move(mBytes); }

  private:
    std::vector<unsigned char> mBytes;
};

// Both the largest size a 32-bit field holds and, in an RF64 header, the mark that the real size
// stands in the ds64 chunk.
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatFloat = 3;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
// The rest of the KSDATAFORMAT_SUBTYPE GUIDs after their format tag.
constexpr unsigned char kSubtypeGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The channel mask of an extensible header: mono is the front centre,
// stereo the front pair, six channels 5.1.
std::uint32_t ChannelMask(std::int32_t channelCount) {
    switch (channelCount) {
        case 1:
            return 0x4;
        case 2:
            return 0x3;
        case 6: {
            std::uint32_t mask = 0;
            for (const hostkit::ChannelIdentity& channel : hostkit::kSurroundChannels) {
                mask |= channel.waveMaskBit;
            }
            return mask;
        }
        default:
            return 0;
    }
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Why the last call on file failed: the system's reason when a write failed
// (libsndfile words it "System error : ..."), libsndfile's own otherwise.
std::string FailureReason(SNDFILE* file) {
    // Callers set errno to 0 before the libsndfile call, or a stale value would hide libsndfile's
    // own reason. A null file asks for the error of an open that failed.
    return errno != 0 ? std::strerror(errno) : sf_strerror(file);
}

}  // namespace

AudioFormat AudioFormatFor(const std::filesystem::path& path, const std::string& sampleFormat,
                           bool stream) {
    // Standard output as "-" has no extension and so becomes WAV. A stream with an unknown
    // extension is still refused.
    const std::string extension =
        stream && !path.has_extension() ? ".wav" : Lower(path.extension().string());
    const Container* container = nullptr;
    for (const Container& c : kContainers) {
        if (extension == c.extension) {
            container = &c;
        }
    }
    if (container == nullptr) {
        throw UsageError("cannot tell the audio format of " + cli::Quoted(path) +
                         ": name it .wav, .w64, .rf64, .flac, .aif, .aiff or .caf");
    }
    const bool flac = container->format == SF_FORMAT_FLAC;
    // FLAC stores integers only, so its default is s24 where the other containers get float.
    const std::string chosen = sampleFormat.empty() ? (flac ? "s24" : "float") : sampleFormat;
    for (const SampleFormat& f : kSampleFormats) {
        if (chosen == f.name) {
            if (flac && (f.subtype == SF_FORMAT_FLOAT || f.subtype == SF_FORMAT_PCM_32)) {
                throw UsageError("FLAC holds s16 or s24 samples, not --sample-format " + chosen);
            }
            // For "out.wav" with no sample format given, this is WAV combined with float, named
            // "WAV, 32-bit float", at 4 bytes a sample.
            return AudioFormat{container->format | f.subtype,
                               std::string(container->name) + ", " + f.words,
                               container->sizesAre32Bit, f.bytes, container->streams};
        }
    }
    throw UsageError("--sample-format: expected float, s16, s24 or s32, not '" + chosen + "'");
}

// Changes the container and keeps the sample type; "WAV, 24-bit" becomes "RF64, 24-bit" by keeping
// the name from its comma on.
AudioFormat AsRf64(const AudioFormat& format) {
    AudioFormat rf64 = format;
    rf64.sndfileFormat = SF_FORMAT_RF64 | (format.sndfileFormat & SF_FORMAT_SUBMASK);
    const std::size_t comma = format.name.find(',');
    rf64.name = "RF64" + (comma == std::string::npos ? std::string() : format.name.substr(comma));
    rf64.sizesAre32Bit = false;
    return rf64;
}

// Computes every size before the first byte, as nothing can be corrected later on a pipe. For 100
// frames of 16-bit stereo at 48000 Hz, a block is 4 bytes, the data 400 and the RIFF size 4 + 24 +
// 8 + 400 = 436, behind a 44-byte header.
std::vector<unsigned char> StreamedWavHeader(const AudioFormat& format, std::int32_t sampleRate,
                                             std::int32_t channelCount, std::int64_t frames) {
    const bool isFloat = (format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const bool extensible =
        channelCount == 6 || (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
    const auto blockAlign = static_cast<std::uint64_t>(format.bytesPerSample) *
                            static_cast<std::uint64_t>(channelCount);
    const std::uint64_t byteRate = blockAlign * static_cast<std::uint64_t>(sampleRate);
    // The channel count is tested before the division, so a count of 0 never divides. The limit of
    // 2^62 data bytes leaves room to add the chunk sizes in 64 bits.
    if (frames < 0 || sampleRate < 1 || channelCount < 1 || byteRate > kMax32 ||
        static_cast<std::uint64_t>(frames) > (std::uint64_t{1} << 62) / blockAlign) {
        throw HostError("no WAV header holds " + std::to_string(frames) + " frames of " +
                        std::to_string(channelCount) + " channels at " +
                        std::to_string(sampleRate) + " Hz");
    }
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * blockAlign;
    // 16 bytes of common fields, 2 more for an extension size, and 22 more for the extension
    // itself.
    const std::uint32_t fmtSize = extensible ? 40 : isFloat ? 18 : 16;
    const std::uint32_t factChunk = isFloat ? 12 : 0;
    // What the RIFF size counts: "WAVE", the chunks and the data's pad byte.
    std::uint64_t riffSize = 4 + (8 + fmtSize) + factChunk + 8 + dataBytes + (dataBytes & 1);
    // A plain WAV too long for 32-bit sizes turns into RF64 here. Its fmt chunk keeps the form
    // chosen above, which depends on the requested format and not on the length.
    const bool rf64 =
        (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 || riffSize > kMax32;
    HeaderBytes header;
    if (rf64) {
        // 8 bytes of chunk header, then three 64-bit counts and a 32-bit table length: 3 * 8 + 4 =
        // 28.
        riffSize += 8 + 28;  // the ds64 chunk
        header.Tag("RF64");
        header.Field(kMax32, 4);
        header.Tag("WAVE");
        header.Tag("ds64");
        header.Field(28, 4);
        header.Field(riffSize, 8);
        header.Field(dataBytes, 8);
        header.Field(static_cast<std::uint64_t>(frames), 8);
        header.Field(0, 4);  // no table of other chunks' sizes
    } else {
        header.Tag("RIFF");
        header.Field(riffSize, 4);
        header.Tag("WAVE");
    }
    const std::uint16_t tag = isFloat ? kWaveFormatFloat : kWaveFormatPcm;
    header.Tag("fmt ");
    header.Field(fmtSize, 4);
    header.Field(extensible ? kWaveFormatExtensible : tag, 2);
    header.Field(static_cast<std::uint64_t>(channelCount), 2);
    header.Field(static_cast<std::uint64_t>(sampleRate), 4);
    header.Field(byteRate, 4);
    header.Field(blockAlign, 2);
    header.Field(static_cast<std::uint64_t>(format.bytesPerSample) * 8, 2);
    if (extensible) {
        header.Field(22, 2);  // the extension's size
        header.Field(static_cast<std::uint64_t>(format.bytesPerSample) * 8, 2);  // valid bits
        header.Field(ChannelMask(channelCount), 4);
        // The format tag forms the first 4 bytes of the 16-byte GUID and the tail the other 12.
        // With the valid bits and the mask that makes 2 + 4 + 16 = 22, the extension size given
        // above.
        header.Field(tag, 4);
        for (const unsigned char byte : kSubtypeGuidTail) {
            header.Field(byte, 1);
        }
    } else if (isFloat) {
        header.Field(0, 2);  // no extension
    }
    if (isFloat) {
        header.Tag("fact");
        header.Field(4, 4);
        // A count too large for the field is held at the maximum; in RF64 the ds64 chunk carries
        // the exact one.
        header.Field(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), kMax32), 4);
    }
    header.Tag("data");
    // The pad byte is left out of this size, though the RIFF size includes it.
    header.Field(rf64 ? kMax32 : dataBytes, 4);
    return header.Take();
}

WavWriter::WavWriter(const std::filesystem::path& path, const std::string& name,
                     std::int32_t sampleRate, std::int32_t channelCount, const AudioFormat& format,
                     std::optional<std::int64_t> streamedFrames)
    : mName(name),
      mChannelCount(channelCount),
      mOrder(ContainerChannelOrder(channelCount)),
      mStreamedFrames(streamedFrames) {
    const bool surround = channelCount == 6;
    // libsndfile writes WAV and RF64 headers last, by seeking back; on a
    // pipe the header goes first and libsndfile writes the samples alone.
    const bool ownHeader = streamedFrames && HasWavHeader(format);
    std::vector<unsigned char> header;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channelCount;
    info.format = format.sndfileFormat;
    if (ownHeader) {
        header = StreamedWavHeader(format, sampleRate, channelCount, *streamedFrames);
        // Raw output keeps libsndfile from adding a header of its own, and the byte order must
        // match the little-endian one written before it.
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (format.sndfileFormat & SF_FORMAT_SUBMASK);
        // RIFF chunks are padded to an even length: 3 mono frames of s24 make 9 bytes and need one
        // more, which Close writes.
        mPadByte = ((*streamedFrames * format.bytesPerSample * channelCount) & 1) != 0;
    } else if (surround && (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        // A plain WAV header has no field for a channel mask; the extensible one does.
        info.format = SF_FORMAT_WAVEX | (format.sndfileFormat & SF_FORMAT_SUBMASK);
    }
    if (ownHeader) {
        // The header through a stream of our own, the samples through
        // libsndfile on the same descriptor, one after the other.
        mStreamFile = std::fopen(path.c_str(), "wb");
        if (mStreamFile == nullptr ||
            std::fwrite(header.data(), 1, header.size(), mStreamFile) != header.size() ||
            std::fflush(mStreamFile) != 0) {
            // Taken before the stream is closed, since closing may change errno.
            const std::string reason = std::strerror(errno);
            CloseStreamFile();
            throw HostError("cannot write " + name + ": " + reason);
        }
        errno = 0;
        // SF_FALSE leaves the descriptor to mStreamFile, so it outlives sf_close and can still
        // take the pad byte.
        mFile = sf_open_fd(fileno(mStreamFile), SFM_WRITE, &info, SF_FALSE);
    } else {
        errno = 0;
        mFile = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    if (mFile == nullptr) {
        const std::string reason = FailureReason(nullptr);
        CloseStreamFile();
        throw HostError("cannot write " + name + ": " + reason);
    }
    // The containers that keep a channel map carry the 5.1 mask.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // The map must be set before the first samples. With a header of our own the format is raw and
    // this is skipped, as ChannelMask has already put the mask in.
    if (surround &&
        (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_CAF)) {
        auto map = SurroundMap();
        if (sf_command(mFile, SFC_SET_CHANNEL_MAP_INFO, map.data(), sizeof map) != SF_TRUE) {
            // A constructor that throws runs no destructor, so the file is closed here by hand.
            sf_close(mFile);
            mFile = nullptr;
            throw HostError("cannot set the 5.1 channel mask of " + name);
        }
    }
}

// Releases what an abandoned write left open, ignoring failures; after a successful Close both
// handles are null and nothing happens.
WavWriter::~WavWriter() {
    if (mFile != nullptr) {
        sf_close(mFile);
    }
    CloseStreamFile();
}

// The member is cleared first, so a repeated call does nothing and returns true. False means
// fclose failed, perhaps with buffered bytes lost.
bool WavWriter::CloseStreamFile() {
    std::FILE* file = mStreamFile;
    mStreamFile = nullptr;
    return file == nullptr || std::fclose(file) == 0;
}

void WavWriter::Write(const float* const* channels, std::size_t count) {
    const auto width = static_cast<std::size_t>(mChannelCount);
    mInterleaved.resize(count * width);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < width; ++c) {
            // Position c in the file takes the source channel mOrder[c]; in stereo, frame i fills
            // samples 2i and 2i + 1.
            mInterleaved[i * width + c] = channels[mOrder[c]][i];
        }
    }
    const auto frames = static_cast<sf_count_t>(count);
    errno = 0;
    if (sf_writef_float(mFile, mInterleaved.data(), frames) != frames) {
        throw HostError("cannot write " + mName + ": " + FailureReason(mFile));
    }
    mWrittenFrames += frames;
}

void WavWriter::Close() {
    if (mFile != nullptr && mStreamedFrames) {
        // Thrown with the handles still open, which leaves them to the destructor.
        if (mWrittenFrames != *mStreamedFrames) {
            throw HostError("cannot finish " + mName + ": its header promised " +
                            std::to_string(*mStreamedFrames) + " frames, and " +
                            std::to_string(mWrittenFrames) + " were written");
        }
    }
    SNDFILE* file = mFile;
    // Cleared before sf_close, so that the destructor can't close it again if this throws.
    mFile = nullptr;
    errno = 0;
    if (file != nullptr && sf_close(file) != 0) {
        const std::string reason = FailureReason(nullptr);
        CloseStreamFile();
        throw HostError("cannot finish " + mName + ": " + reason);
    }
    if (mStreamFile != nullptr) {
        // Comes after sf_close so that the byte lands behind the last sample on the shared
        // descriptor.
        const bool padded = !mPadByte || std::fputc(0, mStreamFile) != EOF;
        const int reason = errno;
        // The close stands first so that it runs even when the pad byte failed; errno was saved
        // above because closing may overwrite it.
        if (!CloseStreamFile() || !padded) {
            throw HostError("cannot write " + mName + ": " +
                            std::strerror(padded ? errno : reason));
        }
    }
}

}  // namespace host
