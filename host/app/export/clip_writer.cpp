#include "export/clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "cli/messages.h"
#include "cli/units.h"
#include "export/encoder_pool.h"
#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "host_error.h"
#include "hostkit/channel_identities.h"
#include "module/audio_samples.h"

namespace host {
namespace {

// How a codec keeps a woven (interlaced) frame.
enum class Interlace {
    kCoded,  // in its bitstream: the fields are coded as such and the order said
    kWoven,  // the frame is coded as it is (uncompressed, lossless): only the container says
    kNone,   // the encoder codes progressive frames only
};

struct FrameSize2 {
    int width;
    int height;
};

constexpr int kFrameOrSlice = FF_THREAD_FRAME | FF_THREAD_SLICE;
// Slices only for DNxHD and DNxHR: each of the encoder's frame threads keeps
// a rate-control table of its own (67 MB at 1080p, 1.1 GB on 16 threads);
// its slice threads share one, and code the same packets.
constexpr int kSlices = FF_THREAD_SLICE;

struct VideoCodecTraits {
    VideoCodec codec;
    const char* name;  // as --codec takes it
    const char* encoder;
    // The encoder's options, as FFmpeg's command line spells them (KEY=VALUE:...).
    const char* options;
    AVPixelFormat pixelFormat;  // the encoder's; the planes are 10-bit, converted when it is not
    ChromaSampling chroma;      // of the 10-bit planes given
    bool intraOnly;
    Interlace interlace;
    const char* description;
    std::vector<FrameSize2> sizes;  // the only frame sizes the format defines; empty: any
    std::vector<Ratio> rates;       // the only frame rates; empty: any
    // FFmpeg's MXF muxer says top field first for it, whatever its frames
    // are (AVC-Intra's fields are top first by definition).
    bool mxfTopFieldFirst = false;
    // FF_THREAD_FRAME, FF_THREAD_SLICE: how the encoder may use the cores.
    int threadType = kFrameOrSlice;
    // Several encoders code frames at once (see EncoderCountFor), each
    // packet as one encoder gives it: ProRes and v210, whose frames are
    // coded from their own pixels alone by encoders that keep little else.
    // Not DNxHD and DNxHR (coded alike too, but each encoder keeps a 67 MB
    // rate-control table at 1080p, and their slice threads keep the cores
    // busy already), nor FFV1 (about 300 MB an encoder at 1080p); libx264
    // numbers its pictures across frames, and the long-GOP codecs code
    // frames from others.
    bool pooled = false;
};

const std::vector<VideoCodecTraits>& VideoCodecs() {
    constexpr auto k422 = ChromaSampling::k422;
    constexpr auto k444 = ChromaSampling::k444;
    constexpr auto p422 = AV_PIX_FMT_YUV422P10LE;
    const std::vector<FrameSize2> hd1080 = {{1920, 1080}};
    const std::vector<Ratio> at25 = {{25, 1}};
    const std::vector<Ratio> at2997 = {{30000, 1001}};
    // clang-format off
    static const std::vector<VideoCodecTraits> codecs = {
        {VideoCodec::kProResHq,    "prores-hq",     "prores_ks", "profile=hq",       p422, k422, true, Interlace::kCoded, "ProRes 422 HQ", {}, {}, false, kFrameOrSlice, true},
        {VideoCodec::kProRes422,   "prores-422",    "prores_ks", "profile=standard", p422, k422, true, Interlace::kCoded, "ProRes 422", {}, {}, false, kFrameOrSlice, true},
        {VideoCodec::kProResLt,    "prores-lt",     "prores_ks", "profile=lt",       p422, k422, true, Interlace::kCoded, "ProRes 422 LT", {}, {}, false, kFrameOrSlice, true},
        {VideoCodec::kProResProxy, "prores-proxy",  "prores_ks", "profile=proxy",    p422, k422, true, Interlace::kCoded, "ProRes 422 Proxy", {}, {}, false, kFrameOrSlice, true},
        {VideoCodec::kProRes4444,  "prores-4444",   "prores_ks", "profile=4444",     AV_PIX_FMT_YUV444P10LE, k444, true, Interlace::kCoded, "ProRes 4444", {}, {}, false, kFrameOrSlice, true},
        {VideoCodec::kV210,        "v210",          "v210",      "",                 p422, k422, true, Interlace::kWoven, "v210 (uncompressed 10-bit 4:2:2)", {}, {}, false, kFrameOrSlice, true},
        // DNxHD's classes are named by their bit rate at 1080 lines, each at its frame rate.
        {VideoCodec::kDnxhd120,    "dnxhd-120",     "dnxhd",     "b=120M",           AV_PIX_FMT_YUV422P, k422, true, Interlace::kCoded, "DNxHD 120 (8-bit)", hd1080, at25, true, kSlices},
        {VideoCodec::kDnxhd145,    "dnxhd-145",     "dnxhd",     "b=145M",           AV_PIX_FMT_YUV422P, k422, true, Interlace::kCoded, "DNxHD 145 (8-bit)", hd1080, at2997, true, kSlices},
        {VideoCodec::kDnxhd185,    "dnxhd-185",     "dnxhd",     "b=185M",           AV_PIX_FMT_YUV422P, k422, true, Interlace::kCoded, "DNxHD 185 (8-bit)", hd1080, at25, true, kSlices},
        {VideoCodec::kDnxhd185x,   "dnxhd-185x",    "dnxhd",     "b=185M",           p422, k422, true, Interlace::kCoded, "DNxHD 185x (10-bit)", hd1080, at25, true, kSlices},
        {VideoCodec::kDnxhd220,    "dnxhd-220",     "dnxhd",     "b=220M",           AV_PIX_FMT_YUV422P, k422, true, Interlace::kCoded, "DNxHD 220 (8-bit)", hd1080, at2997, true, kSlices},
        {VideoCodec::kDnxhd220x,   "dnxhd-220x",    "dnxhd",     "b=220M",           p422, k422, true, Interlace::kCoded, "DNxHD 220x (10-bit)", hd1080, at2997, true, kSlices},
        {VideoCodec::kDnxhrHqx,    "dnxhr-hqx",     "dnxhd",     "profile=dnxhr_hqx", p422, k422, true, Interlace::kNone, "DNxHR HQX", {}, {}, false, kSlices},
        // XDCAM HD422: MPEG-2 4:2:2 at 50 Mb/s constant, long GOP with two
        // B-frames, its buffer, DC precision and quantiser scale as the format
        // fixes them (the GOP is set by the frame rate).
        {VideoCodec::kXdcamHd422,  "xdcam-hd422",   "mpeg2video",
         "b=50M:minrate=50M:maxrate=50M:bufsize=17825792:rc_init_occupancy=17825792:bf=2:"
         "intra_vlc=1:non_linear_quant=1:dc=10:qmin=1:qmax=12:lmin=118:rc_max_vbv_use=1:rc_min_vbv_use=1",
         AV_PIX_FMT_YUV422P, k422, false, Interlace::kCoded, "XDCAM HD422 (MPEG-2 4:2:2 50 Mb/s)",
         {{1920, 1080}, {1280, 720}}, {}},
        {VideoCodec::kAvcIntra100, "avc-intra-100", "libx264",   "avcintra-class=100", p422, k422, true, Interlace::kCoded, "AVC-Intra 100", {}, {}, true},
        {VideoCodec::kH264,        "h264",          "libx264",   "preset=fast:crf=20:profile=high", AV_PIX_FMT_YUV420P, k422, false, Interlace::kCoded, "H.264 (8-bit 4:2:0)", {}, {}},
        // Every FFV1 frame is a key frame (see OpenVideo).
        {VideoCodec::kFfv1,        "ffv1",          "ffv1",      "",                 AV_PIX_FMT_YUV444P10LE, k444, true, Interlace::kWoven, "FFV1 10-bit 4:4:4", {}, {}},
        {VideoCodec::kRawVideo,    "rawvideo",      "rawvideo",  "",                 p422, k422, true, Interlace::kWoven, "raw yuv422p10le", {}, {}},
    };
    // clang-format on
    return codecs;
}

const VideoCodecTraits& TraitsOf(VideoCodec codec) {
    const auto& all = VideoCodecs();
    return *std::find_if(all.begin(), all.end(),
                         [codec](const VideoCodecTraits& spec) { return spec.codec == codec; });
}

struct ContainerTraits {
    ClipContainer container;
    const char* name;  // as --container takes it
    const char* extension;
    const char* muxer;
    std::vector<VideoCodec> codecs;  // the first is the default
    const char* audioEncoder;
    AVSampleFormat sampleFormat;  // the audio encoder's
    const char* audioDescription;
    bool monoTracks;          // one audio stream per channel
    std::int32_t sampleRate;  // the only audio rate the muxer takes; 0: any
    bool fieldOrder;          // keeps the field order of any codec (QuickTime's fiel, ...)
    bool streams;             // written front to back: may go down a pipe
};

const std::vector<ContainerTraits>& Containers() {
    using enum VideoCodec;
    constexpr auto s32 = AV_SAMPLE_FMT_S32;  // 24 significant bits, left-aligned
    static const std::vector<ContainerTraits> containers = {
        {.container = ClipContainer::kQuickTime,
         .name = "mov",
         .extension = ".mov",
         .muxer = "mov",
         .codecs = {kProResHq, kProRes422, kProResLt, kProResProxy, kProRes4444, kV210, kDnxhd120,
                    kDnxhd145, kDnxhd185, kDnxhd185x, kDnxhd220, kDnxhd220x},
         .audioEncoder = "pcm_s24le",
         .sampleFormat = s32,
         .audioDescription = "PCM 24-bit",
         .monoTracks = false,
         .sampleRate = 0,
         .fieldOrder = true,
         .streams = false},
        {.container = ClipContainer::kMxf,
         .name = "mxf",
         .extension = ".mxf",
         .muxer = "mxf",
         .codecs = {kDnxhrHqx, kDnxhd120, kDnxhd145, kDnxhd185, kDnxhd185x, kDnxhd220, kDnxhd220x,
                    kXdcamHd422, kAvcIntra100},
         .audioEncoder = "pcm_s24le",
         .sampleFormat = s32,
         .audioDescription = "PCM 24-bit",
         .monoTracks = true,
         .sampleRate = 48000,
         .fieldOrder = true,
         .streams = false},
        {.container = ClipContainer::kMatroska,
         .name = "mkv",
         .extension = ".mkv",
         .muxer = "matroska",
         .codecs = {kFfv1},
         .audioEncoder = "flac",
         .sampleFormat = s32,
         .audioDescription = "FLAC 24-bit",
         .monoTracks = false,
         .sampleRate = 0,
         .fieldOrder = true,
         .streams = true},
        {.container = ClipContainer::kMp4,
         .name = "mp4",
         .extension = ".mp4",
         .muxer = "mp4",
         .codecs = {kH264},
         .audioEncoder = "aac",
         .sampleFormat = AV_SAMPLE_FMT_FLTP,
         .audioDescription = "AAC",
         .monoTracks = false,
         .sampleRate = 0,
         .fieldOrder = false,
         .streams = false},
        {.container = ClipContainer::kNut,
         .name = "nut",
         .extension = ".nut",
         .muxer = "nut",
         .codecs = {kRawVideo, kFfv1},
         .audioEncoder = "pcm_s24le",
         .sampleFormat = s32,
         .audioDescription = "PCM 24-bit",
         .monoTracks = false,
         .sampleRate = 0,
         .fieldOrder = false,
         .streams = true},
    };
    return containers;
}

const ContainerTraits& TraitsOf(ClipContainer container) {
    const auto& all = Containers();
    return *std::find_if(all.begin(), all.end(), [container](const ContainerTraits& spec) {
        return spec.container == container;
    });
}

bool CarriesScan(const ContainerTraits& container, const VideoCodecTraits& codec) {
    return codec.interlace == Interlace::kCoded ||
           (codec.interlace == Interlace::kWoven && container.fieldOrder);
}

// Audio frames for encoders that take any size (PCM).
constexpr int kVariableAudioFrameSamples = 4096;

// The muxer's output is closed by ClipOutput, not with it.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

// A layout of channels by mask: FFmpeg's channel bits are the WAV mask's.
AVChannelLayout LayoutOfMask(std::uint64_t mask) {
    AVChannelLayout layout{};
    CheckFfmpeg(av_channel_layout_from_mask(&layout, mask), "no channel layout");
    return layout;
}

// The clip's layout: mono as the centre, stereo, and 5.1 with the surrounds
// as the back pair, as the containers name the usual 5.1.
AVChannelLayout LayoutFor(std::int32_t channelCount) {
    std::uint64_t mask = 0;
    for (const hostkit::ChannelIdentity& channel : hostkit::ChannelsOf(channelCount)) {
        mask |= channel.waveMaskBit;
    }
    if (mask == 0) {
        throw HostError("no channel layout for " + std::to_string(channelCount) + " channels");
    }
    return LayoutOfMask(mask);
}

// An encoder or muxer that refuses its settings was given what the user
// asked for.
void CheckSettingsAccepted(int result, const std::string& message) {
    if (result >= 0) {
        return;
    }
    const std::string text = message + ": " + ExplainFfmpegError(result);
    if (result == AVERROR(EINVAL) || result == AVERROR(ENOSYS) || result == AVERROR(ERANGE) ||
        result == AVERROR_PATCHWELCOME || result == AVERROR_EXTERNAL) {
        throw UsageError(text);
    }
    throw HostError(text);
}

// The name that opens the output with avio: the file, never a protocol
// its name happens to spell (as "a:b.mov" would).
std::string OutputUrl(const std::filesystem::path& path) {
    return "file:" + path.string();
}

// Bytes the muxer's small writes (headers, keys, lengths) gather in before
// they go to the file together.
constexpr int kSmallWritesBytes = 64 << 10;

// The clip's file as the muxer writes it, without copying its packets: an
// avio context copies every write into its buffer before the file's write
// (a tenth of a v210 export's time), unless it is direct, and the file
// protocol refuses a direct write larger than its largest write (256 KiB
// for a file: a packet larger fails with "Input/output error"). So the
// muxer writes to a direct context of its own, whose writes go to the
// file's direct context in pieces of that size at most, straight from the
// packet.
class ClipOutput {
  public:
    ClipOutput() = default;
    ClipOutput(const ClipOutput&) = delete;
    ClipOutput& operator=(const ClipOutput&) = delete;
    ~ClipOutput() { Close(); }

