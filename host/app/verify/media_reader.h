// A media file read once from start to end with FFmpeg's demuxers and
// decoders: a few pictures sampled over the clip from one video stream, and
// every sample of the chosen audio streams, handed on as they are decoded so
// that no stream is held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern "C" {
struct AVFrame;
}

namespace host::verify {

struct VideoStreamInfo {
    int index;  // the stream's index in the file
    std::string codec;
    int width;
    int height;
    double startSeconds;     // the stream's first timestamp in the container's time
    double durationSeconds;  // 0 when the file does not say
};

struct AudioStreamInfo {
    int index;
    std::string codec;
    int sampleRate;
    int channelCount;
    std::vector<std::string> channelNames;  // "FL", "FR", ... ("" where the layout names none)
    std::string layoutName;                 // "stereo", "5.1", ...
    double startSeconds;
    std::vector<int> members = {};  // mono tracks read as one stream: their indices
};

// Two or six mono tracks of one rate, as MXF stores a clip's channels: one
// stream of the default layout for the count, channel i from track i.
std::optional<AudioStreamInfo> MonoTrackGroup(const std::vector<AudioStreamInfo>& streams);

// What the analysis is handed while the file is read.
struct MediaSink {
    // Once, before any picture or sample.
    std::function<void(const std::optional<VideoStreamInfo>&, const std::vector<AudioStreamInfo>&)>
        begin;
    // A decoded picture (planes as the decoder gave them) at its time in seconds.
    std::function<void(const AVFrame&, double seconds)> picture;
    // count samples of every channel of audio stream number stream (an
    // index into the list begin was given), one float buffer per channel, in
    // the stream's order.
    std::function<void(std::size_t stream, const float* const* channels, std::int64_t count)> audio;
};

struct StreamChoice {
    std::optional<int> video;  // the file's stream index; default: the best video stream
    std::optional<int> audio;  // default: every audio stream
};

// Reads the whole file into the sink. UsageError for a file that cannot be
// opened or read, a chosen stream that is not there or not of its kind, or a
// file with neither video nor audio. Decoding errors inside a stream end that
// stream's reading and are listed in the result: damaged input is something
// to report, not a reason to stop.
std::vector<std::string> ReadMedia(const std::filesystem::path& path, const StreamChoice& choice,
                                   int picturesWanted, const MediaSink& sink);

}  // namespace host::verify
