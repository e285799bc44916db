#include "output/wav_writer.h"

#include <array>
#include <string>

#include "host_error.h"
#include "module/audio_samples.h"

namespace host {
namespace {

// The 5.1 mask's channels in the order the format stores them.
constexpr std::array<int, 6> kSurroundMap = {
    SF_CHANNEL_MAP_LEFT,       // 0x01
    SF_CHANNEL_MAP_RIGHT,      // 0x02
    SF_CHANNEL_MAP_CENTER,     // 0x04
    SF_CHANNEL_MAP_LFE,        // 0x08
    SF_CHANNEL_MAP_REAR_LEFT,  // 0x10
    SF_CHANNEL_MAP_REAR_RIGHT  // 0x20
};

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
        auto map = kSurroundMap;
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