    // The file opened for writing (avio_open2's result on failure); the
    // muxer's context is Context().
    int Open(const std::string& url, AVDictionary** fileOptions) {
        const int opened = avio_open2(&mFile, url.c_str(), AVIO_FLAG_WRITE | AVIO_FLAG_DIRECT,
                                      nullptr, fileOptions);
        if (opened < 0) {
            return opened;
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(kSmallWritesBytes));
        if (buffer != nullptr) {
            mMuxed =
                avio_alloc_context(buffer, kSmallWritesBytes, 1, mFile, nullptr, &Write, &Seek);
        }
        if (mMuxed == nullptr) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        mMuxed->direct = 1;
        mMuxed->seekable = mFile->seekable;
        return 0;
    }
    AVIOContext* Context() const { return mMuxed; }

    // Writes what is left and closes the file: the first error met in
    // writing, or closing's.
    int Close() {
        int result = 0;
        if (mMuxed != nullptr) {
            avio_flush(mMuxed);
            result = mMuxed->error;
            av_freep(&mMuxed->buffer);
            avio_context_free(&mMuxed);
        }
        if (mFile != nullptr) {
            if (result >= 0) {
                result = mFile->error;
            }
            const int closed = avio_closep(&mFile);
            if (result >= 0) {
                result = closed;
            }
        }
        return result;
    }

