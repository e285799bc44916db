#include "verify/media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/messages.h"
#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "ffmpeg/stored_tags.h"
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

// Pictures decoded at once when every picture is read: a decoder's frame
// threads each hold a picture, and two are as many as the machines verify
// runs on tend to spare beside the audio's analysis.
constexpr int kMostDecoderThreads = 4;

// threads: 1 decodes on the reading thread; more decode that many pictures
// at once (frame threads), at most the cores this process may run on.
CodecContextPtr OpenDecoder(const AVStream& stream, int threads = 1) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) {
        return nullptr;
    }
    context->thread_count = std::max(1, std::min(threads, av_cpu_count()));
    context->thread_type = FF_THREAD_FRAME;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

// Any interleaved or planar sample format as float channels (1.0 full scale).
// The format is looked at once per buffer; each channel is one typed loop.
class SampleConverter {
  public:
    void Convert(const AVFrame& frame, int channels) {
        const auto format = static_cast<AVSampleFormat>(frame.format);
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8:
                return ConvertAs<std::uint8_t>(
                    frame, channels, [](std::uint8_t v) { return float((int(v) - 128) / 128.0); });
            case AV_SAMPLE_FMT_S16:
                return ConvertAs<std::int16_t>(frame, channels,
                                               [](std::int16_t v) { return float(v / 32768.0); });
            case AV_SAMPLE_FMT_S32:
                return ConvertAs<std::int32_t>(
                    frame, channels, [](std::int32_t v) { return float(v / 2147483648.0); });
            case AV_SAMPLE_FMT_S64:
                return ConvertAs<std::int64_t>(frame, channels, [](std::int64_t v) {
                    return float(double(v) / 9223372036854775808.0);
                });
            case AV_SAMPLE_FMT_FLT:
                return ConvertAs<float>(frame, channels,
                                        [](float v) { return std::isfinite(v) ? v : 0.0f; });
            case AV_SAMPLE_FMT_DBL:
                return ConvertAs<double>(frame, channels, [](double v) {
                    return std::isfinite(v) ? float(std::clamp(v, -16.0, 16.0)) : 0.0f;
                });
            default:
                return ConvertAs<std::uint8_t>(frame, channels, [](std::uint8_t) { return 0.0f; });
        }
    }
    const float* const* Pointers() const { return mPointers.data(); }

  private:
    template <typename T, typename ToFloat>
    void ConvertAs(const AVFrame& frame, int channels, ToFloat toFloat) {
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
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
                T value;
                std::memcpy(&value, base + (first + i * step) * sizeof(T), sizeof value);
                out[i] = toFloat(value);
            }
            mPointers[static_cast<std::size_t>(c)] = out.data();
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
    bool started = false;   // its first samples were handed on
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using cli::Quoted;

// The file as FFmpeg opens it: "-" is standard input, and every other name
// is a file's, never a URL ("scene:2.mov" is a file).
FormatPtr OpenFile(const std::filesystem::path& path) {
    const bool standardInput = path == "-";
    const std::string url = standardInput ? "pipe:0" : "file:" + path.string();
    AVFormatContext* raw = nullptr;
    if (const int error = avformat_open_input(&raw, url.c_str(), nullptr, nullptr); error < 0) {
        throw UsageError("cannot read " + Quoted(path) + ": " + ExplainFfmpegError(error));
    }
    FormatPtr format(raw);
    // QuickTime and MXF files keep their index where a pipe cannot go back to.
    const std::string name = format->iformat->name;
    if (standardInput && (name.find("mov") != std::string::npos || name == "mxf")) {
        throw UsageError("a " + std::string(name == "mxf" ? "MXF" : "QuickTime or MP4") +
                         " file must be read from a file, not a pipe: save it and verify the "
                         "file (NUT, MKV and MPEG-TS read from a pipe)");
    }
    if (const int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        throw UsageError("cannot read " + Quoted(path) + ": " + ExplainFfmpegError(error));
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        SettleStoredTags(*format->streams[i]->codecpar);
    }
    return format;
}

