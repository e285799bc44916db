#include "export/clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <deque>
#include <vector>

#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "host_error.h"
#include "module/audio_samples.h"

namespace host {
namespace {

struct VideoCodecSpec {
    VideoCodec codec;
    const char* name;  // as --codec takes it
    const char* encoder;
    const char* profile;  // the encoder's profile option, or null
    AVPixelFormat pixelFormat;
    ChromaSampling chroma;
    bool intraOnly;
    const char* description;
};

// clang-format off
constexpr VideoCodecSpec kVideoCodecs[] = {
    {VideoCodec::kProResHq,   "prores-hq",   "prores_ks", "hq",        AV_PIX_FMT_YUV422P10LE, ChromaSampling::k422, true, "ProRes 422 HQ"},
    {VideoCodec::kProRes4444, "prores-4444", "prores_ks", "4444",      AV_PIX_FMT_YUV444P10LE, ChromaSampling::k444, true, "ProRes 4444"},
    {VideoCodec::kV210,       "v210",        "v210",      nullptr,     AV_PIX_FMT_YUV422P10LE, ChromaSampling::k422, true, "v210 (uncompressed 10-bit 4:2:2)"},
    {VideoCodec::kDnxhrHqx,   "dnxhr-hqx",   "dnxhd",     "dnxhr_hqx", AV_PIX_FMT_YUV422P10LE, ChromaSampling::k422, true, "DNxHR HQX"},
    // Every FFV1 frame is a key frame (see OpenVideo).
    {VideoCodec::kFfv1,       "ffv1",        "ffv1",      nullptr,     AV_PIX_FMT_YUV444P10LE, ChromaSampling::k444, true, "FFV1 10-bit 4:4:4"},
    {VideoCodec::kRawVideo,   "rawvideo",    "rawvideo",  nullptr,     AV_PIX_FMT_YUV422P10LE, ChromaSampling::k422, true, "raw yuv422p10le"},
};
// clang-format on

const VideoCodecSpec& SpecOf(VideoCodec codec) {
    return *std::find_if(std::begin(kVideoCodecs), std::end(kVideoCodecs),
                         [codec](const VideoCodecSpec& spec) { return spec.codec == codec; });
}

struct ContainerSpec {
    ClipContainer container;
    const char* extension;
    const char* muxer;
    std::vector<VideoCodec> codecs;  // the first is the default
    const char* audioEncoder;
    const char* audioDescription;
    bool monoTracks;          // one audio stream per channel
    std::int32_t sampleRate;  // the only audio rate the muxer takes; 0: any
};

const std::vector<ContainerSpec>& Containers() {
    static const std::vector<ContainerSpec> containers = {
        {ClipContainer::kQuickTime,
         ".mov",
         "mov",
         {VideoCodec::kProResHq, VideoCodec::kProRes4444, VideoCodec::kV210},
         "pcm_s24le",
         "PCM 24-bit",
         false,
         0},
        {ClipContainer::kMxf,
         ".mxf",
         "mxf",
         {VideoCodec::kDnxhrHqx},
         "pcm_s24le",
         "PCM 24-bit",
         true,
         48000},
        {ClipContainer::kMatroska,
         ".mkv",
         "matroska",
         {VideoCodec::kFfv1},
         "flac",
         "FLAC 24-bit",
         false,
         0},
        {ClipContainer::kNut,
         ".nut",
         "nut",
         {VideoCodec::kRawVideo, VideoCodec::kFfv1},
         "pcm_s24le",
         "PCM 24-bit",
         false,
         0},
    };
    return containers;
}

const ContainerSpec& SpecOf(ClipContainer container) {
    const auto& all = Containers();
    return *std::find_if(all.begin(), all.end(), [container](const ContainerSpec& spec) {
        return spec.container == container;
    });
}

// Audio frames for encoders that take any size (PCM).
constexpr int kVariableAudioFrameSamples = 4096;

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

AVChannelLayout LayoutFor(std::int32_t channelCount) {
    switch (channelCount) {
        case 1:
            return AV_CHANNEL_LAYOUT_MONO;
        case 2:
            return AV_CHANNEL_LAYOUT_STEREO;
        case 6:
            // L, R, C, LFE and the two surrounds (back, as the containers
            // name the usual 5.1).
            return AV_CHANNEL_LAYOUT_5POINT1_BACK;
        default:
            throw HostError("no channel layout for " + std::to_string(channelCount) + " channels");
    }
}

// An encoder or muxer that refuses its settings was given what the user
// asked for.
void CheckSettingsAccepted(int result, const std::string& message) {
    if (result >= 0) {
        return;
    }
    const std::string text = message + ": " + ExplainFfmpegError(result);
    if (result == AVERROR(EINVAL) || result == AVERROR(ENOSYS) || result == AVERROR(ERANGE) ||
        result == AVERROR_PATCHWELCOME) {
        throw UsageError(text);
    }
    throw HostError(text);
}

void OpenEncoder(AVCodecContext* context, const std::string& what) {
    // A failed open forgets the codec.
    const std::string name = context->codec->name;
    CheckSettingsAccepted(avcodec_open2(context, context->codec, nullptr),
                          "the " + name + " encoder refuses " + what);
}

// The name that opens the output with avio: the file, never a protocol
// its name happens to spell (as "a:b.mov" would).
std::string OutputUrl(const std::filesystem::path& path) {
    return "file:" + path.string();
}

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

std::string RateText(ClipRate rate) {
    return std::to_string(rate.num) + (rate.den == 1 ? "" : "/" + std::to_string(rate.den));
}

// One audio stream and the channels it carries.
struct AudioTrack {
    CodecContextPtr encoder;
    AVStream* stream = nullptr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::vector<std::size_t> sources;  // the module's channel for each of the track's
    std::int64_t samplesSent = 0;
    int frameSamples = 0;
};

// A frame written again as its packet: the frame's timestamp and the one
// whose packet it repeats.
struct Repeat {
    std::int64_t source;
    std::int64_t pts;
};

}  // namespace

ClipContainer ContainerForPath(const std::filesystem::path& path) {
    if (path == "-") {
        return ClipContainer::kNut;
    }
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string known;
    for (const ContainerSpec& spec : Containers()) {
        if (extension == spec.extension) {
            return spec.container;
        }
        known += std::string(known.empty() ? "" : ", ") + spec.extension;
    }
    throw UsageError("cannot write '" + path.string() + "': the name must end in " + known +
                     ", or be - for standard output (NUT)");
}

VideoCodec CodecForContainer(ClipContainer container, const std::string& name) {
    const ContainerSpec& spec = SpecOf(container);
    if (name.empty()) {
        return spec.codecs.front();
    }
    std::string known;
    for (const VideoCodec codec : spec.codecs) {
        if (name == SpecOf(codec).name) {
            return codec;
        }
        known += std::string(known.empty() ? "" : ", ") + SpecOf(codec).name;
    }
    throw UsageError("--codec " + name + ": a " + spec.extension + " clip carries " + known);
}

bool IsIntraOnly(VideoCodec codec) {
    return SpecOf(codec).intraOnly;
}

struct ClipWriter::Streams {
    const ContainerSpec& container;
    const VideoCodecSpec& codec;
    ClipFormat format;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> muxer;
    CodecContextPtr video;
    AVStream* videoStream = nullptr;
    std::vector<AudioTrack> audio;
    FramePtr picture{av_frame_alloc()};
    std::unique_ptr<AVBufferPool, BufferPoolDeleter> planePool;
    FramePtr audioFrame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    // The last video packet the encoder gave, with its own timestamps, and
    // the frames waiting to be written as a copy of a packet still to come.
    PacketPtr lastVideoPacket{av_packet_alloc()};
    std::deque<Repeat> repeats;
    std::vector<std::int32_t> interleaved;
    std::int64_t framesSent = 0;
    std::int64_t lastEncodedPts = -1;

