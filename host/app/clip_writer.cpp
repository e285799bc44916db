/*
 * Encodes pictures and float audio with FFmpeg and muxes them into a QuickTime or Matroska file.
 * The constructor opens the encoders, then the file, and writes the header. After that the caller
 * fills the picture from NextPicture and hands it over with WriteFrame, while WriteAudio collects
 * samples in a FIFO until they make a full encoder frame. Both paths end in Encode, which moves
 * finished packets to the muxer. Finish must come last: it drains the encoders and writes the
 * trailer.
 */
#include "clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <vector>

#include "audio_samples.h"
#include "ffmpeg_errors.h"
#include "host_error.h"

namespace host {
namespace {

// What each container carries.
struct ContainerCodecs {
    // Lower case with its point, because ContainerForPath compares it with a lowered extension.
    const char* extension;
    const char* muxer;
    const char* videoEncoder;
    AVPixelFormat pixelFormat;
    ChromaSampling chroma;
    const char* videoName;
    const char* audioEncoder;
    const char* audioName;
};

constexpr ContainerCodecs kQuickTimeCodecs = {
    ".mov",          "mov",       "prores_ks", AV_PIX_FMT_YUV422P10LE, ChromaSampling::k422,
    "ProRes 422 HQ", "pcm_s24le", "PCM 24-bit"};
constexpr ContainerCodecs kMatroskaCodecs = {
    ".mkv", "matroska",   "ffv1", AV_PIX_FMT_YUV444P10LE, ChromaSampling::k444, "FFV1 10-bit 4:4:4",
    "flac", "FLAC 24-bit"};

const ContainerCodecs& CodecsOf(ClipContainer container) {
    return container == ClipContainer::kQuickTime ? kQuickTimeCodecs : kMatroskaCodecs;
}

// Audio frames for encoders that take any size (PCM).
constexpr int kVariableAudioFrameSamples = 4096;

// avformat_free_context does not close the file, so that happens first. After Finish, pb is
// already null and only the context is left to free.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
// FFmpeg's free functions take the address of a pointer and null it. Here that is the deleter's
// own copy, which is why the parameter is passed by value.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The layout given to the encoder must agree with the order WriteAudio puts the channels in, which
// comes from ContainerChannelOrder. A new channel count needs both.
AVChannelLayout LayoutFor(std::int32_t channelCount) {
    switch (channelCount) {
        case 1:
            return AV_CHANNEL_LAYOUT_MONO;
        case 2:
            return AV_CHANNEL_LAYOUT_STEREO;
        case 6:
            // L, R, C, LFE and the two surrounds (back, as both containers
            // name the usual 5.1).
            return AV_CHANNEL_LAYOUT_5POINT1_BACK;
        default:
            throw HostError("no channel layout for " + std::to_string(channelCount) + " channels");
    }
}

// An encoder that refuses its settings was given what the user asked for.
void OpenEncoder(AVCodecContext* context, const std::string& what) {
    // A failed open forgets the codec.
    const std::string name = context->codec->name;
    if (const int result = avcodec_open2(context, context->codec, nullptr); result < 0) {
        const std::string message =
            "the " + name + " encoder refuses " + what + ": " + ExplainFfmpegError(result);
        // These three codes are taken as the encoder turning down the settings, so the user is
        // told to change them; other failures, such as lack of memory, are reported as the host's
        // own.
        if (result == AVERROR(EINVAL) || result == AVERROR(ENOSYS) || result == AVERROR(ERANGE)) {
            throw UsageError(message);
        }
        throw HostError(message);
    }
}

}  // namespace

ClipContainer ContainerForPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // "Clip.MOV" is matched as ".mov". The lambda takes an unsigned char because tolower is
    // undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const ClipContainer container : {ClipContainer::kQuickTime, ClipContainer::kMatroska}) {
        if (extension == CodecsOf(container).extension) {
            return container;
        }
    }
    throw UsageError("cannot write '" + path.string() +
                     "': the name must end in .mov (ProRes, PCM) or .mkv (FFV1, FLAC)");
}