  private:
    static int Write(void* opaque, std::uint8_t* data, int size) {
        auto* file = static_cast<AVIOContext*>(opaque);
        const int largest = file->max_packet_size > 0 ? file->max_packet_size : size;
        for (int done = 0; done < size && file->error >= 0;) {
            const int piece = std::min(size - done, largest);
            avio_write(file, data + done, piece);
            done += piece;
        }
        return file->error < 0 ? file->error : size;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* file = static_cast<AVIOContext*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) {
            return avio_size(file);
        }
        return avio_seek(file, offset, whence & ~AVSEEK_FORCE);
    }

    AVIOContext* mFile = nullptr;   // the file, direct
    AVIOContext* mMuxed = nullptr;  // the muxer's, direct, its writes into mFile
};

// FFV1 slices: at least as many as the encoder's threads, and no fewer
// than 16, so that a frame is coded in parallel; small frames take fewer.
// FFV1 takes only some counts (16, 24, 30, ... for all but tiny frames),
// so each is tried on an encoder of the frame's size.
int Ffv1Slices(int width, int height, int threads) {
    std::vector<int> candidates;
    for (const int slices : {16, 24, 30, 36, 42, 48, 56, 64}) {
        if (slices >= threads || slices == 64) {
            candidates.push_back(slices);
        }
    }
    candidates.insert(candidates.end(), {4, 1});
    for (const int slices : candidates) {
        CodecContextPtr trial(avcodec_alloc_context3(avcodec_find_encoder_by_name("ffv1")));
        if (!trial) {
            throw HostError("out of memory");
        }
        trial->width = width;
        trial->height = height;
        trial->pix_fmt = AV_PIX_FMT_YUV444P10LE;
        trial->time_base = AVRational{1, 25};
        trial->level = 3;
        trial->slices = slices;
        if (avcodec_open2(trial.get(), trial->codec, nullptr) >= 0) {
            return slices;
        }
    }
    return 0;  // the encoder's own choice; it says why if it refuses
}

std::string RateText(Ratio rate) {
    return std::to_string(rate.num) + (rate.den == 1 ? "" : "/" + std::to_string(rate.den));
}

// One audio stream and the channels it carries.
struct AudioTrack {
    CodecContextPtr encoder;
    AVStream* stream = nullptr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::size_t logical = 0;           // the clip's audio track it belongs to
    std::vector<std::size_t> sources;  // the module's channel for each of the stream's
    std::int64_t samplesSent = 0;
    int frameSamples = 0;
};

// A frame written again as its packet: the frame's timestamp and the one
// whose packet it repeats.
struct Repeat {
    std::int64_t source;
    std::int64_t pts;
};

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The frame's field flags as the encoders read them.
void MarkScan(AVFrame* frame, ScanType scan) {
    frame->interlaced_frame = scan == ScanType::kProgressive ? 0 : 1;
    frame->top_field_first = scan == ScanType::kTopFieldFirst ? 1 : 0;
}

// Rows aligned for the encoders' vector code.
constexpr int kPlaneAlign = 64;

using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

// Planes for pictures of the size and format given: a picture the encoder
// lets go returns its planes for the next one, without allocating or
// copying.
BufferPoolPtr PlanePool(AVPixelFormat format, int width, int height) {
    const int size = av_image_get_buffer_size(format, width, height, kPlaneAlign);
    CheckFfmpeg(size, "cannot size a picture");
    BufferPoolPtr pool(av_buffer_pool_init(static_cast<std::size_t>(size), av_buffer_alloc));
    if (!pool) {
        throw HostError("out of memory");
    }
    return pool;
}

// A frame the size and format given, its planes from the pool (which is
// thread-safe).
void TakePlanes(AVFrame* frame, AVPixelFormat format, int width, int height, AVBufferPool* pool) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->buf[0] = av_buffer_pool_get(pool);
    if (frame->buf[0] == nullptr) {
        throw HostError("out of memory");
    }
    CheckFfmpeg(av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format,
                                     width, height, kPlaneAlign),
                "cannot lay out a picture");
}

// Packet buffers for the video encoders that take buffers given
// (AV_CODEC_CAP_DR1): where every packet is one size (v210, DNxHD and
// DNxHR, raw video, AVC-Intra), each packet's bytes come from a pool and
// return to it once written. A buffer of its own (5.5 MB for v210 at 1080p)
// is new pages each time, which the kernel maps and clears as the encoder
// writes them: half the encoders' time in a v210 export.
class PacketPool {
  public:
    void Serve(AVCodecContext* encoder) {
        if ((encoder->codec->capabilities & AV_CODEC_CAP_DR1) != 0) {
            encoder->opaque = this;
            encoder->get_encode_buffer = &Get;
        }
    }

  private:
    // Called by the encoders, on their threads: a pooled buffer when the
    // packet is the pool's size (the first packet's), else one of its own.
    static int Get(AVCodecContext* encoder, AVPacket* packet, int flags) {
        AVBufferRef* buffer = static_cast<PacketPool*>(encoder->opaque)->Take(packet->size);
        if (buffer == nullptr) {
            return avcodec_default_get_encode_buffer(encoder, packet, flags);
        }
        packet->buf = buffer;
        packet->data = buffer->data;
        std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return 0;
    }
    AVBufferRef* Take(int size) {
        const std::lock_guard lock(mMutex);
        if (!mPool && size > 0 && size <= INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
            mSize = size;
            mPool.reset(av_buffer_pool_init(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE,
                                            av_buffer_alloc));
        }
        return mPool && size == mSize ? av_buffer_pool_get(mPool.get()) : nullptr;
    }