    Streams(const std::filesystem::path& path, const ClipFormat& clipFormat);
    CodecContextPtr NewEncoder(const char* name) const;
    AVStream* OpenStream(AVCodecContext* encoder, const std::string& what);
    void OpenVideo();
    void OpenAudio();
    void AllocatePicture();
    void Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void WriteVideoPacket(AVPacket* encoded);
    void WriteRepeats();
    void SendAudio(AudioTrack& track, int samples);
};

ClipWriter::Streams::Streams(const std::filesystem::path& path, const ClipFormat& clipFormat)
    : container(SpecOf(clipFormat.container)), codec(SpecOf(clipFormat.codec)), format(clipFormat) {
    CaptureFfmpegLog();
    if (!picture || !audioFrame || !packet || !lastVideoPacket) {
        throw HostError("out of memory");
    }
    AVFormatContext* context = nullptr;
    CheckFfmpeg(avformat_alloc_output_context2(&context, nullptr, container.muxer, nullptr),
                std::string("cannot make a ") + container.muxer + " file");
    muxer.reset(context);
    if (!format.timecode.empty()) {
        // Each muxer writes it its own way: a tmcd track in QuickTime, the
        // TIMECODE tag in Matroska, the material package's timecode in MXF.
        CheckFfmpeg(av_dict_set(&muxer->metadata, "timecode", format.timecode.c_str(), 0),
                    "out of memory");
    }

    OpenVideo();
    if (format.channelCount != 0) {
        OpenAudio();
    }
    CheckFfmpeg(avio_open(&muxer->pb, OutputUrl(path).c_str(), AVIO_FLAG_WRITE),
                "cannot write '" + path.string() + "'");
    CheckSettingsAccepted(avformat_write_header(muxer.get(), nullptr),
                          std::string("the ") + container.muxer + " muxer refuses the clip");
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

// Opens the encoder (what: its settings, for the message if it refuses) and
// gives it a stream of the clip.
AVStream* ClipWriter::Streams::OpenStream(AVCodecContext* encoder, const std::string& what) {
    OpenEncoder(encoder, what);
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (stream == nullptr) {
        throw HostError("out of memory");
    }
    CheckFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder),
                "cannot describe a stream");
    stream->time_base = encoder->time_base;
    return stream;
}

