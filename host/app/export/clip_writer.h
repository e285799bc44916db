// Clips written with FFmpeg's muxers and encoders: 8- or 10-bit video and
// 24-bit or AAC audio in QuickTime, MXF, Matroska, MP4 or NUT, each with the
// codecs it carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module/frame_planes.h"

struct AVFrame;

namespace host {

enum class ClipContainer {
    kQuickTime,  // .mov: ProRes, v210, DNxHD; 24-bit PCM
    kMxf,        // .mxf (OP1a): DNxHR, DNxHD, XDCAM HD422, AVC-Intra; 24-bit PCM, mono tracks
    kMatroska,   // .mkv: FFV1 4:4:4 (lossless); 24-bit FLAC
    kMp4,        // .mp4: H.264 viewing copies; AAC
    kNut,        // .nut and "-" (standard output): raw 10-bit 4:2:2 or FFV1; 24-bit PCM
};

enum class VideoCodec {
    kProResHq,
    kProRes422,
    kProResLt,
    kProResProxy,
    kProRes4444,
    kV210,
    kDnxhd120,
    kDnxhd145,
    kDnxhd185,
    kDnxhd185x,
    kDnxhd220,
    kDnxhd220x,
    kDnxhrHqx,
    kXdcamHd422,
    kAvcIntra100,
    kH264,
    kFfv1,
    kRawVideo,
};

// How the frames are scanned: whole frames, or two fields woven into each
// frame, the top or the bottom one first in time.
enum class ScanType {
    kProgressive,
    kTopFieldFirst,
    kBottomFieldFirst,
};

// The container a path's extension names (.mov, .mxf, .mkv, .mp4, .nut,
// any case; "-" is NUT); UsageError for any other.
ClipContainer ContainerForPath(const std::filesystem::path& path);

// The container --container names (mov, mxf, mkv, mp4, nut); UsageError,
// listing them, for any other.
ClipContainer ContainerForName(const std::string& name);

// The container's usual file extension, ".mov" and the like.
std::string ContainerExtension(ClipContainer container);

// Whether the container is written front to back, with no index to seek
// back for, so that it may go down a pipe (NUT, Matroska).
bool ContainerStreams(ClipContainer container);

// The codec --codec names within the container (empty: the container's
// default); UsageError, listing the codecs the container carries, for any
// other.
VideoCodec CodecForContainer(ClipContainer container, const std::string& name);

// The name --codec takes for the codec.
std::string CodecName(VideoCodec codec);

// Whether every packet of the codec stands alone, so that a repeated frame
// may be written as its previous packet again.
bool IsIntraOnly(VideoCodec codec);

// UsageError when the codec or the container cannot say how the frames are
// scanned (an interlaced scan in NUT, or in a codec that codes whole frames
// only); the message names the combinations that can.
void CheckScanCarried(ClipContainer container, VideoCodec codec, ScanType scan);

// num / den: a frame rate (frames a second) or a pixel aspect (width : height).
struct Ratio {
    std::int32_t num;
    std::int32_t den;
};

struct ClipFormat {
    ClipContainer container;
    VideoCodec codec;
    std::int32_t width;
    std::int32_t height;
    Ratio frameRate;
    Ratio pixelAspect;     // the sample aspect ratio, width : height
    ColourMatrix matrix;   // of the planes given, and their tags
    std::string timecode;  // of the first frame, "HH:MM:SS:FF" (';' drop-frame); empty: none
    // The audio tracks' channel counts (each 1, 2 or 6), in order; none: no
    // audio stream. Each track is its own stream, or in MXF its own run of
    // mono tracks.
    std::vector<std::int32_t> audioTracks;
    std::int32_t sampleRate;
    ScanType scan = ScanType::kProgressive;
    // Written as the container's metadata, where the container keeps tags
    // of its own choosing (Matroska, NUT, QuickTime's metadata keys; not MXF).
    std::map<std::string, std::string> tags = {};
    // Video encoders coding frames at once, where the codec codes each
    // frame alike in any of them (ProRes, v210): 0, as the cores and memory
    // allow; 1, one (with threads of its own). Other codecs take one.
    int videoEncoders = 0;
};

// A picture for the video encoder, its planes from the writer's pool: filled
// by whoever holds it, on any thread, then given to ClipWriter::WriteFrame.
// Empty when default-made.
class VideoPicture {
  public:
    VideoPicture();
    VideoPicture(VideoPicture&&) noexcept;
    VideoPicture& operator=(VideoPicture&&) noexcept;
    ~VideoPicture();

    // The planes to fill; every sample of every plane is the caller's to write.
    PlanarPicture10 Planes() const;

  private:
    friend class ClipWriter;
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    std::unique_ptr<AVFrame, FrameDeleter> mFrame;
    ChromaSampling mChroma = ChromaSampling::k444;
};

// One clip being written, on the calling thread (the encoders may use
// threads of their own). Frames and audio may come in any interleaving; the
// muxer orders the packets.
class ClipWriter {
  public:
    // Opens the encoders and creates (or truncates) the file at path (a
    // device or a FIFO is written as it is). UsageError when an encoder or
    // the muxer refuses the format (a frame size, a rate); HostError for any
    // other failure, "cannot write NAME: ..." when the file cannot be
    // written (a full disk or device). name: the output as messages name it
    // ('out.mov'); empty: path, quoted.
    ClipWriter(const std::filesystem::path& path, const ClipFormat& format,
               const std::string& name = {});
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;
    // Closes the file, finished or not.
    ~ClipWriter();

    // A picture of the clip's size and sampling, for WriteFrame. Thread-safe:
    // any thread may ask for pictures while another writes; the planes are
    // not allocated again once the pool holds as many as are in use at once.
    VideoPicture NewPicture() const;
    // Converts a filled picture into the encoder's own pixel format where
    // that is not the 10-bit planes (8-bit and 4:2:0 codecs), so that
    // WriteFrame only encodes it; nothing for the others. Thread-safe, as
    // NewPicture; the picture's planes then no longer hold 10-bit samples.
    void ToEncoderFormat(VideoPicture& picture) const;
    // Encodes the picture as the next frame (converting it first if
    // ToEncoderFormat has not).
    void WriteFrame(VideoPicture picture);

    // The same, one picture at a time: the planes of the next frame, valid
    // until WriteFrame; fill all of them.
    PlanarPicture10 NextPicture();
    void WriteFrame();
    // The next frame is the same picture as the last one written: its
    // packet is written again with the next timestamps, nothing is encoded.
    // Only for intra-only codecs, after at least one WriteFrame.
    void RepeatFrame();

    // count samples of each channel of audio track index track (of
    // ClipFormat::audioTracks), in the module's channel order (for six
    // channels L, R, Ls, Rs, C, LFE); each buffer holds count floats.
    void WriteAudio(std::size_t track, const float* const* channels, std::int64_t count);

    // Drains the encoders and writes the index. HostError if anything could
    // not be written (a full disk shows here).
    void Finish();

    // What the streams are, for people: "ProRes 422 HQ 1920x1080 25 fps,
    // PCM 24-bit stereo 48000 Hz"; several audio tracks are numbered
    // ("audio 1 PCM 24-bit stereo 48000 Hz").
    std::string Describe() const;

  private:
    struct Streams;
    std::unique_ptr<Streams> mStreams;
};

}  // namespace host
