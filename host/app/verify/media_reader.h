// A media file read once from start to end with FFmpeg's demuxers and
// decoders: a few pictures sampled over the clip from one video stream, and
// every sample of the chosen audio streams, handed on as they are decoded so
// that no stream is held whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "verify/timecode_runs.h"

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
    double framesPerSecond;  // the stream's frame rate; 0 when the file does not say
    std::string frameRate;   // the same as the file states it, "25/1", "30000/1001"; "" none
    bool intraOnly;          // every picture decodes alone
    int aspectNum;           // the pixels' shape, width : height; 0:1 when not stated
    int aspectDen;
    std::string fieldOrder;  // "progressive", "tt", "bb", "tb", "bt"; "" when not stated
    std::string primaries;   // the container's colour tags by FFmpeg's names; "" when none
    std::string transfer;
    std::string timecode;  // of the first frame, as the file keeps it; "" when none
};

struct AudioStreamInfo {
    int index;
    std::string codec;
    int sampleRate;
    int channelCount;
    std::vector<std::string> channelNames;  // "FL", "FR", ... ("" where the layout names none)
    std::string layoutName;                 // "stereo", "5.1", ...
    double startSeconds;
    double durationSeconds = 0.0;  // the stream's own; 0 when the file does not say
    // Mono tracks read as one stream: each channel's track (its index; -1
    // for a track missing from the set).
    std::vector<int> members = {};
};

// Whether FFmpeg's codec of this name loses what it codes (MP3, AAC, Opus,
// Vorbis, AC-3: a lossy codec; PCM and FLAC are not).
bool LossyCodec(const std::string& name);

// Mono tracks read as one stream, as MXF stores a clip's channels: tracks[i]
// is channel i's track, or -1 where no track carries the channel (a track
// missing from a set); at least one is present. The stream is of the
// default layout for the count, described with the tracks it joins
// ("5.1 (5 mono tracks, Rs missing)": missing, when not empty, is said).
AudioStreamInfo JoinTracks(const std::vector<AudioStreamInfo>& streams,
                           const std::vector<int>& tracks, const std::string& missing = "");
// Tracks that start or last apart by more than kTrackSlackSeconds are not
// one stream: the sentence says which track is off and by how much ("" when
// they line up).
inline constexpr double kTrackSlackSeconds = 0.001;
std::string TracksApart(const std::vector<AudioStreamInfo>& tracks);

struct ContainerFacts;

// What the analysis is handed while the file is read.
struct MediaSink {
    // Once, before any picture or sample, with what the container says of itself.
    std::function<void(const ContainerFacts&, const std::optional<VideoStreamInfo>&,
                       const std::vector<AudioStreamInfo>&)>
        begin;
    // A decoded picture (planes as the decoder gave them) at its time in
    // seconds: the sampled ones.
    std::function<void(const AVFrame&, double seconds)> picture;
    // Asked of the video stream's first decoded picture: whether its
    // pictures carry marks to read, so that every picture is decoded from
    // then on and handed to everyPicture as well. Unset: never.
    std::function<bool(const AVFrame&)> marked;
    // Every decoded picture in the order shown, the first one included,
    // once marked said so.
    std::function<void(const AVFrame&, double seconds)> everyPicture;
    // Pictures wanted besides the sampled ones, by their time (seconds from
    // the stream's first): decoded even where the pictures decode alone,
    // and handed to wanted (the sampled ones among them as well). Unset:
    // none.
    std::function<bool(double seconds)> wants;
    std::function<void(const AVFrame&, double seconds)> wanted;
    // Once per audio stream, before its first samples: the container time
    // of its first sample as the decoder presents it, the first decoded
    // buffer's timestamp. That is the stream's first packet's time moved
    // past what FFmpeg's demuxer and decoder leave out, as `ffmpeg -i FILE
    // -f f32le` plays it: Opus in Matroska or WebM from `-c:a libopus` has
    // its first packet at -7 ms (the track's 312 samples of codec delay),
    // the decoder drops the 312 samples of pre-skip (with `-flags2
    // skip_manual` they are there) and stamps its first buffer 0 ms, while
    // the pictures start at 7 ms: the sound plays 7 ms early. AAC in MP4 or
    // MOV: the edit list's 1024 samples are skipped, the first buffer is at
    // 0. AAC in MPEG-TS: nothing marks the priming, and its 1024 samples are
    // presented from the first packet's time (FFmpeg's muxing sets it 1024
    // samples before the pictures). Unset: not told.
    std::function<void(std::size_t stream, double seconds)> audioStart;
    // count samples of every channel of audio stream number stream (an
    // index into the list begin was given), one float buffer per channel, in
    // the stream's order.
    std::function<void(std::size_t stream, const float* const* channels, std::int64_t count)> audio;
    // Asked after each packet: true stops the reading there (the rest of
    // the file is neither read nor flushed from the decoders, and what was
    // read is not a whole reading). Unset: the whole file is read.
    std::function<bool()> stop;
};