    std::mutex mMutex;
    int mSize = 0;
    BufferPoolPtr mPool;
};

std::string TrackDescription(const ContainerTraits& container, std::int32_t channels,
                             std::int32_t sampleRate) {
    char layout[64] = {};
    const AVChannelLayout trackLayout = LayoutFor(channels);
    av_channel_layout_describe(&trackLayout, layout, sizeof layout);
    std::string text = std::string(container.audioDescription) + " " + layout + " " +
                       cli::SampleRateText(sampleRate);
    if (container.monoTracks && channels > 1) {
        text += " (" + std::to_string(channels) + " mono tracks)";
    }
    return text;
}

// Opens the encoder with its options (KEY=VALUE:..., as FFmpeg's command
// line spells them; what: its settings, for the message if it refuses).
void OpenEncoder(AVCodecContext* encoder, const std::string& what, const char* options) {
    AVDictionary* settings = nullptr;
    CheckFfmpeg(av_dict_parse_string(&settings, options, "=", ":", 0), "bad encoder options");
    const std::string name = encoder->codec->name;
    const int opened = avcodec_open2(encoder, encoder->codec, &settings);
    const AVDictionaryEntry* unknown = av_dict_get(settings, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unknownKey = unknown != nullptr ? unknown->key : "";
    av_dict_free(&settings);
    CheckSettingsAccepted(opened, "the " + name + " encoder refuses " + what);
    if (!unknownKey.empty()) {
        throw HostError("the " + name + " encoder has no option " + unknownKey);
    }
}

}  // namespace

ClipContainer ContainerForPath(const std::filesystem::path& path) {
    if (path == "-") {
        return ClipContainer::kNut;
    }
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string known;
    for (const ContainerTraits& spec : Containers()) {
        if (extension == spec.extension) {
            return spec.container;
        }
        known += std::string(known.empty() ? "" : ", ") + spec.extension;
    }
    throw UsageError("cannot write " + cli::Quoted(path) + ": the name must end in " + known +
                     ", or be - for standard output (NUT)");
}

ClipContainer ContainerForName(const std::string& name) {
    std::string known;
    for (const ContainerTraits& spec : Containers()) {
        if (name == spec.name) {
            return spec.container;
        }
        known += std::string(known.empty() ? "" : ", ") + spec.name;
    }
    throw UsageError("--container " + name + ": expected one of " + known);
}

std::string ContainerExtension(ClipContainer container) {
    return TraitsOf(container).extension;
}

bool ContainerStreams(ClipContainer container) {
    return TraitsOf(container).streams;
}

VideoCodec CodecForContainer(ClipContainer container, const std::string& name) {
    const ContainerTraits& spec = TraitsOf(container);
    if (name.empty()) {
        return spec.codecs.front();
    }
    std::string known;
    for (const VideoCodec codec : spec.codecs) {
        if (name == TraitsOf(codec).name) {
            return codec;
        }
        known += std::string(known.empty() ? "" : ", ") + TraitsOf(codec).name;
    }
    std::string elsewhere;
    for (const ContainerTraits& other : Containers()) {
        for (const VideoCodec codec : other.codecs) {
            if (name == TraitsOf(codec).name) {
                elsewhere += std::string(elsewhere.empty() ? "" : ", ") + other.extension;
            }
        }
    }
    throw UsageError("--codec " + name + ": a " + spec.extension + " clip carries " + known +
                     (elsewhere.empty() ? "" : "; " + name + " is written in " + elsewhere));
}

std::string CodecName(VideoCodec codec) {
    return TraitsOf(codec).name;
}

bool IsIntraOnly(VideoCodec codec) {
    return TraitsOf(codec).intraOnly;
}

void CheckScanCarried(ClipContainer container, VideoCodec codec, ScanType scan) {
    const ContainerTraits& spec = TraitsOf(container);
    const VideoCodecTraits& codecSpec = TraitsOf(codec);
    if (scan == ScanType::kBottomFieldFirst && container == ClipContainer::kMxf &&
        codecSpec.mxfTopFieldFirst) {
        throw UsageError(
            std::string("a .mxf clip of ") + codecSpec.name +
            " says top field first whatever its frames are: write it tff" +
            (codec == VideoCodec::kAvcIntra100 ? "" : ", or bottom field first in .mov"));
    }
    if (scan == ScanType::kProgressive || CarriesScan(spec, codecSpec)) {
        return;
    }
    std::string can;
    for (const ContainerTraits& other : Containers()) {
        std::string codecs;
        for (const VideoCodec each : other.codecs) {
            if (CarriesScan(other, TraitsOf(each))) {
                codecs += std::string(codecs.empty() ? "" : ", ") + TraitsOf(each).name;
            }
        }
        if (!codecs.empty()) {
            can += std::string(can.empty() ? "" : "; ") + other.extension + " " + codecs;
        }
    }
    const std::string why = codecSpec.interlace == Interlace::kNone
                                ? std::string(codecSpec.name) + " codes progressive frames only"
                                : std::string("a ") + spec.extension + " clip keeps no field order";
    throw UsageError(std::string("an interlaced scan cannot be written as ") + codecSpec.name +
                     " in " + spec.extension + ": " + why + "; these keep it: " + can);
}

struct ClipWriter::Streams {
    const ContainerTraits& container;
    const VideoCodecTraits& codec;
    ClipFormat format;
    ClipOutput output;  // closed after the muxer is freed
    std::unique_ptr<AVFormatContext, FormatContextDeleter> muxer;
    PacketPool videoPackets;  // outlives the encoders it serves
    CodecContextPtr video;
    AVStream* videoStream = nullptr;
    // Where several encoders code frames at once: the others, opened as
    // video is, and the pool that runs them all (stopped before they go).
    std::vector<CodecContextPtr> moreVideo;
    std::unique_ptr<EncoderPool> videoPool;
    std::vector<AudioTrack> audio;
    // The 10-bit planes given to fill (NewPicture's, from planePool); when
    // the encoder takes another pixel format, they are converted into a
    // picture from encoderPool (ToEncoderFormat's) or into encoderPicture
    // (WriteFrame's).
    BufferPoolPtr planePool;
    AVPixelFormat planeFormat = AV_PIX_FMT_NONE;
    VideoPicture current;  // NextPicture's
    std::unique_ptr<SwsContext, SwsDeleter> converter;
    FramePtr encoderPicture{av_frame_alloc()};
    BufferPoolPtr encoderPool;
    // Converters for ToEncoderFormat, one per thread converting at once (a
    // converter holds scratch rows of its own).
    mutable std::mutex spareMutex;
    mutable std::vector<std::unique_ptr<SwsContext, SwsDeleter>> spareConverters;
    FramePtr audioFrame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    // The last video packet the encoder gave, with its own timestamps, and
    // the frames waiting to be written as a copy of a packet still to come.
    PacketPtr lastVideoPacket{av_packet_alloc()};
    std::deque<Repeat> repeats;
    std::vector<std::int32_t> interleaved;
    std::vector<float> planar;
    std::int64_t framesSent = 0;
    std::int64_t lastEncodedPts = -1;
    std::string name;  // the output as messages name it