// Everything one clip needs while it is written. Members are destroyed in reverse order, so the
// FIFO, packet, frames and encoders go before the muxer. The constructor relies on this too: if it
// throws halfway, whatever was already opened is released by its own pointer.
struct ClipWriter::Streams {
    const ContainerCodecs& codecs;
    ClipFormat format;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> muxer;
    CodecContextPtr video;
    CodecContextPtr audio;
    // Both streams belong to the muxer and are freed with it; these are plain views.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr picture{av_frame_alloc()};
    FramePtr audioFrame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    // Set, like channelOrder and audioFrameSamples, only by OpenAudio; a clip with a channel count
    // of 0 leaves it null.
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    // For each place in the container's order, the index of the caller's channel that goes there.
    std::vector<std::size_t> channelOrder;
    std::vector<std::int32_t> interleaved;
    // The next timestamps, in frames and in samples. They work as they stand because each
    // encoder's time base is one frame or one sample.
    std::int64_t framesSent = 0;
    std::int64_t samplesSent = 0;
    int audioFrameSamples = 0;

    Streams(const std::filesystem::path& path, const ClipFormat& clipFormat);
    CodecContextPtr NewEncoder(const char* name) const;
    AVStream* OpenStream(AVCodecContext* encoder, const std::string& what);
    void OpenVideo();
    void OpenAudio();
    void Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void SendAudio(int samples);
};

ClipWriter::Streams::Streams(const std::filesystem::path& path, const ClipFormat& clipFormat)
    : codecs(CodecsOf(clipFormat.container)), format(clipFormat) {
    CaptureFfmpegLog();
    if (!picture || !audioFrame || !packet) {
        throw HostError("out of memory");
    }
    AVFormatContext* context = nullptr;
    CheckFfmpeg(avformat_alloc_output_context2(&context, nullptr, codecs.muxer, nullptr),
                std::string("cannot make a ") + codecs.muxer + " file");
    // From here the context is owned, so a later throw frees it.
    muxer.reset(context);
    if (!format.timecode.empty()) {
        // Each muxer writes it its own way: a tmcd track in QuickTime, the
        // TIMECODE tag in Matroska.
        CheckFfmpeg(av_dict_set(&muxer->metadata, "timecode", format.timecode.c_str(), 0),
                    "out of memory");
    }

    // Streams are numbered as they are made, video 0 and audio 1, and must all exist before the
    // header is written. Opening the encoders before avio_open also means that refused settings
    // end the constructor before the output file is opened.
    OpenVideo();
    if (format.channelCount != 0) {
        OpenAudio();
    }
    CheckFfmpeg(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE),
                "cannot write " + path.string());
    CheckFfmpeg(avformat_write_header(muxer.get(), nullptr), "cannot write " + path.string());
}

// An encoder of the named codec for this muxer, to be set up and opened.
CodecContextPtr ClipWriter::Streams::NewEncoder(const char* name) const {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        throw HostError(std::string("this FFmpeg has no ") + name + " encoder");
    }
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) {
        throw HostError("out of memory");
    }
    // Such containers keep the codec's setup data in their own header, not in the packets. The
    // flag has to be set before the encoder is opened, since that is when the data is made.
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
    // This must follow the opening, which fills in values the container needs, such as the setup
    // data.
    CheckFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder),
                "cannot describe a stream");
    // A request only: avformat_write_header may choose another time base for the stream, so Encode
    // converts every packet.
    stream->time_base = encoder->time_base;
    return stream;
}

void ClipWriter::Streams::OpenVideo() {
    video = NewEncoder(codecs.videoEncoder);
    const AVRational rate{format.frameRate.num, format.frameRate.den};
    video->width = format.width;
    video->height = format.height;
    video->pix_fmt = codecs.pixelFormat;
    video->framerate = rate;
    // One tick per frame: 30000/1001 fps gives ticks of 1001/30000 s, and a picture's timestamp is
    // simply its number.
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
    // 4:4:4 has chroma at every pixel, so there is no position to state.
    if (codecs.chroma == ChromaSampling::k422) {
        video->chroma_sample_location = AVCHROMA_LOC_LEFT;
    }
    // Zero lets FFmpeg choose the number of threads. With frame threading, packets can come out
    // several pictures late, which is one reason Finish has to drain.
    video->thread_count = 0;
    video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (format.container == ClipContainer::kQuickTime) {
        // This profile is what videoName promises in Describe; change the two together.
        av_opt_set(video->priv_data, "profile", "hq", 0);
    } else {
        video->level = 3;  // FFV1 version 3: slices, coded in parallel, each checked by CRC
        av_opt_set_int(video->priv_data, "slicecrc", 1, 0);
    }
    videoStream =
        OpenStream(video.get(), std::to_string(format.width) + "x" + std::to_string(format.height) +
                                    " at " + std::to_string(format.frameRate.num) + "/" +
                                    std::to_string(format.frameRate.den) + " fps");
    videoStream->avg_frame_rate = rate;
    videoStream->r_frame_rate = rate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;

    // av_frame_get_buffer works out the planes from format, width and height, so these are set
    // before it is called.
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
    CheckFfmpeg(av_frame_get_buffer(picture.get(), 0), "out of memory");
}