void ClipWriter::Streams::OpenVideo() {
    video = NewEncoder(codec.encoder);
    const AVRational rate{format.frameRate.num, format.frameRate.den};
    video->width = format.width;
    video->height = format.height;
    video->pix_fmt = codec.pixelFormat;
    video->framerate = rate;
    video->time_base = av_inv_q(rate);
    video->sample_aspect_ratio = AVRational{format.pixelAspect.num, format.pixelAspect.den};
    video->field_order = AV_FIELD_PROGRESSIVE;
    video->color_range = AVCOL_RANGE_MPEG;
    if (format.matrix == ColourMatrix::kBt709) {
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
    } else {
        // The module's bars are BT.601 video-range Y'CbCr.
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_primaries = AVCOL_PRI_SMPTE170M;
        video->color_trc = AVCOL_TRC_SMPTE170M;
    }
    if (codec.chroma == ChromaSampling::k422) {
        video->chroma_sample_location = AVCHROMA_LOC_LEFT;
    }
    video->thread_count = 0;
    video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    video->gop_size = 1;
    if (codec.profile != nullptr) {
        av_opt_set(video->priv_data, "profile", codec.profile, 0);
    }
    if (codec.codec == VideoCodec::kFfv1) {
        video->level = 3;  // FFV1 version 3: slices, coded in parallel, each checked by CRC
        av_opt_set_int(video->priv_data, "slicecrc", 1, 0);
        video->slices = Ffv1Slices(format.width, format.height, av_cpu_count());
    }
    const std::string what = std::to_string(format.width) + "x" + std::to_string(format.height) +
                             " at " + RateText(format.frameRate) + " fps";
    videoStream = OpenStream(video.get(), what);
    videoStream->avg_frame_rate = rate;
    videoStream->r_frame_rate = rate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    AllocatePicture();
}

