/*
 * Reads a media file back through FFmpeg so that tests can check what was written. ProbeClip opens
 * the container, notes the properties of its streams and opens the decoders, then feeds them
 * packet by packet and finally drains them. Decoded frames pass to callbacks that keep the first
 * picture's planes as 10-bit codes and append the sound of each audio track on a 24-bit scale.
 * ReadPackets instead returns the packets undecoded. Failures are reported as GoogleTest failures,
 * and a file that cannot be opened yields an empty result.
 */
#include "clip_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Owns its codec context. Copying is deleted because two owners would free the same context; the
// free call accepts a context that is still null.
struct Decoder {
    AVCodecContext* context = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { avcodec_free_context(&context); }
};

// FFmpeg's name lookups return null for values they do not know, and a std::string must not be
// built from null.
std::string OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The stream's parameters must be in the context before it is opened, since the decoder reads its
// setup data from there; the && chain keeps that order and stops at the first failure.
bool OpenDecoder(const AVStream* stream, Decoder& decoder) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder.context = avcodec_alloc_context3(codec);
    return codec != nullptr && decoder.context != nullptr &&
           avcodec_parameters_to_context(decoder.context, stream->codecpar) >= 0 &&
           avcodec_open2(decoder.context, codec, nullptr) >= 0;
}

// A plane of width x height samples as 10-bit codes: 8-bit samples x 4,
// 12-bit ones rounded to the nearest.
void CopyPlane(const AVFrame* frame, int plane, int width, int height, int bits,
               std::vector<std::uint16_t>& out) {
    out.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        std::uint16_t* to = out.data() + static_cast<std::size_t>(row) * width;
        // Rows are linesize bytes apart, which can exceed the visible width through padding and
        // can be negative for bottom-up pictures, hence the signed offset. The output is packed
        // without gaps.
        const std::uint8_t* from =
            frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane];
        if (bits <= 8) {
            for (int x = 0; x < width; ++x) {
                to[x] = static_cast<std::uint16_t>(from[x] << 2);
            }
            continue;
        }
        // Samples deeper than 8 bits take two bytes each, so 10-bit rows are finished after this
        // copy.
        std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(std::uint16_t));
        if (bits == 12) {
            for (int x = 0; x < width; ++x) {
                // Adding 2 rounds to nearest. The top codes would overflow 10 bits: (4095 + 2) >>
                // 2 is 1024, so it is held at 1023.
                to[x] = static_cast<std::uint16_t>(std::min((to[x] + 2) >> 2, 1023));
            }
        }
    }
}

void TakeVideoFrame(const AVFrame* frame, ProbedVideo& video) {
    // Every frame is counted, but only the first one's properties and planes are kept.
    if (video.frameCount++ > 0) {
        return;
    }
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Subsampled sizes round up: with a shift of 1, a width of 1921 gives 961, so the odd last
    // column keeps its chroma sample.
    video.chromaWidth = AV_CEIL_RSHIFT(frame->width, descriptor->log2_chroma_w);
    video.bits = descriptor->comp[0].depth;
    video.frameScan = frame->interlaced_frame == 0  ? "progressive"
                      : frame->top_field_first != 0 ? "tff"
                                                    : "bff";
    const int chromaHeight = AV_CEIL_RSHIFT(frame->height, descriptor->log2_chroma_h);
    CopyPlane(frame, 0, frame->width, frame->height, video.bits, video.y);
    CopyPlane(frame, 1, video.chromaWidth, chromaHeight, video.bits, video.cb);
    CopyPlane(frame, 2, video.chromaWidth, chromaHeight, video.bits, video.cr);
}