void ClipWriter::Streams::OpenAudio() {
    audio = NewEncoder(codecs.audioEncoder);
    audio->sample_fmt = AV_SAMPLE_FMT_S32;  // 24 significant bits, left-aligned
    audio->bits_per_raw_sample = 24;
    audio->sample_rate = format.sampleRate;
    audio->time_base = AVRational{1, format.sampleRate};
    audio->ch_layout = LayoutFor(format.channelCount);
    audioStream = OpenStream(audio.get(), std::to_string(format.channelCount) + " channels at " +
                                              std::to_string(format.sampleRate) + " Hz");

    // Known only once the encoder is open. An encoder with a fixed frame size reports it here; PCM
    // reports 0 and gets the size chosen above.
    audioFrameSamples = audio->frame_size > 0 ? audio->frame_size : kVariableAudioFrameSamples;
    // Only a starting size: av_audio_fifo_write enlarges the FIFO when a piece does not fit beside
    // what is waiting.
    fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S32, format.channelCount, audioFrameSamples));
    if (!fifo) {
        throw HostError("out of memory");
    }
    channelOrder = ContainerChannelOrder(format.channelCount);
}

// Sends a frame (null drains the encoder) and writes every packet it gives.
void ClipWriter::Streams::Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    // Each call empties the encoder until it asks for more input, so the next send finds room and
    // EAGAIN is not expected from it.
    CheckFfmpeg(avcodec_send_frame(encoder, frame), "cannot encode");
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet.get());
        // EAGAIN means the encoder wants another frame before it gives more; EOF means it has been
        // drained. Both are normal ends, not failures.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        CheckFfmpeg(result, "cannot encode");
        // The encoder counts in frames or samples, the stream in units the muxer settled on.
        // Without this the clip would play at the wrong speed wherever the two differ.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer holds packets back to interleave video and audio by time. It takes over the
        // packet's data and leaves the packet blank, ready for the next round.
        CheckFfmpeg(av_interleaved_write_frame(muxer.get(), packet.get()), "cannot write the clip");
    }
}

// Moves the given number of samples from the FIFO to the encoder. WriteAudio passes only full
// frames and Finish the shorter rest, because an encoder with a fixed frame size accepts a short
// frame only as the last one.
void ClipWriter::Streams::SendAudio(int samples) {
    // The unref at the end clears every field, so they are all set again for each frame.
    audioFrame->nb_samples = samples;
    audioFrame->format = audio->sample_fmt;
    audioFrame->sample_rate = audio->sample_rate;
    CheckFfmpeg(av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout), "out of memory");
    CheckFfmpeg(av_frame_get_buffer(audioFrame.get(), 0), "out of memory");
    void* data[] = {audioFrame->data[0]};
    if (av_audio_fifo_read(fifo.get(), data, samples) != samples) {
        throw HostError("cannot read buffered audio");
    }
    audioFrame->pts = samplesSent;
    samplesSent += samples;
    Encode(audio.get(), audioStream, audioFrame.get());
    // Drops this reference; the encoder keeps its own for as long as it needs the samples.
    // av_frame_get_buffer also expects a frame without buffers next time.
    av_frame_unref(audioFrame.get());
}

ClipWriter::ClipWriter(const std::filesystem::path& path, const ClipFormat& format)
    : mStreams(std::make_unique<Streams>(path, format)) {}

ClipWriter::~ClipWriter() = default;