// The encoder's picture, its planes from a pool: a picture the encoder
// still holds is let go and the next one takes free planes, without
// allocating or copying.
void ClipWriter::Streams::AllocatePicture() {
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    // Some encoders (ProRes) tag their frames from the frame, not the context.
    picture->color_range = video->color_range;
    picture->colorspace = video->colorspace;
    picture->color_primaries = video->color_primaries;
    picture->color_trc = video->color_trc;
    picture->chroma_location = video->chroma_sample_location;
    picture->sample_aspect_ratio = video->sample_aspect_ratio;
    // Rows aligned for the encoders' vector code.
    constexpr int kAlign = 64;
    const int size = av_image_get_buffer_size(video->pix_fmt, video->width, video->height, kAlign);
    CheckFfmpeg(size, "cannot size a picture");
    if (!planePool) {
        planePool.reset(av_buffer_pool_init(static_cast<std::size_t>(size), av_buffer_alloc));
        if (!planePool) {
            throw HostError("out of memory");
        }
    }
    picture->buf[0] = av_buffer_pool_get(planePool.get());
    if (picture->buf[0] == nullptr) {
        throw HostError("out of memory");
    }
    CheckFfmpeg(av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data,
                                     video->pix_fmt, video->width, video->height, kAlign),
                "cannot lay out a picture");
}

void ClipWriter::Streams::OpenAudio() {
    if (container.sampleRate != 0 && format.sampleRate != container.sampleRate) {
        throw UsageError(std::string("a ") + container.extension + " clip carries " +
                         std::to_string(container.sampleRate) + " Hz audio only, not " +
                         std::to_string(format.sampleRate) + " Hz");
    }
    const std::vector<std::size_t> order = ContainerChannelOrder(format.channelCount);
    const AVChannelLayout layout = LayoutFor(format.channelCount);
    const std::size_t trackCount = container.monoTracks ? order.size() : 1;
    for (std::size_t t = 0; t < trackCount; ++t) {
        AudioTrack& track = audio.emplace_back();
        track.encoder = NewEncoder(container.audioEncoder);
        AVCodecContext* encoder = track.encoder.get();
        encoder->sample_fmt = AV_SAMPLE_FMT_S32;  // 24 significant bits, left-aligned
        encoder->bits_per_raw_sample = 24;
        encoder->sample_rate = format.sampleRate;
        encoder->time_base = AVRational{1, format.sampleRate};
        if (container.monoTracks) {
            // The track's channel as it is in the clip's layout.
            track.sources = {order[t]};
            CheckFfmpeg(av_channel_layout_from_mask(
                            &encoder->ch_layout,
                            format.channelCount == 1
                                ? AV_CH_LAYOUT_MONO
                                : 1ULL << av_channel_layout_channel_from_index(&layout, int(t))),
                        "no channel layout");
        } else {
            track.sources = order;
            encoder->ch_layout = layout;
        }
        const int channels = encoder->ch_layout.nb_channels;
        track.stream = OpenStream(encoder, std::to_string(channels) + " channels at " +
                                               std::to_string(format.sampleRate) + " Hz");
        track.frameSamples =
            encoder->frame_size > 0 ? encoder->frame_size : kVariableAudioFrameSamples;
        track.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S32, channels, track.frameSamples));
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
        CheckFfmpeg(av_interleaved_write_frame(muxer.get(), packet.get()), "cannot write the clip");
    }
}

// A packet from the video encoder (timestamps in its time base), kept for
// the frames that repeat it; then the repeats it was awaited for.
void ClipWriter::Streams::WriteVideoPacket(AVPacket* encoded) {
    av_packet_unref(lastVideoPacket.get());
    CheckFfmpeg(av_packet_ref(lastVideoPacket.get(), encoded), "out of memory");
    av_packet_rescale_ts(encoded, video->time_base, videoStream->time_base);
    encoded->stream_index = videoStream->index;
    CheckFfmpeg(av_interleaved_write_frame(muxer.get(), encoded), "cannot write the clip");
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
        CheckFfmpeg(av_interleaved_write_frame(muxer.get(), packet.get()), "cannot write the clip");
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
    void* data[] = {audioFrame->data[0]};
    if (av_audio_fifo_read(track.fifo.get(), data, samples) != samples) {
        throw HostError("cannot read buffered audio");
    }
    audioFrame->pts = track.samplesSent;
    track.samplesSent += samples;
    Encode(encoder, track.stream, audioFrame.get());
    av_frame_unref(audioFrame.get());
}

