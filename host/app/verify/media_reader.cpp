#include "verify/media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/timecode.h>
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

// The rate the video stream states: its average, else its base rate.
AVRational VideoRate(const AVStream& stream) {
    return stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
}

bool IsTimecodeTrack(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_DATA &&
           stream.codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// A QuickTime timecode track's sample description as FFmpeg keeps it:
// four reserved bytes, then the flags (drop-frame in bit 0), the time
// scale, the frame duration and the frames a second counts.
constexpr int kTmcdFlagsOffset = 4;
constexpr std::uint32_t kTmcdDropFrame = 0x1;

bool TrackDropFrame(const AVStream& stream) {
    const AVCodecParameters& par = *stream.codecpar;
    if (par.extradata != nullptr && par.extradata_size >= kTmcdFlagsOffset + 4) {
        return (BigEndian32(par.extradata + kTmcdFlagsOffset) & kTmcdDropFrame) != 0;
    }
    const AVDictionaryEntry* entry = av_dict_get(stream.metadata, "timecode", nullptr, 0);
    return entry != nullptr && std::strchr(entry->value, ';') != nullptr;
}

// The 25 bits of time_code an MPEG-1 or MPEG-2 GOP header carries, when
// the packet holds one before its first picture (start codes cannot occur
// inside the headers and slices, so the first 00 00 01 B8 is the GOP's).
// FFmpeg's decoder hands the same label on, but on whichever picture it
// outputs next, which with B-pictures is not the one the label is for; the
// packets say exactly how many pictures each GOP holds.
std::optional<std::uint32_t> GopTimecode(const AVPacket& packet) {
    const std::uint8_t* d = packet.data;
    for (int i = 0; d != nullptr && i + 7 < packet.size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            continue;
        }
        if (d[i + 3] == 0xB8) {
            return std::uint32_t(d[i + 4]) << 17 | std::uint32_t(d[i + 5]) << 9 |
                   std::uint32_t(d[i + 6]) << 1 | std::uint32_t(d[i + 7]) >> 7;
        }
        if (d[i + 3] == 0x00) {
            return std::nullopt;  // a picture's header: no GOP header before it
        }
    }
    return std::nullopt;
}

// The picture a time falls on, counted from the first at fps; none for a
// time no clip has.
std::optional<std::int64_t> PictureAt(double seconds, double fps) {
    const double picture = seconds * fps;
    if (!(std::abs(picture) < 1e12)) {
        return std::nullopt;
    }
    return std::llround(picture);
}

// The pixel shape: the container's (a QuickTime pasp atom, Matroska's
// display size, an MXF descriptor's aspect), as players take it, else the
// bitstream's; 0:1 where neither states one.
AVRational PixelAspect(const AVStream& stream) {
    for (const AVRational aspect :
         {stream.sample_aspect_ratio, stream.codecpar->sample_aspect_ratio}) {
        if (aspect.num > 0 && aspect.den > 0) {
            return aspect;
        }
    }
    return AVRational{0, 1};
}

VideoStreamInfo DescribeVideo(const AVFormatContext& format, const AVStream& stream) {
    const double duration =
        DeclaredSeconds(stream) > 0.0
            ? DeclaredSeconds(stream)
            : (format.duration > 0 ? double(format.duration) / AV_TIME_BASE : 0.0);
    const AVRational rate = VideoRate(stream);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream.codecpar->codec_id);
    const AVRational aspect = PixelAspect(stream);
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
        // FFV1 is intra-only to FFmpeg, but a picture that is not a key
        // picture goes on from the contexts the one before it left.
        .intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0 &&
                     stream.codecpar->codec_id != AV_CODEC_ID_FFV1,
        .aspectNum = aspect.num,
        .aspectDen = aspect.den,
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

std::string TracksApart(const std::vector<AudioStreamInfo>& tracks) {
    // Every track against the first: its start, then its length.
    char text[256] = "";
    for (const AudioStreamInfo& track : tracks) {
        const double late = track.startSeconds - tracks[0].startSeconds;
        const double longer = track.durationSeconds - tracks[0].durationSeconds;
        if (std::abs(late) > kTrackSlackSeconds) {
            std::snprintf(text, sizeof text, "audio stream %d starts %.3f s %s stream %d",
                          track.index, std::abs(late), late > 0 ? "after" : "before",
                          tracks[0].index);
        } else if (track.durationSeconds > 0.0 && tracks[0].durationSeconds > 0.0 &&
                   std::abs(longer) > kTrackSlackSeconds) {
            std::snprintf(text, sizeof text, "audio stream %d lasts %.3f s, stream %d %.3f s",
                          track.index, track.durationSeconds, tracks[0].index,
                          tracks[0].durationSeconds);
        } else {
            continue;
        }
        return std::string("the mono tracks do not line up: ") + text;
    }
    return "";
}

