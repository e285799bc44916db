// Clips written with FFmpeg's muxers and encoders: 10-bit video and 24-bit
// audio in QuickTime, MXF, Matroska or NUT, each with the codecs it carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "module/frame_planes.h"

namespace host {

enum class ClipContainer {
    kQuickTime,  // .mov: ProRes 422 HQ, ProRes 4444 or v210; 24-bit PCM
    kMxf,        // .mxf (OP1a): DNxHR HQX; 24-bit PCM, one mono track per channel
    kMatroska,   // .mkv: FFV1 4:4:4 (lossless); 24-bit FLAC
    kNut,        // .nut and "-" (standard output): raw 10-bit 4:2:2 or FFV1; 24-bit PCM
};

enum class VideoCodec {
    kProResHq,
    kProRes4444,
    kV210,
    kDnxhrHqx,
    kFfv1,
    kRawVideo,
};

// The container a path's extension names (.mov, .mxf, .mkv, .nut, any
// case; "-" is NUT); UsageError for any other.
ClipContainer ContainerForPath(const std::filesystem::path& path);

// The codec --codec names within the container (empty: the container's
// default); UsageError, listing the codecs the container carries, for any
// other.
VideoCodec CodecForContainer(ClipContainer container, const std::string& name);

// Whether every packet of the codec stands alone, so that a repeated frame
// may be written as its previous packet again.
bool IsIntraOnly(VideoCodec codec);

struct ClipRate {
    std::int32_t num;  // frames per num/den second
    std::int32_t den;
};

struct ClipFormat {
    ClipContainer container;
    VideoCodec codec;
    std::int32_t width;
    std::int32_t height;
    ClipRate frameRate;
    ClipRate pixelAspect;       // the sample aspect ratio, width : height
    ColourMatrix matrix;        // of the planes given, and their tags
    std::string timecode;       // of the first frame, "HH:MM:SS:FF" (';' drop-frame); empty: none
    std::int32_t channelCount;  // 0: no audio stream; else 1, 2 or 6
    std::int32_t sampleRate;
};

// One clip being written, on the calling thread (the encoders may use
// threads of their own). Frames and audio may come in any interleaving; the
// muxer orders the packets.
class ClipWriter {
  public:
    // Opens the encoders and creates (or truncates) the file at path (a
    // device or a FIFO is written as it is). UsageError when an encoder or
    // the muxer refuses the format (a frame size, a rate); HostError for any
    // other failure.
    ClipWriter(const std::filesystem::path& path, const ClipFormat& format);
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;
    // Closes the file, finished or not.
    ~ClipWriter();

    // The planes of the next frame, valid until WriteFrame; fill all of them.
    PlanarPicture10 NextPicture();
    void WriteFrame();
    // The next frame is the same picture as the last one written: its
    // packet is written again with the next timestamps, nothing is encoded.
    // Only for intra-only codecs, after at least one WriteFrame.
    void RepeatFrame();

    // count samples of each channel, in the module's channel order (for six
    // channels L, R, Ls, Rs, C, LFE); each buffer holds count floats.
    void WriteAudio(const float* const* channels, std::int64_t count);

    // Drains the encoders and writes the index. HostError if anything could
    // not be written (a full disk shows here).
    void Finish();

    // What the streams are, for people: "ProRes 422 HQ 1920x1080 25 fps,
    // PCM 24-bit stereo 48000 Hz".
    std::string Describe() const;

  private:
    struct Streams;
    std::unique_ptr<Streams> mStreams;
};

}  // namespace host
