// Reading a written clip back with FFmpeg's demuxers and decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProbedVideo {
    std::string codec;        // decoder name: "prores", "ffv1"
    std::string profile;      // "HQ" for ProRes 422 HQ, else empty
    std::string pixelFormat;  // "yuv422p10le", ...
    int width = 0;
    int height = 0;
    int rateNum = 0;  // the stream's average frame rate
    int rateDen = 0;
    int aspectNum = 0;  // the sample aspect ratio; 0:1 when the clip has none
    int aspectDen = 1;
    std::string colorRange;  // "tv", ...
    std::string colorSpace;
    std::string colorPrimaries;
    std::string colorTransfer;
    std::string fieldOrder;       // the stream's: "progressive", "tt", "bb", ... or "unknown"
    std::string frameScan;        // frame 0's, as decoded: "progressive", "tff" or "bff"
    std::int64_t frameCount = 0;  // decoded frames
    int bits = 0;                 // the decoded samples'; 12-bit ones are given below as 10-bit
    // Frame 0's planes, Y, Cb, Cr, top row first, packed (stride = width),
    // 10-bit codes.
    std::vector<std::uint16_t> y;
    std::vector<std::uint16_t> cb;
    std::vector<std::uint16_t> cr;
    int chromaWidth = 0;
};

struct ProbedAudio {
    std::string codec;                  // "pcm_s24le", "flac"
    std::string layout;                 // "stereo", "5.1", ...
    std::vector<std::string> channels;  // in the container's order: "FL", "FR", "FC", ...
    int sampleRate = 0;
    int bitsPerRawSample = 0;
    // Every decoded sample per channel, in the container's order, as 24-bit
    // integers.
    std::vector<std::vector<std::int32_t>> samples;
};

struct ProbedClip {
    std::string container;  // demuxer name
    int streamCount = 0;
    double seconds = 0.0;       // the container's duration
    std::string timecode;       // the container's "timecode" tag, if any
    std::string trackTimecode;  // that of a timecode (tmcd) track, if any
    std::optional<ProbedVideo> video;
    std::optional<ProbedAudio> audio;      // the first audio stream
    std::vector<ProbedAudio> audioTracks;  // every audio stream, in the file's order
};

// Fails the calling test (and returns what it got) when the clip cannot be read.
ProbedClip ProbeClip(const std::string& path);

// One packet as the demuxer gives it, timestamps in its stream's time base.
struct ProbedPacket {
    int stream = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    int flags = 0;
    std::string data;

    bool operator==(const ProbedPacket&) const = default;
};

// Every packet of the clip, in the file's order; empty (and a failure) if
// it cannot be read.
std::vector<ProbedPacket> ReadPackets(const std::string& path);