bool LossyCodec(const std::string& name) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;
}

AudioStreamInfo JoinTracks(const std::vector<AudioStreamInfo>& streams,
                           const std::vector<int>& tracks, const std::string& missing) {
    const auto count = static_cast<int>(tracks.size());
    const auto first = std::find_if(tracks.begin(), tracks.end(), [](int t) { return t >= 0; });
    AudioStreamInfo joined = streams[std::size_t(first != tracks.end() ? *first : 0)];
    joined.channelCount = count;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, count);
    const auto present = std::count_if(tracks.begin(), tracks.end(), [](int t) { return t >= 0; });
    joined.layoutName = LayoutName(layout) + " (" + std::to_string(present) + " mono track" +
                        (present == 1 ? "" : "s") +
                        (missing.empty() ? std::string() : ", " + missing + " missing") + ")";
    joined.channelNames.clear();
    joined.members.clear();
    for (int c = 0; c < count; ++c) {
        joined.channelNames.push_back(ChannelName(layout, c));
        const int track = tracks[std::size_t(c)];
        joined.members.push_back(track >= 0 ? streams[std::size_t(track)].index : -1);
    }
    av_channel_layout_uninit(&layout);
    return joined;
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
        if (ReadPackets()) {
            Flush();
        }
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
        OpenTimecode();
        for (int i = 0; i < StreamCount(); ++i) {
            const bool read = mCoverageOf[std::size_t(i)] >= 0 || mRunOf[std::size_t(i)] >= 0;
            mFormat->streams[i]->discard = read ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
    }

    // The video stream's timecode sources past its first frame's: each
    // timecode track, and the GOP headers of MPEG-1 and MPEG-2 pictures (SMPTE
    // 12M timecode on decoded pictures is taken once a picture carries it).
    void OpenTimecode() {
        mRunOf.assign(std::size_t(StreamCount()), -1);
        if (!mVideoInfo) {
            return;
        }
        const AVStream& video = *mFormat->streams[mVideoIndex];
        const AVRational rate = VideoRate(video);
        if (TimecodeFrames(rate.num, rate.den) == 0) {
            mRead.timecodeUncounted = true;
            return;
        }
        mRate = rate;
        for (int i = 0; i < StreamCount(); ++i) {
            if (IsTimecodeTrack(*mFormat->streams[i])) {
                mRunOf[std::size_t(i)] =
                    AddRun("the timecode track (stream " + std::to_string(i) + ")");
                mTrackDrop.push_back(TrackDropFrame(*mFormat->streams[i]));
            } else {
                mTrackDrop.push_back(false);
            }
        }
        const AVCodecID codec = video.codecpar->codec_id;
        if (codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG1VIDEO) {
            mGopRun = AddRun("the GOP headers' timecode");
        }
    }

    int AddRun(std::string source) {
        mRead.timecode.emplace_back(std::move(source), mRate.num, mRate.den);
        return int(mRead.timecode.size()) - 1;
    }

    // A label as text ("HH:MM:SS:FF", ';' drop-frame) for picture.
    void AddLabel(int run, std::int64_t picture, const std::string& text) {
        TimecodeRun& r = mRead.timecode[std::size_t(run)];
        if (const std::optional<Timecode> tc = ParseTimecode(text, mRate.num, mRate.den)) {
            r.Add(picture, FrameNumber(*tc, mRate.num, mRate.den), tc->dropFrame);
        } else {
            r.AddUnreadable(picture, text);
        }
    }

    // A timecode track's sample: the frames counted from 00:00:00:00 at
    // the time it starts, for as long as it lasts.
    void ReadTimecodeSample(int run, const AVStream& stream) {
        if (mPacket->size < 4 || mPacket->data == nullptr) {
            return;
        }
        const double from = Seconds(mPacket->pts != AV_NOPTS_VALUE ? mPacket->pts : mPacket->dts,
                                    stream.time_base) -
                            mVideoInfo->startSeconds;
        const double to = from + Seconds(mPacket->duration, stream.time_base);
        const std::optional<std::int64_t> picture = PictureAt(from, av_q2d(mRate));
        if (!picture) {
            return;
        }
        TimecodeRun& r = mRead.timecode[std::size_t(run)];
        r.Add(*picture, std::int64_t(BigEndian32(mPacket->data)),
              mTrackDrop[std::size_t(stream.index)]);
        r.Cover(from, to);
    }

    // Every video packet counts a picture; one that opens a GOP labels
    // the first picture the GOP shows, the one after all that came before.
    void ReadGopTimecode() {
        if (const std::optional<std::uint32_t> tc = GopTimecode(*mPacket)) {
            char text[AV_TIMECODE_STR_SIZE];
            av_timecode_make_mpeg_tc_string(text, *tc);
            AddLabel(mGopRun, mVideoPackets, text);
        }
        ++mVideoPackets;
    }

    // SMPTE 12M timecode a decoded picture carries: the first of its labels.
    void ReadPictureTimecode(const AVFrame& frame, double seconds) {
        const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_S12M_TIMECODE);
        if (side == nullptr || side->size < 8 || mRate.num == 0) {
            return;
        }
        std::uint32_t count = 0;
        std::uint32_t tc = 0;
        std::memcpy(&count, side->data, sizeof count);
        std::memcpy(&tc, side->data + 4, sizeof tc);
        const std::optional<std::int64_t> picture = PictureAt(seconds, av_q2d(mRate));
        if (count < 1 || !picture) {
            return;
        }
        if (mS12mRun < 0) {
            mS12mRun = AddRun("the pictures' SMPTE 12M timecode");
        }
        char text[AV_TIMECODE_STR_SIZE];
        av_timecode_make_smpte_tc_string2(text, mRate, tc, 0, 0);
        AddLabel(mS12mRun, *picture, text);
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

    // False when the sink stopped the reading.
    bool ReadPackets() {
        int error = 0;
        while ((error = av_read_frame(mFormat.get(), mPacket.get())) >= 0) {
            const int index = mPacket->stream_index;
            // Streams a file reveals while it is read (MPEG-TS) are none of those read.
            const bool known = index >= 0 && std::size_t(index) < mCoverageOf.size();
            if (known && mCoverageOf[std::size_t(index)] >= 0) {
                CoverPacket(mRead.coverage[std::size_t(mCoverageOf[std::size_t(index)])], *mPacket,
                            mFormat->streams[index]->time_base);
            }
            if (known && mRunOf[std::size_t(index)] >= 0) {
                ReadTimecodeSample(mRunOf[std::size_t(index)], *mFormat->streams[index]);
            }
            if (index == mVideoIndex && mVideo) {
                if (mGopRun >= 0) {
                    ReadGopTimecode();
                }
                SendVideo();
            }
            for (std::size_t a = 0; a < mAudio.size(); ++a) {
                if (mAudio[a].streamIndex == index) {
                    SendAudio(a, mPacket.get());
                }
            }
            av_packet_unref(mPacket.get());
            if (mSink.stop && mSink.stop()) {
                return false;
            }
        }
        if (error != AVERROR_EOF) {
            Problem("the file ends early: " + ExplainFfmpegError(error));
        }
        return true;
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
        if (mEveryPictureAlone && !mEveryPicture && !mSampler.Wants(time) &&
            !(mSink.wants && mSink.wants(time))) {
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
            ReadPictureTimecode(*mFrame, seconds);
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
            if (mSink.wants && mSink.wants(seconds)) {
                mSink.wanted(*mFrame, seconds);
            }
            if (mSampler.Wants(seconds) || last) {
                mSink.picture(*mFrame, seconds);
                mSampler.Took();
                av_frame_unref(mUnsampled.get());
            } else if (mEveryPicture || !mEveryPictureAlone) {
                // Every picture decoded: the last one is measured too, as
                // when it is decoded alone.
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
    // Timecode: the clip's rate (0/1 when timecode cannot count it), each
    // stream's run in mRead.timecode or -1, each stream's drop-frame flag
    // as a timecode track states it, the GOP headers' and the pictures' runs.
    AVRational mRate{0, 1};
    std::vector<int> mRunOf;
    std::vector<bool> mTrackDrop;
    int mGopRun = -1;
    int mS12mRun = -1;
    std::int64_t mVideoPackets = 0;
};

}  // namespace

MediaRead ReadMedia(const std::filesystem::path& path, const StreamChoice& choice,
                    int picturesWanted, const MediaSink& sink) {
    CaptureFfmpegLog();
    return MediaReading(path, choice, picturesWanted, sink).Read();
}

}  // namespace host::verify