    Streams(const std::filesystem::path& path, const ClipFormat& clipFormat,
            const std::string& outputName);
    void CheckWritten(int result) const;
    CodecContextPtr NewEncoder(const char* name) const;
    AVStream* OpenStream(AVCodecContext* encoder, const std::string& what,
                         const char* options = "");
    void CheckRaster() const;
    void SetUpVideo(AVCodecContext* encoder, int threads) const;
    void OpenVideo();
    void OpenAudio(std::size_t logical, std::int32_t channelCount);
    void TagPicture(AVFrame* frame) const;
    std::unique_ptr<SwsContext, SwsDeleter> NewConverter() const;
    void AllocateEncoderPicture();
    void Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void EncodeVideo(const AVFrame* frame);
    void WritePooledPackets();
    void WriteVideoPacket(AVPacket* encoded);
    void WriteRepeats();
    void SendAudio(AudioTrack& track, int samples);
};

ClipWriter::Streams::Streams(const std::filesystem::path& path, const ClipFormat& clipFormat,
                             const std::string& outputName)
    : container(TraitsOf(clipFormat.container)),
      codec(TraitsOf(clipFormat.codec)),
      format(clipFormat),
      name(outputName.empty() ? cli::Quoted(path) : outputName) {
    CaptureFfmpegLog();
    if (!encoderPicture || !audioFrame || !packet || !lastVideoPacket) {
        throw HostError("out of memory");
    }
    CheckScanCarried(format.container, format.codec, format.scan);
    CheckRaster();
    AVFormatContext* context = nullptr;
    CheckFfmpeg(avformat_alloc_output_context2(&context, nullptr, container.muxer, nullptr),
                std::string("cannot make a ") + container.muxer + " file");
    muxer.reset(context);
    if (!format.timecode.empty()) {
        // Each muxer writes it its own way: a tmcd track in QuickTime and
        // MP4, the TIMECODE tag in Matroska, the material package's
        // timecode in MXF.
        CheckFfmpeg(av_dict_set(&muxer->metadata, "timecode", format.timecode.c_str(), 0),
                    "out of memory");
    }

    OpenVideo();
    if (!format.audioTracks.empty() && container.sampleRate != 0 &&
        format.sampleRate != container.sampleRate) {
        throw UsageError(std::string("a ") + container.extension + " clip carries " +
                         std::to_string(container.sampleRate) + " Hz audio only, not " +
                         std::to_string(format.sampleRate) + " Hz");
    }
    for (std::size_t t = 0; t < format.audioTracks.size(); ++t) {
        OpenAudio(t, format.audioTracks[t]);
    }
    // An empty file is not truncated again: ext4 marks a file truncated to
    // nothing to be flushed to disk when it is closed (a fifth of a second
    // for a large clip).
    AVDictionary* fileOptions = nullptr;
    std::error_code sizeError;
    if (std::filesystem::is_regular_file(path, sizeError) &&
        std::filesystem::file_size(path, sizeError) == 0 && !sizeError) {
        CheckFfmpeg(av_dict_set(&fileOptions, "truncate", "0", 0), "out of memory");
    }
    const int opened = output.Open(OutputUrl(path), &fileOptions);
    av_dict_free(&fileOptions);
    CheckFfmpeg(opened, "cannot write " + name);
    muxer->pb = output.Context();
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : format.tags) {
        CheckFfmpeg(av_dict_set(&muxer->metadata, key.c_str(), value.c_str(), 0), "out of memory");
    }
    if (!format.tags.empty() && std::string(container.muxer) == "mov") {
        // QuickTime keeps tags of any name only as metadata keys.
        CheckFfmpeg(av_dict_set(&options, "movflags", "use_metadata_tags", 0), "out of memory");
    }
    const int written = avformat_write_header(muxer.get(), &options);
    av_dict_free(&options);
    if (written < 0 && muxer->pb->error < 0) {
        CheckWritten(written);  // the header was refused by the file, not the muxer
    }
    CheckSettingsAccepted(written,
                          std::string("the ") + container.muxer + " muxer refuses the clip");
}

// The frame sizes and rates a format defines, where it defines only some.
void ClipWriter::Streams::CheckRaster() const {
    if (!codec.sizes.empty() &&
        std::none_of(codec.sizes.begin(), codec.sizes.end(), [this](const FrameSize2& size) {
            return size.width == format.width && size.height == format.height;
        })) {
        std::string sizes;
        for (const FrameSize2& size : codec.sizes) {
            sizes += std::string(sizes.empty() ? "" : " or ") + std::to_string(size.width) + "x" +
                     std::to_string(size.height);
        }
        throw UsageError(std::string(codec.name) + " is defined at " + sizes + " only, not " +
                         std::to_string(format.width) + "x" + std::to_string(format.height));
    }
    if (!codec.rates.empty() &&
        std::none_of(codec.rates.begin(), codec.rates.end(), [this](const Ratio& rate) {
            return std::int64_t{rate.num} * format.frameRate.den ==
                   std::int64_t{format.frameRate.num} * rate.den;
        })) {
        std::string same;
        for (const VideoCodecTraits& other : VideoCodecs()) {
            if (other.encoder == codec.encoder && !other.rates.empty() &&
                std::int64_t{other.rates[0].num} * format.frameRate.den ==
                    std::int64_t{format.frameRate.num} * other.rates[0].den) {
                same += std::string(same.empty() ? "" : ", ") + other.name;
            }
        }
        throw UsageError(
            std::string(codec.name) + " is its class at " + RateText(codec.rates[0]) +
            " fps only, not " + RateText(format.frameRate) +
            (same.empty() ? "" : "; at " + RateText(format.frameRate) + " fps: " + same));
    }
}

// An encoder of the named codec for this muxer, to be set up and opened.
CodecContextPtr ClipWriter::Streams::NewEncoder(const char* name) const {
    const AVCodec* found = avcodec_find_encoder_by_name(name);
    if (found == nullptr) {
        throw HostError(std::string("this FFmpeg has no ") + name + " encoder");
    }
    CodecContextPtr encoder(avcodec_alloc_context3(found));
    if (!encoder) {
        throw HostError("out of memory");
    }
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return encoder;
}

// Opens the encoder with its options (OpenEncoder) and gives it a stream of
// the clip.
AVStream* ClipWriter::Streams::OpenStream(AVCodecContext* encoder, const std::string& what,
                                          const char* options) {
    OpenEncoder(encoder, what, options);
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (stream == nullptr) {
        throw HostError("out of memory");
    }
    CheckFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder),
                "cannot describe a stream");
    stream->time_base = encoder->time_base;
    return stream;
}

