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
    std::int64_t frameCount = 0;  // decoded frames
    // Frame 0's planes, Y, Cb, Cr, top row first, packed (stride = width).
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
    std::string timecode;       // the container's "timecode" tag, if any
    std::string trackTimecode;  // that of a timecode (tmcd) track, if any
    std::optional<ProbedVideo> video;
    std::optional<ProbedAudio> audio;
};

// Fails the calling test (and returns what it got) when the clip cannot be read.
ProbedClip ProbeClip(const std::string& path);