// Appends to the track, so frames must arrive in decoding order. The resize has an effect only on
// the first frame while the channel count stays the same.
void TakeAudioFrame(const AVFrame* frame, ProbedAudio& audio) {
    const int channels = frame->ch_layout.nb_channels;
    audio.samples.resize(static_cast<std::size_t>(channels));
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (format == AV_SAMPLE_FMT_FLTP) {
        // A lossy codec's floats (AAC), on the 24-bit scale.
        for (int c = 0; c < channels; ++c) {
            const auto* data = reinterpret_cast<const float*>(frame->extended_data[c]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                // The factor is 2 to the 23rd, so 0.5 becomes 4194304, comparable with decoded
                // 24-bit integer samples.
                audio.samples[c].push_back(
                    static_cast<std::int32_t>(std::lround(double(data[i]) * 8388608.0)));
            }
        }
        return;
    }
    ASSERT_TRUE(format == AV_SAMPLE_FMT_S32 || format == AV_SAMPLE_FMT_S32P)
        << av_get_sample_fmt_name(format);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar frames have one array per channel. Interleaved ones hold everything in the
            // first array: with 2 channels, sample 3 of channel 1 is data[7].
            const auto* data = reinterpret_cast<const std::int32_t*>(
                format == AV_SAMPLE_FMT_S32P ? frame->extended_data[c] : frame->extended_data[0]);
            const std::int32_t sample =
                format == AV_SAMPLE_FMT_S32P ? data[i] : data[i * channels + c];
            // 24-bit audio sits in the upper bits of the 32-bit sample, so 2147483392 becomes
            // 8388607.
            audio.samples[c].push_back(sample / 256);
        }
    }
}

// Sends a packet (null drains) and takes every frame it gives.
template <typename Take>
void Decode(AVCodecContext* context, const AVPacket* packet, AVFrame* frame, Take take) {
    ASSERT_GE(avcodec_send_packet(context, packet), 0);
    // One packet may give no frame or several. The loop ends when the decoder wants more input or
    // has been drained; take must copy what it keeps, because the frame is released right after.
    while (avcodec_receive_frame(context, frame) >= 0) {
        take(frame);
        av_frame_unref(frame);
    }
}

}  // namespace