namespace {

// The scan and colour the encoder writes into its stream: the field order,
// field coding for codecs that code fields, and the colour tags.
void SetScanAndColour(AVCodecContext* video, const ClipFormat& format,
                      const VideoCodecTraits& codec) {
    // A woven frame, its fields in the order they are shown, each stored
    // in its own lines.
    switch (format.scan) {
        case ScanType::kProgressive:
            video->field_order = AV_FIELD_PROGRESSIVE;
            break;
        case ScanType::kTopFieldFirst:
            video->field_order = AV_FIELD_TT;
            break;
        case ScanType::kBottomFieldFirst:
            video->field_order = AV_FIELD_BB;
            break;
    }
    if (format.scan != ScanType::kProgressive && codec.interlace == Interlace::kCoded) {
        // Fields coded as fields: DCT and motion search per field.
        video->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    video->color_range = AVCOL_RANGE_MPEG;
    if (format.matrix == ColourMatrix::kBt709) {
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
    } else if (format.height == 576 || format.height == 608) {
        // The module's bars are BT.601 video-range Y'CbCr; 625-line
        // pictures (576 active lines, 608 with the blanking) carry the
        // 625-line system's primaries and transfer.
        video->colorspace = AVCOL_SPC_BT470BG;
        video->color_primaries = AVCOL_PRI_BT470BG;
        video->color_trc = AVCOL_TRC_GAMMA28;
    } else {
        // The 525-line system's, and every other size's below HD.
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_primaries = AVCOL_PRI_SMPTE170M;
        video->color_trc = AVCOL_TRC_SMPTE170M;
    }
    video->chroma_sample_location =
        codec.pixelFormat == AV_PIX_FMT_YUV420P
            ? AVCHROMA_LOC_LEFT
            : (codec.chroma == ChromaSampling::k422 ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_UNSPECIFIED);
}

// Frames from one key frame to the next.
int GopSize(const ClipFormat& format, const VideoCodecTraits& codec) {
    if (codec.intraOnly) {
        return 1;
    }
    if (codec.codec == VideoCodec::kXdcamHd422) {
        // 12 frames at the 25 and 50 Hz rates, 15 at the 30000/1001 family.
        return format.frameRate.den == 1001 ? 15 : 12;
    }
    // A key frame every two seconds or so, for seeking in a viewing copy.
    const AVRational rate{format.frameRate.num, format.frameRate.den};
    return std::max(1, static_cast<int>(2 * av_q2d(rate) + 0.5));
}

// How many encoders code frames at once, and the threads each one has (0:
// the encoder's own choice, a thread per core).
struct EncoderCount {
    int encoders;
    int threads;
};

// More encoders than this gain nothing but memory.
constexpr int kMaxEncoders = 16;
// What the encoders together may take beyond one: their own tables and the
// frames they hold.
constexpr std::size_t kEncodersBudgetBytes = std::size_t{256} << 20;

// A pooled codec takes an encoder per core (this process's cores), each
// with one thread, as memory allows; the cores left over go to the
// encoders' slice threads. The others take one encoder, its threads as the
// codec offers them. Unlike FFmpeg's own frame threads (an encoder per
// thread as well), the pool hands each packet on as soon as it is coded,
// not when the next frame comes: the copies of a repeated frame are
// written while the frames after them are drawn.
EncoderCount EncoderCountFor(const VideoCodecTraits& codec, const ClipFormat& format) {
    if (!codec.pooled) {
        return EncoderCount{1, 0};
    }
    const int cores = std::max(av_cpu_count(), 1);
    int encoders = format.videoEncoders;
    if (encoders <= 0) {
        encoders = std::min(cores, kMaxEncoders);
        // An encoder holds two frames of 10-bit 4:4:4 at most (one being
        // coded, one queued) and a packet: 16 bytes a pixel at most.
        const std::size_t pixels =
            static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
        const std::size_t perEncoder = pixels * 16;
        const auto affordable =
            static_cast<int>(kEncodersBudgetBytes / std::max<std::size_t>(perEncoder, 1));
        encoders = std::clamp(affordable + 1, 1, encoders);
    }
    if (encoders == 1) {
        return EncoderCount{1, 0};
    }
    return EncoderCount{encoders, (cores + encoders - 1) / encoders};
}

}  // namespace

// The video encoder's settings; threads: as EncoderCount's.
void ClipWriter::Streams::SetUpVideo(AVCodecContext* encoder, int threads) const {
    const AVRational rate{format.frameRate.num, format.frameRate.den};
    encoder->width = format.width;
    encoder->height = format.height;
    encoder->pix_fmt = codec.pixelFormat;
    encoder->framerate = rate;
    encoder->time_base = av_inv_q(rate);
    encoder->sample_aspect_ratio = AVRational{format.pixelAspect.num, format.pixelAspect.den};
    SetScanAndColour(encoder, format, codec);
    encoder->thread_count = threads;
    // One of several encoders codes whole frames: its own threads, if
    // any, code slices.
    encoder->thread_type = threads == 0 ? codec.threadType : FF_THREAD_SLICE;
    encoder->gop_size = GopSize(format, codec);
    if (codec.codec == VideoCodec::kFfv1) {
        encoder->level = 3;  // FFV1 version 3: slices, coded in parallel, each checked by CRC
        av_opt_set_int(encoder->priv_data, "slicecrc", 1, 0);
        encoder->slices = Ffv1Slices(format.width, format.height, av_cpu_count());
    }
    if (codec.codec == VideoCodec::kXdcamHd422 && !format.timecode.empty()) {
        // MPEG-2 labels every GOP with its first picture's timecode: the
        // same count as the container's, not the encoder's own from 0.
        CheckFfmpeg(av_opt_set(encoder->priv_data, "gop_timecode", format.timecode.c_str(), 0),
                    "bad timecode '" + format.timecode + "'");
    }
}

void ClipWriter::Streams::OpenVideo() {
    const AVRational rate{format.frameRate.num, format.frameRate.den};
    const EncoderCount count = EncoderCountFor(codec, format);
    video = NewEncoder(codec.encoder);
    SetUpVideo(video.get(), count.threads);
    videoPackets.Serve(video.get());
    const std::string what = std::to_string(format.width) + "x" + std::to_string(format.height) +
                             " at " + RateText(format.frameRate) + " fps";
    videoStream = OpenStream(video.get(), what, codec.options);
    if (count.encoders > 1) {
        std::vector<AVCodecContext*> encoders = {video.get()};
        for (int i = 1; i < count.encoders; ++i) {
            CodecContextPtr more = NewEncoder(codec.encoder);
            SetUpVideo(more.get(), count.threads);
            videoPackets.Serve(more.get());
            OpenEncoder(more.get(), what, codec.options);
            encoders.push_back(more.get());
            moreVideo.push_back(std::move(more));
        }
        // A frame for each encoder (the next is sent as one comes free: a
        // frame queued beside them cost 33 MB at 2160p and gained nothing);
        // packets coded ahead of a slow one wait for it, up to one more
        // per encoder.
        const std::size_t frames = encoders.size();
        videoPool = std::make_unique<EncoderPool>(std::move(encoders), frames, 2 * frames);
    }
    videoStream->avg_frame_rate = rate;
    videoStream->r_frame_rate = rate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    planeFormat =
        codec.chroma == ChromaSampling::k444 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
    if (planeFormat != codec.pixelFormat) {
        converter = NewConverter();
        encoderPool = PlanePool(codec.pixelFormat, format.width, format.height);
        AllocateEncoderPicture();
    }
    planePool = PlanePool(planeFormat, format.width, format.height);
}

// The clip's colour and field flags: some encoders (ProRes, DNxHD, H.264)
// read them from the frame, not the context.
void ClipWriter::Streams::TagPicture(AVFrame* frame) const {
    frame->color_range = video->color_range;
    frame->colorspace = video->colorspace;
    frame->color_primaries = video->color_primaries;
    frame->color_trc = video->color_trc;
    frame->chroma_location = video->chroma_sample_location;
    frame->sample_aspect_ratio = video->sample_aspect_ratio;
    MarkScan(frame, format.scan);
}

// Point sampling: no filter crosses a bar's edge (4:2:0 takes the even
// rows' chroma); FFmpeg's rounding from 10 to 8 bits.
std::unique_ptr<SwsContext, SwsDeleter> ClipWriter::Streams::NewConverter() const {
    std::unique_ptr<SwsContext, SwsDeleter> made(sws_getContext(
        format.width, format.height, planeFormat, format.width, format.height, codec.pixelFormat,
        SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!made) {
        throw HostError("cannot convert 10-bit planes to the encoder's pixel format");
    }
    return made;
}

void ClipWriter::Streams::AllocateEncoderPicture() {
    TagPicture(encoderPicture.get());
    TakePlanes(encoderPicture.get(), codec.pixelFormat, video->width, video->height,
               encoderPool.get());
}

VideoPicture::VideoPicture() = default;
VideoPicture::VideoPicture(VideoPicture&&) noexcept = default;
VideoPicture& VideoPicture::operator=(VideoPicture&&) noexcept = default;
VideoPicture::~VideoPicture() = default;

void VideoPicture::FrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

PlanarPicture10 VideoPicture::Planes() const {
    const AVFrame* picture = mFrame.get();
    const auto plane = [picture](int index) {
        return Plane10{reinterpret_cast<std::uint16_t*>(picture->data[index]),
                       picture->linesize[index] / std::ptrdiff_t{sizeof(std::uint16_t)}};
    };
    return PlanarPicture10{plane(0), plane(1), plane(2), mChroma};
}

void ClipWriter::Streams::OpenAudio(std::size_t logical, std::int32_t channelCount) {
    const std::vector<std::size_t> order = ContainerChannelOrder(channelCount);
    const AVChannelLayout layout = LayoutFor(channelCount);
    const std::size_t streamCount = container.monoTracks ? order.size() : 1;
    for (std::size_t t = 0; t < streamCount; ++t) {
        AudioTrack& track = audio.emplace_back();
        track.logical = logical;
        track.encoder = NewEncoder(container.audioEncoder);
        AVCodecContext* encoder = track.encoder.get();
        encoder->sample_fmt = container.sampleFormat;
        if (container.sampleFormat == AV_SAMPLE_FMT_S32) {
            encoder->bits_per_raw_sample = 24;
        }
        encoder->sample_rate = format.sampleRate;
        encoder->time_base = AVRational{1, format.sampleRate};
        if (container.monoTracks) {
            // The track's channel as it is in the clip's layout.
            track.sources = {order[t]};
            encoder->ch_layout =
                LayoutOfMask(hostkit::ChannelsOf(channelCount)[order[t]].waveMaskBit);
        } else {
            track.sources = order;
            encoder->ch_layout = layout;
        }
        const int channels = encoder->ch_layout.nb_channels;
        track.stream = OpenStream(encoder, std::to_string(channels) + " channels at " +
                                               std::to_string(format.sampleRate) + " Hz");
        track.frameSamples =
            encoder->frame_size > 0 ? encoder->frame_size : kVariableAudioFrameSamples;
        track.fifo.reset(av_audio_fifo_alloc(container.sampleFormat, channels, track.frameSamples));
        if (!track.fifo) {
            throw HostError("out of memory");
        }
    }
}
// Sends a frame (null drains the encoder) and writes every packet it gives.
void ClipWriter::Streams::Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    CheckFfmpeg(avcodec_send_frame(encoder, frame), "cannot encode");
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        CheckFfmpeg(result, "cannot encode");
        if (stream == videoStream) {
            WriteVideoPacket(packet.get());
            continue;
        }
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        CheckWritten(av_interleaved_write_frame(muxer.get(), packet.get()));
    }
}

