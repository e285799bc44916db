#include "output/wav_writer.h"

#include <array>
#include <string>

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

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, const std::string& name,
                     std::int32_t sampleRate, std::int32_t channelCount)
    : mName(name), mChannelCount(channelCount), mOrder(ContainerChannelOrder(channelCount)) {
    const bool surround = channelCount == 6;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channelCount;
    info.format = (surround ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    mFile = sf_open(path.c_str(), SFM_WRITE, &info);
    if (mFile == nullptr) {
        throw HostError("cannot write " + name + ": " + sf_strerror(nullptr));
    }
    if (surround) {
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
    if (sf_writef_float(mFile, mInterleaved.data(), frames) != frames) {
        throw HostError("cannot write " + mName + ": " + sf_strerror(mFile));
    }
}

void WavWriter::Close() {
    SNDFILE* file = mFile;
    mFile = nullptr;
    if (file != nullptr && sf_close(file) != 0) {
        throw HostError("cannot finish " + mName);
    }
}

}  // namespace host