ClipWriter::ClipWriter(const std::filesystem::path& path, const ClipFormat& format)
    : mStreams(std::make_unique<Streams>(path, format)) {}

ClipWriter::~ClipWriter() = default;

PlanarPicture10 ClipWriter::NextPicture() {
    Streams& s = *mStreams;
    AVFrame* picture = s.picture.get();
    // The encoder may still hold the last frame's planes; every plane is
    // written anew, so fresh ones from the pool will do.
    if (av_frame_is_writable(picture) == 0) {
        av_frame_unref(picture);
        s.AllocatePicture();
    }
    const auto plane = [picture](int index) {
        return Plane10{reinterpret_cast<std::uint16_t*>(picture->data[index]),
                       picture->linesize[index] / std::ptrdiff_t{sizeof(std::uint16_t)}};
    };
    return PlanarPicture10{plane(0), plane(1), plane(2), s.codec.chroma};
}

void ClipWriter::WriteFrame() {
    Streams& s = *mStreams;
    s.lastEncodedPts = s.framesSent;
    s.picture->pts = s.framesSent++;
    s.Encode(s.video.get(), s.videoStream, s.picture.get());
}

void ClipWriter::RepeatFrame() {
    Streams& s = *mStreams;
    if (!s.codec.intraOnly || s.lastEncodedPts < 0) {
        throw HostError(
            "a frame can be repeated only after one is written, in an intra-only codec");
    }
    s.repeats.push_back(Repeat{s.lastEncodedPts, s.framesSent++});
    s.WriteRepeats();
}

void ClipWriter::WriteAudio(const float* const* channels, std::int64_t count) {
    Streams& s = *mStreams;
    for (AudioTrack& track : s.audio) {
        const std::size_t channelCount = track.sources.size();
        for (std::int64_t done = 0; done < count;) {
            const int piece =
                static_cast<int>(std::min<std::int64_t>(count - done, track.frameSamples));
            s.interleaved.resize(static_cast<std::size_t>(piece) * channelCount);
            for (int i = 0; i < piece; ++i) {
                for (std::size_t c = 0; c < channelCount; ++c) {
                    const float sample = channels[track.sources[c]][done + i];
                    // Left-aligned in 32 bits, as the encoders take 24-bit audio.
                    s.interleaved[i * channelCount + c] = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(Pcm24FromFloat(sample)) << 8);
                }
            }
            void* data[] = {s.interleaved.data()};
            if (av_audio_fifo_write(track.fifo.get(), data, piece) != piece) {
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
    s.Encode(s.video.get(), s.videoStream, nullptr);
    if (!s.repeats.empty()) {
        throw HostError("the video encoder did not give every frame's packet");
    }
    for (AudioTrack& track : s.audio) {
        if (const int rest = av_audio_fifo_size(track.fifo.get()); rest > 0) {
            s.SendAudio(track, rest);
        }
        s.Encode(track.encoder.get(), track.stream, nullptr);
    }
    CheckFfmpeg(av_write_trailer(s.muxer.get()), "cannot finish the clip");
    CheckFfmpeg(avio_closep(&s.muxer->pb), "cannot write the clip");
}

std::string ClipWriter::Describe() const {
    const Streams& s = *mStreams;
    const ClipFormat& f = s.format;
    std::string text = std::string(s.codec.description) + " " + std::to_string(f.width) + "x" +
                       std::to_string(f.height) + " " + RateText(f.frameRate) + " fps";
    if (!s.audio.empty()) {
        char layout[64] = {};
        const AVChannelLayout clipLayout = LayoutFor(f.channelCount);
        av_channel_layout_describe(&clipLayout, layout, sizeof layout);
        text += ", " + std::string(s.container.audioDescription) + " " + layout + " " +
                std::to_string(f.sampleRate) + " Hz";
        if (s.audio.size() > 1) {
            text += " (" + std::to_string(s.audio.size()) + " mono tracks)";
        }
    }
    return text;
}

}  // namespace host