// Sends a frame to the video encoder, or to the pool of them (null drains
// them), and writes the packets that are ready, in order: all of them once
// drained.
void ClipWriter::Streams::EncodeVideo(const AVFrame* frame) {
    if (!videoPool) {
        Encode(video.get(), videoStream, frame);
        return;
    }
    if (frame == nullptr) {
        videoPool->Drain();
        while (videoPool->Receive(packet.get(), true)) {
            WriteVideoPacket(packet.get());
        }
        return;
    }
    while (videoPool->ReceiveUntilRoom(packet.get())) {
        WriteVideoPacket(packet.get());
    }
    videoPool->Send(frame);
    WritePooledPackets();
}

// The pool's packets that are ready, in order.
void ClipWriter::Streams::WritePooledPackets() {
    while (videoPool->Receive(packet.get(), false)) {
        WriteVideoPacket(packet.get());
    }
}

// A packet from the video encoder (timestamps in its time base), kept for
// the frames that repeat it; then the repeats it was awaited for.
void ClipWriter::Streams::WriteVideoPacket(AVPacket* encoded) {
    av_packet_unref(lastVideoPacket.get());
    CheckFfmpeg(av_packet_ref(lastVideoPacket.get(), encoded), "out of memory");
    av_packet_rescale_ts(encoded, video->time_base, videoStream->time_base);
    encoded->stream_index = videoStream->index;
    CheckWritten(av_interleaved_write_frame(muxer.get(), encoded));
    WriteRepeats();
}

// The repeats whose packet has come, each a new reference to the same data
// with the frame's own timestamps.
void ClipWriter::Streams::WriteRepeats() {
    const AVPacket* last = lastVideoPacket.get();
    while (!repeats.empty() && last->data != nullptr && repeats.front().source == last->pts) {
        const Repeat repeat = repeats.front();
        repeats.pop_front();
        CheckFfmpeg(av_packet_ref(packet.get(), last), "out of memory");
        packet->pts = repeat.pts;
        packet->dts =
            last->dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : last->dts + (repeat.pts - repeat.source);
        av_packet_rescale_ts(packet.get(), video->time_base, videoStream->time_base);
        packet->stream_index = videoStream->index;
        CheckWritten(av_interleaved_write_frame(muxer.get(), packet.get()));
    }
}

void ClipWriter::Streams::SendAudio(AudioTrack& track, int samples) {
    AVCodecContext* encoder = track.encoder.get();
    audioFrame->nb_samples = samples;
    audioFrame->format = encoder->sample_fmt;
    audioFrame->sample_rate = encoder->sample_rate;
    CheckFfmpeg(av_channel_layout_copy(&audioFrame->ch_layout, &encoder->ch_layout),
                "out of memory");
    CheckFfmpeg(av_frame_get_buffer(audioFrame.get(), 0), "out of memory");
    if (av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(audioFrame->extended_data),
                           samples) != samples) {
        throw HostError("cannot read buffered audio");
    }
    audioFrame->pts = track.samplesSent;
    track.samplesSent += samples;
    Encode(encoder, track.stream, audioFrame.get());
    av_frame_unref(audioFrame.get());
}