bool IsCoverPicture(const AVStream& stream) {
    return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

ContainerFacts DescribeContainer(const AVFormatContext& format) {
    ContainerFacts facts;
    facts.format = format.iformat->name;
    // A format whose muxer has no video codec carries none (WAV, FLAC, ...).
    const std::string first = facts.format.substr(0, facts.format.find(','));
    if (const AVOutputFormat* muxer = av_guess_format(first.c_str(), nullptr, nullptr)) {
        facts.holdsVideo = muxer->video_codec != AV_CODEC_ID_NONE;
    }
    facts.declaredSeconds = format.duration > 0 ? double(format.duration) / AV_TIME_BASE : 0.0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        facts.videoStreams += type == AVMEDIA_TYPE_VIDEO && !IsCoverPicture(stream) ? 1 : 0;
        facts.audioStreams += type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
    }
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(format.metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        facts.tags[tag->key] = tag->value;
    }
    return facts;
}

double DeclaredSeconds(const AVStream& stream) {
    return stream.duration != AV_NOPTS_VALUE && stream.duration > 0
               ? Seconds(stream.duration, stream.time_base)
               : 0.0;
}

// The video stream read: the chosen one, else the best that is not a cover picture.
int ChooseVideo(AVFormatContext& format, const StreamChoice& choice) {
    if (choice.video) {
        return *choice.video;
    }
    if (choice.audio) {
        return -1;
    }
    const int index = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return index >= 0 && !IsCoverPicture(*format.streams[index]) ? index : -1;
}

std::string OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

std::string FieldOrderName(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE:
            return "progressive";
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return "";
    }
}

std::string TimecodeTag(const AVDictionary* tags) {
    const AVDictionaryEntry* entry = av_dict_get(tags, "timecode", nullptr, 0);
    return entry != nullptr ? entry->value : "";
}

// The first frame's timecode: the video stream's own, a timecode track's,
// or the file's. QuickTime keeps it in a timecode track only: a metadata
// key of that name is not what a player reads.
std::string FindTimecode(const AVFormatContext& format, const AVStream& video) {
    std::string timecode = TimecodeTag(video.metadata);
    for (unsigned i = 0; i < format.nb_streams && timecode.empty(); ++i) {
        timecode = TimecodeTag(format.streams[i]->metadata);
    }
    const bool quickTime = std::string(format.iformat->name).find("mov") != std::string::npos;
    if (timecode.empty() && !quickTime) {
        timecode = TimecodeTag(format.metadata);
    }
    return timecode;
}

VideoStreamInfo DescribeVideo(const AVFormatContext& format, const AVStream& stream) {
    const double duration =
        DeclaredSeconds(stream) > 0.0
            ? DeclaredSeconds(stream)
            : (format.duration > 0 ? double(format.duration) / AV_TIME_BASE : 0.0);
    const AVRational rate =
        stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream.codecpar->codec_id);
    return VideoStreamInfo{
        .index = stream.index,
        .codec = avcodec_get_name(stream.codecpar->codec_id),
        .width = stream.codecpar->width,
        .height = stream.codecpar->height,
        .startSeconds = StartSeconds(stream),
        .durationSeconds = std::max(0.0, duration),
        .framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0,
        .frameRate = rate.num > 0 && rate.den > 0
                         ? std::to_string(rate.num) + "/" + std::to_string(rate.den)
                         : "",
        .intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0,
        .aspectNum = std::max(0, stream.codecpar->sample_aspect_ratio.num),
        .aspectDen = stream.codecpar->sample_aspect_ratio.num > 0
                         ? stream.codecpar->sample_aspect_ratio.den
                         : 1,
        .fieldOrder = FieldOrderName(stream.codecpar->field_order),
        .primaries = stream.codecpar->color_primaries != AVCOL_PRI_UNSPECIFIED
                         ? OrEmpty(av_color_primaries_name(stream.codecpar->color_primaries))
                         : "",
        .transfer = stream.codecpar->color_trc != AVCOL_TRC_UNSPECIFIED
                        ? OrEmpty(av_color_transfer_name(stream.codecpar->color_trc))
                        : "",
        .timecode = FindTimecode(format, stream),
    };
}