ProbedClip ProbeClip(const std::string& path) {
    ProbedClip clip;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return clip;
    }
    // Closes the input on every return from here on. The decoders are declared later and so are
    // destroyed before it.
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(
        &format, &avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        ADD_FAILURE() << "cannot read the streams of " << path;
        return clip;
    }
    clip.container = format->iformat->name;
    clip.streamCount = static_cast<int>(format->nb_streams);
    // The duration is in units of AV_TIME_BASE, a millionth of a second: 5000000 gives 5.0.
    clip.seconds =
        format->duration == AV_NOPTS_VALUE ? 0.0 : double(format->duration) / AV_TIME_BASE;
    if (const AVDictionaryEntry* tag = av_dict_get(format->metadata, "timecode", nullptr, 0)) {
        clip.timecode = tag->value;
    }

    Decoder videoDecoder;
    int videoIndex = -1;
    // Each audio stream's decoder and its place in audioTracks.
    std::vector<Decoder> audioDecoders(format->nb_streams);
    // Indexed by stream number; -1 marks a stream that is not audio. Its decoder then keeps a null
    // context.
    std::vector<int> audioTrack(format->nb_streams, -1);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_DATA && par->codec_tag == MKTAG('t', 'm', 'c', 'd')) {
            if (const AVDictionaryEntry* tag =
                    av_dict_get(stream->metadata, "timecode", nullptr, 0)) {
                clip.trackTimecode = tag->value;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
            // Only the first video stream is probed, as the index is no longer negative after
            // this.
            videoIndex = static_cast<int>(i);
            ProbedVideo& video = clip.video.emplace();
            EXPECT_TRUE(OpenDecoder(stream, videoDecoder));
            video.codec = avcodec_get_name(par->codec_id);
            video.profile = OrEmpty(avcodec_profile_name(par->codec_id, par->profile));
            video.pixelFormat =
                OrEmpty(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
            video.width = par->width;
            video.height = par->height;
            video.rateNum = stream->avg_frame_rate.num;
            video.rateDen = stream->avg_frame_rate.den;
            const AVRational aspect =
                av_guess_sample_aspect_ratio(format, format->streams[i], nullptr);
            video.aspectNum = aspect.num;
            video.aspectDen = aspect.den;
            video.colorRange = OrEmpty(av_color_range_name(par->color_range));
            // The order follows FFmpeg's AVFieldOrder values, which index the table directly; the
            // bound below keeps larger values out.
            static const char* const kFieldOrders[] = {"unknown", "progressive", "tt",
                                                       "bb",      "tb",          "bt"};
            video.fieldOrder =
                par->field_order <= AV_FIELD_BT ? kFieldOrders[par->field_order] : "unknown";
            video.colorSpace = OrEmpty(av_color_space_name(par->color_space));
            video.colorPrimaries = OrEmpty(av_color_primaries_name(par->color_primaries));
            video.colorTransfer = OrEmpty(av_color_transfer_name(par->color_trc));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The size before the new track is added is that track's index.
            audioTrack[i] = static_cast<int>(clip.audioTracks.size());
            ProbedAudio& audio = clip.audioTracks.emplace_back();
            EXPECT_TRUE(OpenDecoder(stream, audioDecoders[i]));
            audio.codec = avcodec_get_name(par->codec_id);
            char layout[64] = {};
            av_channel_layout_describe(&par->ch_layout, layout, sizeof layout);
            audio.layout = layout;
            for (int c = 0; c < par->ch_layout.nb_channels; ++c) {
                char name[16] = {};
                av_channel_name(name, sizeof name,
                                av_channel_layout_channel_from_index(&par->ch_layout, c));
                audio.channels.push_back(name);
            }
            audio.sampleRate = par->sample_rate;
            audio.bitsPerRawSample = par->bits_per_raw_sample;
        }
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto takeVideo = [&clip](const AVFrame* f) { TakeVideoFrame(f, *clip.video); };
    const auto takeAudio = [&clip, &audioTrack](unsigned stream) {
        // The track number is captured by value because the stream parameter is gone once this
        // inner callback runs.
        return [&clip, track = audioTrack[stream]](const AVFrame* f) {
            TakeAudioFrame(f, clip.audioTracks[std::size_t(track)]);
        };
    };
    while (av_read_frame(format, packet) >= 0) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (packet->stream_index == videoIndex && videoDecoder.context != nullptr) {
            Decode(videoDecoder.context, packet, frame, takeVideo);
        } else if (index < audioTrack.size() && audioTrack[index] >= 0 &&
                   audioDecoders[index].context != nullptr) {
            Decode(audioDecoders[index].context, packet, frame, takeAudio(index));
        }
        av_packet_unref(packet);
    }
    // Decoders may hold frames back, for instance to reorder them, so a null packet is sent after
    // the last real one. Without it the final frames would be missing from the count and the
    // samples.
    if (videoDecoder.context != nullptr) {
        Decode(videoDecoder.context, nullptr, frame, takeVideo);
    }
    for (unsigned i = 0; i < audioTrack.size(); ++i) {
        if (audioTrack[i] >= 0 && audioDecoders[i].context != nullptr) {
            Decode(audioDecoders[i].context, nullptr, frame, takeAudio(i));
        }
    }
    if (!clip.audioTracks.empty()) {
        // Must follow the draining, so that the first track already has its last samples.
        clip.audio = clip.audioTracks.front();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return clip;
}

std::vector<ProbedPacket> ReadPackets(const std::string& path) {
    std::vector<ProbedPacket> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return packets;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(
        &format, &avformat_close_input);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // The payload is copied with its explicit size, which preserves zero bytes, before the
        // packet is released below.
        packets.push_back(ProbedPacket{packet->stream_index, packet->pts, packet->dts,
                                       packet->duration, packet->flags,
                                       std::string(reinterpret_cast<const char*>(packet->data),
                                                   static_cast<std::size_t>(packet->size))});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}