// What the container says of itself.
struct ContainerFacts {
    std::string format;            // the demuxer's name
    bool holdsVideo = true;        // the format can carry pictures (WAV, FLAC and the like not)
    double declaredSeconds = 0.0;  // the file's own duration; 0 when it does not say
    int videoStreams = 0;          // in the file, cover pictures left out
    int audioStreams = 0;
    std::map<std::string, std::string> tags;  // the container's metadata
    std::vector<VideoStreamInfo> videos;      // every video stream, as the file states it
};

// How much of a stream was read, from its packets' timestamps.
struct StreamCoverage {
    int index;
    bool video;
    std::int64_t packets = 0;
    std::optional<double> firstSeconds;  // container time of the first packet
    double endSeconds = 0.0;             // the end of the last packet, container time
    double declaredSeconds = 0.0;        // the stream's own duration; 0 when it does not say
};

struct MediaRead {
    ContainerFacts container;
    std::optional<VideoStreamInfo> video;  // the streams read, as the sink was told
    std::vector<AudioStreamInfo> audio;
    std::vector<StreamCoverage> coverage;  // the streams read, video first
    std::vector<std::string> problems;     // decoding and reading errors
    std::vector<std::string> notes;        // what the reader decided, and why
    // Each source of timecode past the first frame's, read over the clip:
    // a timecode track (QuickTime, MP4), the MPEG-2 GOP headers, SMPTE 12M
    // timecode on decoded pictures (H.264, HEVC). Empty when the file keeps
    // a start only (a tag, MXF's timecode component).
    std::vector<TimecodeRun> timecode;
    bool timecodeUncounted = false;  // the clip's rate is one timecode cannot count
};

struct StreamChoice {
    std::optional<int> video;  // the file's stream index; default: the best video stream
    std::optional<int> audio;  // default: every audio stream
};

// Audio rates outside these are a header's lie, not audio: refused before
// anything is read, since the analysis keeps a feature per millisecond.
inline constexpr int kLowestAudioRate = 1000;
inline constexpr int kHighestAudioRate = 768000;

// The pictures whose card can be measured: smaller, the card's patches
// leave no inner area to take a median over; larger than the largest
// delivery rasters (8192x4320 and 7680x4320), the module's cards drawn at
// the picture's size (16 bytes a pixel in the float format) would take
// gigabytes.
inline constexpr int kSmallestMeasuredSide = 40;
inline constexpr int kLargestMeasuredSide = 8192;
inline constexpr bool MeasurableSize(int width, int height) {
    return std::min(width, height) >= kSmallestMeasuredSide &&
           std::max(width, height) <= kLargestMeasuredSide;
}

// Reads the whole file into the sink: path "-" is standard input. UsageError
// for a file that cannot be opened or read, one that must be seekable read
// from a pipe, a chosen stream that is not there or not of its kind, a
// picture size or an audio rate outside the bounds above, or a file with
// neither video nor
// audio. Decoding errors inside a stream end that stream's reading and are
// listed in the result: damaged input is something to report, not a reason
// to stop. Every picture of a stream whose pictures depend on others is
// decoded, and of any stream once the sink finds marks in its first;
// picturesWanted of them, spread over the clip, are handed on as sampled,
// and the last one of a stream whose pictures decode alone. Where the
// container's colour tags and the decoder's disagree, the pictures are
// handed on with the container's (a player and a QC tool read those), and a
// note says so. The timecode sources of the video stream read are read
// along with it: a timecode track's samples, the GOP headers of MPEG-2
// packets, SMPTE 12M timecode on the pictures decoded.
MediaRead ReadMedia(const std::filesystem::path& path, const StreamChoice& choice,
                    int picturesWanted, const MediaSink& sink);

}  // namespace host::verify