// Audio streams with their decoders; a stream that cannot be decoded is a
// problem, a rate no audio has is a usage error.
void OpenAudio(const AVFormatContext& format, const std::filesystem::path& path,
               const StreamChoice& choice, std::vector<AudioDecoder>& decoders,
               std::vector<AudioStreamInfo>& infos, std::vector<std::string>& problems) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            (choice.audio && *choice.audio != int(i)) || (choice.video && !choice.audio)) {
            continue;
        }
        const int rate = stream.codecpar->sample_rate;
        if (rate != 0 && (rate < kLowestAudioRate || rate > kHighestAudioRate)) {
            throw UsageError(Quoted(path) + ": audio stream " + std::to_string(i) + " says " +
                             std::to_string(rate) + " samples a second; audio of " +
                             std::to_string(kLowestAudioRate) + " to " +
                             std::to_string(kHighestAudioRate) + " Hz is read");
        }
        CodecContextPtr codec = OpenDecoder(stream);
        const int channels = codec ? codec->ch_layout.nb_channels : 0;
        if (!codec || channels < 1 || channels > 64 || codec->sample_rate < kLowestAudioRate ||
            codec->sample_rate > kHighestAudioRate) {
            problems.push_back("audio stream " + std::to_string(i) + ": cannot be decoded");
            continue;
        }
        AudioStreamInfo info{.index = int(i),
                             .codec = avcodec_get_name(stream.codecpar->codec_id),
                             .sampleRate = codec->sample_rate,
                             .channelCount = channels,
                             .channelNames = {},
                             .layoutName = LayoutName(codec->ch_layout),
                             .startSeconds = StartSeconds(stream),
                             .durationSeconds = DeclaredSeconds(stream)};
        for (int c = 0; c < channels; ++c) {
            info.channelNames.push_back(ChannelName(codec->ch_layout, c));
        }
        infos.push_back(std::move(info));
        decoders.push_back(AudioDecoder{int(i), std::move(codec)});
    }
}

// Which pictures are handed on: the first at or after each of
// picturesWanted times spread evenly over the clip, or at 0, 1, 2, 4, 8,
// ... seconds when its duration is not known.
class PictureSampler {
  public:
    PictureSampler(double durationSeconds, int wanted)
        : mDuration(durationSeconds), mWanted(wanted) {}
    int Wanted() const { return mWanted; }
    bool Done() const { return mTaken >= mWanted; }
    bool Wants(double seconds) const { return !Done() && seconds >= mNext - 1e-6; }
    void Took() {
        ++mTaken;
        mNext = mDuration > 0.0 ? mDuration * mTaken / mWanted : (mTaken == 1 ? 1.0 : mNext * 2.0);
    }

  private:
    double mDuration;
    int mWanted;
    int mTaken = 0;
    double mNext = 0.0;
};

void CoverPacket(StreamCoverage& coverage, const AVPacket& packet, AVRational base) {
    const std::int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    ++coverage.packets;
    if (stamp == AV_NOPTS_VALUE) {
        return;
    }
    const double start = Seconds(stamp, base);
    if (!coverage.firstSeconds || start < *coverage.firstSeconds) {
        coverage.firstSeconds = start;
    }
    coverage.endSeconds = std::max(coverage.endSeconds, start + Seconds(packet.duration, base));
}

}  // namespace