PlanarPicture10 ClipWriter::NextPicture() {
    AVFrame* picture = mStreams->picture.get();
    // The encoder may still hold the last frame's buffers.
    CheckFfmpeg(av_frame_make_writable(picture), "out of memory");
    const auto plane = [picture](int index) {
        // FFmpeg gives line sizes in bytes, Plane10 counts 16-bit samples: 5120 bytes become 2560.
        // Lines may be padded, so step by this and not by the width.
        return Plane10{reinterpret_cast<std::uint16_t*>(picture->data[index]),
                       picture->linesize[index] / std::ptrdiff_t{sizeof(std::uint16_t)}};
    };
    return PlanarPicture10{plane(0), plane(1), plane(2), mStreams->codecs.chroma};
}

void ClipWriter::WriteFrame() {
    Streams& s = *mStreams;
    // The first picture gets timestamp 0. The number goes up even if encoding then throws.
    s.picture->pts = s.framesSent++;
    s.Encode(s.video.get(), s.videoStream, s.picture.get());
}

// Takes one array per channel, of any length, and passes it on in pieces of at most one encoder
// frame, which bounds the interleaving buffer. With frames of 4096, a call with 5000 samples sends
// one frame and leaves 904 in the FIFO for the next call or for Finish.
void ClipWriter::WriteAudio(const float* const* channels, std::int64_t count) {
    Streams& s = *mStreams;
    const std::size_t channelCount = s.channelOrder.size();
    for (std::int64_t done = 0; done < count;) {
        const int piece =
            static_cast<int>(std::min<std::int64_t>(count - done, s.audioFrameSamples));
        s.interleaved.resize(static_cast<std::size_t>(piece) * channelCount);
        for (int i = 0; i < piece; ++i) {
            for (std::size_t c = 0; c < channelCount; ++c) {
                // The outer index runs in the container's channel order, the lookup in the
                // caller's.
                const float sample = channels[s.channelOrder[c]][done + i];
                // Left-aligned in 32 bits, as the encoders take 24-bit audio.
                s.interleaved[i * channelCount + c] = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(Pcm24FromFloat(sample)) << 8);
            }
        }
        void* data[] = {s.interleaved.data()};
        if (av_audio_fifo_write(s.fifo.get(), data, piece) != piece) {
            throw HostError("out of memory");
        }
        while (av_audio_fifo_size(s.fifo.get()) >= s.audioFrameSamples) {
            s.SendAudio(s.audioFrameSamples);
        }
        done += piece;
    }
}

// Drains video, sends the audio still waiting, drains audio, and only then writes the trailer,
// which needs every packet to have reached the muxer. A drained encoder takes no more frames, so
// nothing can be written after this. Without this call the destructor frees everything but writes
// no trailer.
void ClipWriter::Finish() {
    Streams& s = *mStreams;
    s.Encode(s.video.get(), s.videoStream, nullptr);
    if (s.audio) {
        if (const int rest = av_audio_fifo_size(s.fifo.get()); rest > 0) {
            s.SendAudio(rest);
        }
        s.Encode(s.audio.get(), s.audioStream, nullptr);
    }
    CheckFfmpeg(av_write_trailer(s.muxer.get()), "cannot finish the clip");
    // Closing writes out what is still buffered, so a full disk may show only here. The deleter
    // closes too, but ignores the result.
    CheckFfmpeg(avio_closep(&s.muxer->pb), "cannot write the clip");
}

// Gives, for example, "ProRes 422 HQ 1920x1080 30000/1001 fps, PCM 24-bit stereo 48000 Hz". A
// whole rate is shown without its denominator, and a clip without audio ends after "fps".
std::string ClipWriter::Describe() const {
    const Streams& s = *mStreams;
    const ClipFormat& f = s.format;
    std::string text = std::string(s.codecs.videoName) + " " + std::to_string(f.width) + "x" +
                       std::to_string(f.height) + " " + std::to_string(f.frameRate.num);
    if (f.frameRate.den != 1) {
        text += "/" + std::to_string(f.frameRate.den);
    }
    text += " fps";
    if (s.audio) {
        char layout[64] = {};
        av_channel_layout_describe(&s.audio->ch_layout, layout, sizeof layout);
        text += ", " + std::string(s.codecs.audioName) + " " + layout + " " +
                std::to_string(f.sampleRate) + " Hz";
    }
    return text;
}

}  // namespace host
