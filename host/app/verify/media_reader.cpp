#include "verify/media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "host_error.h"

namespace host::verify {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

double Seconds(std::int64_t timestamp, AVRational base) {
    return timestamp == AV_NOPTS_VALUE ? 0.0 : double(timestamp) * av_q2d(base);
}

double StartSeconds(const AVStream& stream) {
    return stream.start_time == AV_NOPTS_VALUE ? 0.0 : Seconds(stream.start_time, stream.time_base);
}

CodecContextPtr OpenDecoder(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) {
        return nullptr;
    }
    context->thread_count = 1;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

// Any interleaved or planar sample format as float channels (1.0 full scale).
class SampleConverter {
  public:
    void Convert(const AVFrame& frame, int channels) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const auto count = static_cast<std::size_t>(frame.nb_samples);
        mData.resize(static_cast<std::size_t>(channels));
        mPointers.resize(mData.size());
        for (int c = 0; c < channels; ++c) {
            std::vector<float>& out = mData[static_cast<std::size_t>(c)];
            out.resize(count);
            const unsigned char* base = planar ? frame.extended_data[c] : frame.extended_data[0];
            const std::size_t step = planar ? 1 : static_cast<std::size_t>(channels);
            const std::size_t first = planar ? 0 : static_cast<std::size_t>(c);
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = Sample(base, format, first + i * step);
            }
            mPointers[static_cast<std::size_t>(c)] = out.data();
        }
    }
    const float* const* Pointers() const { return mPointers.data(); }

  private:
    template <typename T>
    static T Read(const unsigned char* base, std::size_t i) {
        T value;
        std::memcpy(&value, base + i * sizeof(T), sizeof value);
        return value;
    }
    static float Sample(const unsigned char* base, AVSampleFormat format, std::size_t i) {
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8:
                return float((int(base[i]) - 128) / 128.0);
            case AV_SAMPLE_FMT_S16:
                return float(Read<std::int16_t>(base, i) / 32768.0);
            case AV_SAMPLE_FMT_S32:
                return float(Read<std::int32_t>(base, i) / 2147483648.0);
            case AV_SAMPLE_FMT_S64:
                return float(double(Read<std::int64_t>(base, i)) / 9223372036854775808.0);
            case AV_SAMPLE_FMT_FLT: {
                const float value = Read<float>(base, i);
                return std::isfinite(value) ? value : 0.0f;
            }
            case AV_SAMPLE_FMT_DBL: {
                const double value = Read<double>(base, i);
                return std::isfinite(value) ? float(std::clamp(value, -16.0, 16.0)) : 0.0f;
            }
            default:
                return 0.0f;
        }
    }

    std::vector<std::vector<float>> mData;
    std::vector<const float*> mPointers;
};

std::string ChannelName(const AVChannelLayout& layout, int index) {
    const AVChannel channel = av_channel_layout_channel_from_index(&layout, unsigned(index));
    char name[32] = "";
    if (channel == AV_CHAN_NONE || channel == AV_CHAN_UNKNOWN ||
        av_channel_name(name, sizeof name, channel) < 0) {
        return "";
    }
    return name;
}

std::string LayoutName(const AVChannelLayout& layout) {
    char name[128] = "";
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0) {
        return "";
    }
    return name;
}

struct AudioDecoder {
    int streamIndex;
    CodecContextPtr codec;
    bool reported = false;  // a decoding error is listed once
};

}  // namespace

std::optional<AudioStreamInfo> MonoTrackGroup(const std::vector<AudioStreamInfo>& streams) {
    const auto count = static_cast<int>(streams.size());
    if ((count != 2 && count != 6) ||
        std::any_of(streams.begin(), streams.end(), [&](const AudioStreamInfo& s) {
            return s.channelCount != 1 || s.sampleRate != streams[0].sampleRate;
        })) {
        return std::nullopt;
    }
    AudioStreamInfo group = streams[0];
    group.channelCount = count;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, count);
    group.layoutName = LayoutName(layout) + " (" + std::to_string(count) + " mono tracks)";
    group.channelNames.clear();
    for (int c = 0; c < count; ++c) {
        group.channelNames.push_back(ChannelName(layout, c));
        group.members.push_back(streams[std::size_t(c)].index);
    }
    av_channel_layout_uninit(&layout);
    return group;
}