TrackGrouping MonoTrackGroup(const std::vector<AudioStreamInfo>& streams) {
    const auto count = static_cast<int>(streams.size());
    if ((count != 2 && count != 6) ||
        std::any_of(streams.begin(), streams.end(), [&](const AudioStreamInfo& s) {
            return s.channelCount != 1 || s.sampleRate != streams[0].sampleRate;
        })) {
        return {};
    }
    // Every track against the first: its start, then its length.
    char text[256] = "";
    for (const AudioStreamInfo& track : streams) {
        const double late = track.startSeconds - streams[0].startSeconds;
        const double longer = track.durationSeconds - streams[0].durationSeconds;
        if (std::abs(late) > kTrackSlackSeconds) {
            std::snprintf(text, sizeof text, "audio stream %d starts %.3f s %s stream %d",
                          track.index, std::abs(late), late > 0 ? "after" : "before",
                          streams[0].index);
        } else if (track.durationSeconds > 0.0 && streams[0].durationSeconds > 0.0 &&
                   std::abs(longer) > kTrackSlackSeconds) {
            std::snprintf(text, sizeof text, "audio stream %d lasts %.3f s, stream %d %.3f s",
                          track.index, track.durationSeconds, streams[0].index,
                          streams[0].durationSeconds);
        } else {
            continue;
        }
        return {std::nullopt, std::string("the mono tracks do not line up: ") + text};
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
    return {group, ""};
}

namespace {

// One reading of a file, phase by phase: the streams chosen and opened,
// every packet read and handed to its decoder, the decoders drained.
class MediaReading {
  public:
    MediaReading(const std::filesystem::path& path, const StreamChoice& choice, int picturesWanted,
                 const MediaSink& sink)
        : mPath(path),
          mChoice(choice),
          mSink(sink),
          mFormat(OpenFile(path)),
          mSampler(0.0, picturesWanted),
          mFrame(av_frame_alloc()),
          mPacket(av_packet_alloc()),
          mHeld(av_packet_alloc()),
          mUnsampled(av_frame_alloc()) {
        if (!mFrame || !mPacket || !mHeld || !mUnsampled) {
            throw HostError("out of memory");
        }
    }

    MediaRead Read() {
        CheckChoice();
        mRead.container = DescribeContainer(*mFormat);
        for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
            const AVStream& stream = *mFormat->streams[i];
            if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsCoverPicture(stream)) {
                mRead.container.videos.push_back(DescribeVideo(*mFormat, stream));
            }
        }
        OpenStreams();
        mRead.video = mVideoInfo;
        mRead.audio = mAudioInfo;
        mSink.begin(mRead.container, mVideoInfo, mAudioInfo);
        ReadPackets();
        Flush();
        return std::move(mRead);
    }

  private:
    int StreamCount() const { return static_cast<int>(mFormat->nb_streams); }

    void CheckChoice() const {
        auto check = [&](std::optional<int> index, AVMediaType type, const char* kind) {
            if (index && (*index < 0 || *index >= StreamCount() ||
                          mFormat->streams[*index]->codecpar->codec_type != type)) {
                throw UsageError(Quoted(mPath) + " has no " + kind + " stream " +
                                 std::to_string(*index));
            }
        };
        check(mChoice.video, AVMEDIA_TYPE_VIDEO, "video");
        check(mChoice.audio, AVMEDIA_TYPE_AUDIO, "audio");
    }

    void OpenStreams() {
        mVideoIndex = ChooseVideo(*mFormat, mChoice);
        if (mVideoIndex >= 0) {
            const AVStream& stream = *mFormat->streams[mVideoIndex];
            mVideo = OpenDecoder(stream);
            if (!mVideo) {
                Problem("video stream " + std::to_string(mVideoIndex) +
                        ": no decoder for its codec");
            } else {
                CheckMeasurable(stream);
                mVideoInfo = DescribeVideo(*mFormat, stream);
                mSampler = PictureSampler(mVideoInfo->durationSeconds, mSampler.Wanted());
            }
        }
        OpenAudio(*mFormat, mPath, mChoice, mAudio, mAudioInfo, mRead.problems);
        if (!mVideo && mAudio.empty()) {
            throw UsageError(Quoted(mPath) + " has no video or audio stream that can be decoded");
        }
        mCoverageOf.assign(std::size_t(StreamCount()), -1);
        if (mVideo) {
            Cover(mVideoIndex, true);
        }
        for (const AudioDecoder& a : mAudio) {
            Cover(a.streamIndex, false);
        }
        for (int i = 0; i < StreamCount(); ++i) {
            mFormat->streams[i]->discard =
                mCoverageOf[std::size_t(i)] >= 0 ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
    }

    void CheckMeasurable(const AVStream& stream) const {
        const int width = stream.codecpar->width;
        const int height = stream.codecpar->height;
        if (width > 0 && height > 0 && !MeasurableSize(width, height)) {
            throw UsageError(Quoted(mPath) + ": its pictures are " + std::to_string(width) + "x" +
                             std::to_string(height) + "; cards from " +
                             std::to_string(kSmallestMeasuredSide) + " to " +
                             std::to_string(kLargestMeasuredSide) +
                             " pixels a side are measured (--stream-audio checks the audio alone)");
        }
    }

    void Cover(int index, bool video) {
        mCoverageOf[std::size_t(index)] = int(mRead.coverage.size());
        StreamCoverage coverage{.index = index, .video = video, .packets = 0, .firstSeconds = {}};
        coverage.declaredSeconds = DeclaredSeconds(*mFormat->streams[index]);
        mRead.coverage.push_back(coverage);
    }

    void Problem(std::string text) { mRead.problems.push_back(std::move(text)); }

    void ReadPackets() {
        int error = 0;
        while ((error = av_read_frame(mFormat.get(), mPacket.get())) >= 0) {
            const int index = mPacket->stream_index;
            if (index >= 0 && index < StreamCount() && mCoverageOf[std::size_t(index)] >= 0) {
                CoverPacket(mRead.coverage[std::size_t(mCoverageOf[std::size_t(index)])], *mPacket,
                            mFormat->streams[index]->time_base);
            }
            if (index == mVideoIndex && mVideo) {
                SendVideo();
            }
            for (std::size_t a = 0; a < mAudio.size(); ++a) {
                if (mAudio[a].streamIndex == index) {
                    SendAudio(a, mPacket.get());
                }
            }
            av_packet_unref(mPacket.get());
        }
        if (error != AVERROR_EOF) {
            Problem("the file ends early: " + ExplainFfmpegError(error));
        }
    }

    // While every picture decodes alone, only the wanted ones are decoded,
    // and the last one (a file cut short ends inside it); once one needs
    // others, or the pictures carry marks, every picture is.
    void SendVideo() {
        // At a key picture: a codec whose pictures decode alone may still
        // carry state from one key picture to the next (FFV1's contexts).
        if (mThreadedWaiting && (mPacket->flags & AV_PKT_FLAG_KEY) != 0) {
            UseThreadedDecoder();
        }
        const double time = Seconds(mPacket->pts != AV_NOPTS_VALUE ? mPacket->pts : mPacket->dts,
                                    mFormat->streams[mVideoIndex]->time_base) -
                            mVideoInfo->startSeconds;
        const bool key = (mPacket->flags & AV_PKT_FLAG_KEY) != 0;
        const bool wereAlone = mEveryPictureAlone;
        mEveryPictureAlone = mEveryPictureAlone && (key || mVideoInfo->intraOnly);
        if (mEveryPictureAlone && !mEveryPicture && !mSampler.Wants(time)) {
            av_packet_unref(mHeld.get());
            av_packet_move_ref(mHeld.get(), mPacket.get());
            return;
        }
        // The first picture that needs others needs the key picture held
        // before it (its time, in decoding order, may not have been wanted).
        if (wereAlone && !mEveryPictureAlone && mHeld->data != nullptr) {
            DecodeVideo(mHeld.get(), false);
        }
        av_packet_unref(mHeld.get());
        DecodeVideo(mPacket.get(), false);
    }

    // A decoder on threads takes a packet only once it has handed on the
    // pictures it holds: they are received, and the packet sent again.
    void DecodeVideo(const AVPacket* packet, bool last) {
        int sent = avcodec_send_packet(mVideo.get(), packet);
        for (int tries = 0; sent == AVERROR(EAGAIN) && tries < 2; ++tries) {
            ReceiveVideo(last);
            sent = avcodec_send_packet(mVideo.get(), packet);
        }
        if (sent < 0 && sent != AVERROR_EOF) {
            VideoProblem();
        }
        ReceiveVideo(last);
    }

    void ReceiveVideo(bool last) {
        int result = 0;
        while ((result = avcodec_receive_frame(mVideo.get(), mFrame.get())) >= 0) {
            SettleStoredTags(*mFrame);
            const AVStream& stream = *mFormat->streams[mVideoIndex];
            const double seconds =
                Seconds(mFrame->best_effort_timestamp, stream.time_base) - mVideoInfo->startSeconds;
            BelieveContainerColour(stream.codecpar);
            if (!mAskedMarked) {
                mAskedMarked = true;
                mEveryPicture = mSink.marked && mSink.marked(*mFrame);
                // Pictures that decode alone are decoded on threads from
                // the next one on; the others keep their decoder, whose
                // pictures refer to those it holds.
                mThreadedWaiting = mEveryPicture && mEveryPictureAlone;
            }
            if (mEveryPicture) {
                mSink.everyPicture(*mFrame, seconds);
            }
            if (mSampler.Wants(seconds) || last) {
                mSink.picture(*mFrame, seconds);
                mSampler.Took();
                av_frame_unref(mUnsampled.get());
            } else if (mEveryPicture && mEveryPictureAlone) {
                // The last one is measured too, as when it is decoded alone.
                av_frame_unref(mUnsampled.get());
                av_frame_move_ref(mUnsampled.get(), mFrame.get());
                mUnsampledSeconds = seconds;
            }
            av_frame_unref(mFrame.get());
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
            VideoProblem();
        }
    }

    // The pictures the single-threaded decoder still holds are drained,
    // then a decoder on threads takes over.
    void UseThreadedDecoder() {
        mThreadedWaiting = false;
        CodecContextPtr threaded = OpenDecoder(*mFormat->streams[mVideoIndex], kMostDecoderThreads);
        if (!threaded) {
            return;
        }
        DecodeVideo(nullptr, false);
        mVideo = std::move(threaded);
    }

    // The container's colour tags over the decoder's, where it states them.
    void BelieveContainerColour(const AVCodecParameters* container) {
        const bool matrix = container->color_space != AVCOL_SPC_UNSPECIFIED &&
                            container->color_space != mFrame->colorspace;
        const bool range = container->color_range != AVCOL_RANGE_UNSPECIFIED &&
                           container->color_range != mFrame->color_range;
        if (!matrix && !range) {
            return;
        }
        if (!mColourNoted) {
            auto name = [](const char* text) { return std::string(text != nullptr ? text : "?"); };
            mRead.notes.push_back(
                "the container tags the pictures " +
                name(av_color_space_name(container->color_space)) + " " +
                name(av_color_range_name(container->color_range)) + ", the decoded pictures say " +
                name(av_color_space_name(mFrame->colorspace)) + " " +
                name(av_color_range_name(mFrame->color_range)) +
                ": the container's tags are taken, as players and QC tools read them");
            mColourNoted = true;
        }
        if (matrix) {
            mFrame->colorspace = container->color_space;
        }
        if (range) {
            mFrame->color_range = container->color_range;
        }
    }

    void VideoProblem() {
        if (!mVideoReported) {
            Problem("video stream " + std::to_string(mVideoIndex) +
                    ": a picture could not be decoded");
            mVideoReported = true;
        }
    }

    void SendAudio(std::size_t a, const AVPacket* packet) {
        AudioDecoder& decoder = mAudio[a];
        int result = avcodec_send_packet(decoder.codec.get(), packet);
        while (result >= 0 || result == AVERROR(EAGAIN)) {
            result = avcodec_receive_frame(decoder.codec.get(), mFrame.get());
            if (result < 0) {
                break;
            }
            const int channels = mAudioInfo[a].channelCount;
            if (mFrame->ch_layout.nb_channels == channels && mFrame->nb_samples > 0) {
                if (!decoder.started) {
                    decoder.started = true;
                    StartAudio(a);
                }
                mConverter.Convert(*mFrame, channels);
                mSink.audio(a, mConverter.Pointers(), mFrame->nb_samples);
            }
            av_frame_unref(mFrame.get());
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && !decoder.reported) {
            Problem("audio stream " + std::to_string(decoder.streamIndex) +
                    ": a packet could not be decoded");
            decoder.reported = true;
        }
    }

    // The first buffer's time: its own timestamp (the decoder has moved
    // it past the samples it skipped), else the packet's, else the stream's start.
    void StartAudio(std::size_t a) {
        const std::int64_t stamp =
            mFrame->pts != AV_NOPTS_VALUE ? mFrame->pts : mFrame->best_effort_timestamp;
        const AVStream& stream = *mFormat->streams[mAudio[a].streamIndex];
        const double seconds =
            stamp != AV_NOPTS_VALUE ? Seconds(stamp, stream.time_base) : StartSeconds(stream);
        mRead.audio[a].startSeconds = seconds;
        if (mSink.audioStart) {
            mSink.audioStart(a, seconds);
        }
    }

    void Flush() {
        if (mVideo) {
            if (mHeld->data != nullptr) {
                DecodeVideo(mHeld.get(), true);
            }
            DecodeVideo(nullptr, false);
            if (mUnsampled->data[0] != nullptr) {
                mSink.picture(*mUnsampled, mUnsampledSeconds);
                av_frame_unref(mUnsampled.get());
            }
        }
        for (std::size_t a = 0; a < mAudio.size(); ++a) {
            SendAudio(a, nullptr);
        }
    }

    const std::filesystem::path& mPath;
    const StreamChoice& mChoice;
    const MediaSink& mSink;
    FormatPtr mFormat;
    MediaRead mRead;
    int mVideoIndex = -1;
    CodecContextPtr mVideo;
    std::optional<VideoStreamInfo> mVideoInfo;
    std::vector<AudioDecoder> mAudio;
    std::vector<AudioStreamInfo> mAudioInfo;
    std::vector<int> mCoverageOf;  // per stream of the file: its entry in mRead.coverage, or -1
    PictureSampler mSampler;
    FramePtr mFrame;
    PacketPtr mPacket;
    PacketPtr mHeld;      // the last picture's packet not decoded yet
    FramePtr mUnsampled;  // every picture read: the last one decoded, when not sampled
    double mUnsampledSeconds = 0.0;
    SampleConverter mConverter;
    bool mEveryPictureAlone = true;
    bool mAskedMarked = false;
    bool mEveryPicture = false;     // the pictures carry marks: every one is decoded
    bool mThreadedWaiting = false;  // a decoder on threads takes over at the next key packet
    bool mVideoReported = false;
    bool mColourNoted = false;
};

}  // namespace

MediaRead ReadMedia(const std::filesystem::path& path, const StreamChoice& choice,
                    int picturesWanted, const MediaSink& sink) {
    CaptureFfmpegLog();
    return MediaReading(path, choice, picturesWanted, sink).Read();
}

}  // namespace host::verify
