#include "output/wav_writer.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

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
};

constexpr Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, "WAV", true},     {".w64", SF_FORMAT_W64, "W64", false},
    {".rf64", SF_FORMAT_RF64, "RF64", false}, {".flac", SF_FORMAT_FLAC, "FLAC", true},
    {".aif", SF_FORMAT_AIFF, "AIFF", true},   {".aiff", SF_FORMAT_AIFF, "AIFF", true},
    {".caf", SF_FORMAT_CAF, "CAF", false},
};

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

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Why the last call on file failed: the system's reason when a write failed
// (libsndfile words it "System error : ..."), libsndfile's own otherwise.
std::string FailureReason(SNDFILE* file) {
    return errno != 0 ? std::strerror(errno) : sf_strerror(file);
}

}  // namespace

AudioFormat AudioFormatFor(const std::filesystem::path& path, const std::string& sampleFormat,
                           bool stream) {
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
    const std::string chosen = sampleFormat.empty() ? (flac ? "s24" : "float") : sampleFormat;
    for (const SampleFormat& f : kSampleFormats) {
        if (chosen == f.name) {
            if (flac && (f.subtype == SF_FORMAT_FLOAT || f.subtype == SF_FORMAT_PCM_32)) {
                throw UsageError("FLAC holds s16 or s24 samples, not --sample-format " + chosen);
            }
            return AudioFormat{container->format | f.subtype,
                               std::string(container->name) + ", " + f.words,
                               container->sizesAre32Bit, f.bytes};
        }
    }
    throw UsageError("--sample-format: expected float, s16, s24 or s32, not '" + chosen + "'");
}

WavWriter::WavWriter(const std::filesystem::path& path, const std::string& name,
                     std::int32_t sampleRate, std::int32_t channelCount, const AudioFormat& format)
    : mName(name), mChannelCount(channelCount), mOrder(ContainerChannelOrder(channelCount)) {
    const bool surround = channelCount == 6;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channelCount;
    info.format = format.sndfileFormat;
    if (surround && (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        info.format = SF_FORMAT_WAVEX | (format.sndfileFormat & SF_FORMAT_SUBMASK);
    }
    errno = 0;
    mFile = sf_open(path.c_str(), SFM_WRITE, &info);
    if (mFile == nullptr) {
        throw HostError("cannot write " + name + ": " + FailureReason(nullptr));
    }
    // The containers that keep a channel map carry the 5.1 mask.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (surround &&
        (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_CAF)) {
        auto map = SurroundMap();
        if (sf_command(mFile, SFC_SET_CHANNEL_MAP_INFO, map.data(), sizeof map) != SF_TRUE) {
            sf_close(mFile);
            throw HostError("cannot set the 5.1 channel mask of " + name);
        }
    }
}

WavWriter::~WavWriter() {
    if (mFile != nullptr) {
        sf_close(mFile);
    }
}

void WavWriter::Write(const float* const* channels, std::size_t count) {
    const auto width = static_cast<std::size_t>(mChannelCount);
    mInterleaved.resize(count * width);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < width; ++c) {
            mInterleaved[i * width + c] = channels[mOrder[c]][i];
        }
    }
    const auto frames = static_cast<sf_count_t>(count);
    errno = 0;
    if (sf_writef_float(mFile, mInterleaved.data(), frames) != frames) {
        throw HostError("cannot write " + mName + ": " + FailureReason(mFile));
    }
}

void WavWriter::Close() {
    SNDFILE* file = mFile;
    mFile = nullptr;
    errno = 0;
    if (file != nullptr && sf_close(file) != 0) {
        throw HostError("cannot finish " + mName + ": " + FailureReason(nullptr));
    }
}

}  // namespace host