std::vector<std::string> ReadMedia(const std::filesystem::path& path, const StreamChoice& choice,
                                   int picturesWanted, const MediaSink& sink) {
    CaptureFfmpegLog();
    AVFormatContext* raw = nullptr;
    if (const int error = avformat_open_input(&raw, path.string().c_str(), nullptr, nullptr);
        error < 0) {
        throw UsageError("cannot read '" + path.string() + "': " + ExplainFfmpegError(error));
    }
    const std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (const int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        throw UsageError("cannot read '" + path.string() + "': " + ExplainFfmpegError(error));
    }
    const auto streamCount = static_cast<int>(format->nb_streams);
    auto checkChoice = [&](std::optional<int> index, AVMediaType type, const char* kind) {
        if (index && (*index < 0 || *index >= streamCount ||
                      format->streams[*index]->codecpar->codec_type != type)) {
            throw UsageError("'" + path.string() + "' has no " + kind + " stream " +
                             std::to_string(*index));
        }
    };
    checkChoice(choice.video, AVMEDIA_TYPE_VIDEO, "video");
    checkChoice(choice.audio, AVMEDIA_TYPE_AUDIO, "audio");

    std::vector<std::string> problems;
    // Video: the chosen stream, else the best one that is not a cover picture.
    int videoIndex = -1;
    if (choice.video) {
        videoIndex = *choice.video;
    } else if (!choice.audio) {
        videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex >= 0 &&
            (format->streams[videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
            videoIndex = -1;
        }
    }
    CodecContextPtr video;
    std::optional<VideoStreamInfo> videoInfo;
    if (videoIndex >= 0) {
        const AVStream& stream = *format->streams[videoIndex];
        video = OpenDecoder(stream);
        if (!video) {
            problems.push_back("video stream " + std::to_string(videoIndex) +
                               ": no decoder for its codec");
        } else {
            // Only pictures that decode alone are sampled.
            video->skip_frame = AVDISCARD_NONKEY;
            double duration =
                stream.duration != AV_NOPTS_VALUE
                    ? Seconds(stream.duration, stream.time_base)
                    : (format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0);
            videoInfo = VideoStreamInfo{videoIndex,
                                        avcodec_get_name(stream.codecpar->codec_id),
                                        stream.codecpar->width,
                                        stream.codecpar->height,
                                        StartSeconds(stream),
                                        std::max(0.0, duration)};
        }
    }

    std::vector<AudioDecoder> audio;
    std::vector<AudioStreamInfo> audioInfo;
    for (int i = 0; i < streamCount; ++i) {
        const AVStream& stream = *format->streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            (choice.audio && *choice.audio != i) || (choice.video && !choice.audio)) {
            continue;
        }
        CodecContextPtr codec = OpenDecoder(stream);
        const int channels = codec ? codec->ch_layout.nb_channels : 0;
        if (!codec || channels < 1 || channels > 64 || codec->sample_rate < 1) {
            problems.push_back("audio stream " + std::to_string(i) + ": cannot be decoded");
            continue;
        }
        AudioStreamInfo info{i,
                             avcodec_get_name(stream.codecpar->codec_id),
                             codec->sample_rate,
                             channels,
                             {},
                             LayoutName(codec->ch_layout),
                             StartSeconds(stream)};
        for (int c = 0; c < channels; ++c) {
            info.channelNames.push_back(ChannelName(codec->ch_layout, c));
        }
        audioInfo.push_back(std::move(info));
        audio.push_back(AudioDecoder{i, std::move(codec)});
    }
    if (!video && audio.empty()) {
        throw UsageError("'" + path.string() +
                         "' has no video or audio stream that can be decoded");
    }
    for (int i = 0; i < streamCount; ++i) {
        const bool wanted =
            i == videoIndex ||
            std::any_of(audio.begin(), audio.end(), [&](auto& a) { return a.streamIndex == i; });
        format->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    sink.begin(videoInfo, audioInfo);

    // Pictures at evenly spaced times over the clip, or at 0, 1, 2, 4, 8, ...
    // seconds when its duration is not known.
    int picturesTaken = 0;
    double nextPicture = 0.0;
    auto advancePicture = [&] {
        ++picturesTaken;
        if (videoInfo && videoInfo->durationSeconds > 0.0) {
            nextPicture = videoInfo->durationSeconds * picturesTaken / picturesWanted;
        } else {
            nextPicture = picturesTaken == 1 ? 1.0 : nextPicture * 2.0;
        }
    };
    const FramePtr frame(av_frame_alloc());
    const PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) {
        throw HostError("out of memory");
    }
    SampleConverter converter;
    auto drainVideo = [&] {
        while (avcodec_receive_frame(video.get(), frame.get()) >= 0) {
            const AVStream& stream = *format->streams[videoIndex];
            sink.picture(*frame, Seconds(frame->best_effort_timestamp, stream.time_base) -
                                     videoInfo->startSeconds);
            av_frame_unref(frame.get());
        }
    };
    auto drainAudio = [&](std::size_t a) {
        AVCodecContext* codec = audio[a].codec.get();
        int result;
        while ((result = avcodec_receive_frame(codec, frame.get())) >= 0) {
            const int channels = audioInfo[a].channelCount;
            if (frame->ch_layout.nb_channels == channels && frame->nb_samples > 0) {
                converter.Convert(*frame, channels);
                sink.audio(a, converter.Pointers(), frame->nb_samples);
            }
            av_frame_unref(frame.get());
        }
    };
    int readError = 0;
    while ((readError = av_read_frame(format.get(), packet.get())) >= 0) {
        const int index = packet->stream_index;
        if (index == videoIndex && video && picturesTaken < picturesWanted) {
            const double time = Seconds(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts,
                                        format->streams[index]->time_base) -
                                videoInfo->startSeconds;
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && time >= nextPicture - 1e-6) {
                if (avcodec_send_packet(video.get(), packet.get()) < 0) {
                    problems.push_back("video stream " + std::to_string(index) +
                                       ": a picture could not be decoded");
                } else {
                    advancePicture();
                }
                drainVideo();
            }
        }
        for (std::size_t a = 0; a < audio.size(); ++a) {
            if (audio[a].streamIndex == index) {
                if (avcodec_send_packet(audio[a].codec.get(), packet.get()) < 0 &&
                    !audio[a].reported) {
                    problems.push_back("audio stream " + std::to_string(index) +
                                       ": a packet could not be decoded");
                    audio[a].reported = true;
                }
                drainAudio(a);
            }
        }
        av_packet_unref(packet.get());
    }
    if (readError != AVERROR_EOF) {
        problems.push_back("the file ends early: " + ExplainFfmpegError(readError));
    }
    if (video) {
        avcodec_send_packet(video.get(), nullptr);
        drainVideo();
    }
    for (std::size_t a = 0; a < audio.size(); ++a) {
        avcodec_send_packet(audio[a].codec.get(), nullptr);
        drainAudio(a);
    }
    return problems;
}

}  // namespace host::verify