// HostError "cannot write NAME: reason" for a muxer's failure to write.
void ClipWriter::Streams::CheckWritten(int result) const {
    CheckFfmpeg(result, "cannot write " + name);
}

ClipWriter::ClipWriter(const std::filesystem::path& path, const ClipFormat& format,
                       const std::string& name)
    : mStreams(std::make_unique<Streams>(path, format, name)) {}

ClipWriter::~ClipWriter() = default;

VideoPicture ClipWriter::NewPicture() const {
    const Streams& s = *mStreams;
    VideoPicture made;
    made.mFrame.reset(av_frame_alloc());
    if (!made.mFrame) {
        throw HostError("out of memory");
    }
    made.mChroma = s.codec.chroma;
    s.TagPicture(made.mFrame.get());
    TakePlanes(made.mFrame.get(), s.planeFormat, s.format.width, s.format.height,
               s.planePool.get());
    return made;
}

void ClipWriter::ToEncoderFormat(VideoPicture& picture) const {
    const Streams& s = *mStreams;
    if (!picture.mFrame || !s.converter || picture.mFrame->format != s.planeFormat) {
        return;
    }
    std::unique_ptr<SwsContext, SwsDeleter> converter;
    {
        const std::lock_guard lock(s.spareMutex);
        if (!s.spareConverters.empty()) {
            converter = std::move(s.spareConverters.back());
            s.spareConverters.pop_back();
        }
    }
    if (!converter) {
        converter = s.NewConverter();
    }
    std::unique_ptr<AVFrame, VideoPicture::FrameDeleter> converted(av_frame_alloc());
    if (!converted) {
        throw HostError("out of memory");
    }
    s.TagPicture(converted.get());
    TakePlanes(converted.get(), s.codec.pixelFormat, s.format.width, s.format.height,
               s.encoderPool.get());
    const AVFrame* frame = picture.mFrame.get();
    CheckFfmpeg(sws_scale(converter.get(), frame->data, frame->linesize, 0, frame->height,
                          converted->data, converted->linesize),
                "cannot convert a picture");
    picture.mFrame = std::move(converted);
    const std::lock_guard lock(s.spareMutex);
    s.spareConverters.push_back(std::move(converter));
}

PlanarPicture10 ClipWriter::NextPicture() {
    mStreams->current = NewPicture();
    return mStreams->current.Planes();
}

void ClipWriter::WriteFrame() {
    WriteFrame(std::move(mStreams->current));
}

void ClipWriter::WriteFrame(VideoPicture picture) {
    Streams& s = *mStreams;
    if (!picture.mFrame) {
        throw HostError("an empty picture cannot be encoded");
    }
    AVFrame* frame = picture.mFrame.get();
    if (s.converter && frame->format == s.planeFormat) {
        AVFrame* converted = s.encoderPicture.get();
        // The encoder may still hold the last one's planes.
        if (av_frame_is_writable(converted) == 0) {
            av_frame_unref(converted);
            s.AllocateEncoderPicture();
        }
        CheckFfmpeg(sws_scale(s.converter.get(), frame->data, frame->linesize, 0, frame->height,
                              converted->data, converted->linesize),
                    "cannot convert a picture");
        frame = converted;
    }
    s.lastEncodedPts = s.framesSent;
    frame->pts = s.framesSent++;
    // The encoder takes its own reference to the planes.
    s.EncodeVideo(frame);
}

void ClipWriter::RepeatFrame() {
    Streams& s = *mStreams;
    if (!s.codec.intraOnly || s.lastEncodedPts < 0) {
        throw HostError(
            "a frame can be repeated only after one is written, in an intra-only codec");
    }
    s.repeats.push_back(Repeat{s.lastEncodedPts, s.framesSent++});
    if (s.videoPool) {
        // The packet it repeats may have been coded since.
        s.WritePooledPackets();
    }
    s.WriteRepeats();
}

void ClipWriter::WriteAudio(std::size_t logical, const float* const* channels, std::int64_t count) {
    Streams& s = *mStreams;
    for (AudioTrack& track : s.audio) {
        if (track.logical != logical) {
            continue;
        }
        const std::size_t channelCount = track.sources.size();
        const bool planar = av_sample_fmt_is_planar(track.encoder->sample_fmt) != 0;
        for (std::int64_t done = 0; done < count;) {
            const int piece =
                static_cast<int>(std::min<std::int64_t>(count - done, track.frameSamples));
            const std::size_t total = static_cast<std::size_t>(piece) * channelCount;
            std::vector<void*> data;
            if (planar) {
                // Floats as they are, a plane per channel.
                s.planar.resize(total);
                for (std::size_t c = 0; c < channelCount; ++c) {
                    std::copy_n(channels[track.sources[c]] + done, piece,
                                s.planar.begin() + std::ptrdiff_t(c * std::size_t(piece)));
                    data.push_back(s.planar.data() + c * std::size_t(piece));
                }
            } else {
                s.interleaved.resize(total);
                for (int i = 0; i < piece; ++i) {
                    for (std::size_t c = 0; c < channelCount; ++c) {
                        const float sample = channels[track.sources[c]][done + i];
                        // Left-aligned in 32 bits, as the encoders take 24-bit audio.
                        s.interleaved[i * channelCount + c] = static_cast<std::int32_t>(
                            static_cast<std::uint32_t>(Pcm24FromFloat(sample)) << 8);
                    }
                }
                data.push_back(s.interleaved.data());
            }
            if (av_audio_fifo_write(track.fifo.get(), data.data(), piece) != piece) {
                throw HostError("out of memory");
            }
            while (av_audio_fifo_size(track.fifo.get()) >= track.frameSamples) {
                s.SendAudio(track, track.frameSamples);
            }
            done += piece;
        }
    }
}

void ClipWriter::Finish() {
    Streams& s = *mStreams;
    s.EncodeVideo(nullptr);
    if (!s.repeats.empty()) {
        throw HostError("the video encoder did not give every frame's packet");
    }
    for (AudioTrack& track : s.audio) {
        if (const int rest = av_audio_fifo_size(track.fifo.get()); rest > 0) {
            s.SendAudio(track, rest);
        }
        s.Encode(track.encoder.get(), track.stream, nullptr);
    }
    s.CheckWritten(av_write_trailer(s.muxer.get()));
    s.muxer->pb = nullptr;
    s.CheckWritten(s.output.Close());
}

std::string ClipWriter::Describe() const {
    const Streams& s = *mStreams;
    const ClipFormat& f = s.format;
    std::string text = std::string(s.codec.description) + " " + std::to_string(f.width) + "x" +
                       std::to_string(f.height) + " " +
                       cli::FrameRateText(f.frameRate.num, f.frameRate.den);
    if (f.scan != ScanType::kProgressive) {
        text += f.scan == ScanType::kTopFieldFirst ? " interlaced, top field first"
                                                   : " interlaced, bottom field first";
    }
    for (std::size_t t = 0; t < f.audioTracks.size(); ++t) {
        text += ", ";
        if (f.audioTracks.size() > 1) {
            text += "audio " + std::to_string(t + 1) + " ";
        }
        text += TrackDescription(s.container, f.audioTracks[t], f.sampleRate);
    }
    return text;
}

}  // namespace host
