// testora-host export: a whole bars-and-tone clip, driven frame by frame as
// a host plays the module's clip out, written with FFmpeg's libraries.
extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/time_value.h"
#include "cli/units.h"
#include "commands/command.h"
#include "export/audio_marks.h"
#include "export/clip_writer.h"
#include "export/frame_marks.h"
#include "export/frame_pipeline.h"
#include "export/presets.h"
#include "export/timecode.h"
#include "host_error.h"
#include "hostkit/channel_buffers.h"
#include "marks/leader.h"
#include "module/clip_record.h"
#include "module/described_clip.h"
#include "module/frame_buffer.h"
#include "module/frame_options.h"
#include "module/frame_planes.h"
#include "module/module_session.h"
#include "module/tone_flags.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"

namespace host {
namespace {

constexpr double kMaxDurationSeconds = 24.0 * 3600.0;
constexpr long long kMaxFrames = 1000LL * 24 * 3600;  // a day at the highest rate
constexpr double kMaxFrameRate = 1000.0;
constexpr std::int64_t kMaxAudioChunk = std::int64_t{1} << 20;
constexpr float kMaxSampleRate = 768000.0f;

struct ExportOptions {
    std::filesystem::path out = "testora.mov";
    std::string duration = "5";          // seconds, HH:MM:SS[.frac] or a timecode's frames
    std::optional<std::int64_t> frames;  // --frames, or a preset's length in frames
    std::string until;                   // --until: the timecode after the last frame
    std::string size = "1920x1080";
    std::string fps = "25";
    std::string format = "8bit";
    std::string codec;  // empty: the container's default
    std::string matrix = "auto";
    std::string sar;       // empty: by the frame size
    std::string timecode;  // empty: none
    std::string scan = "progressive";
    std::string container;  // empty: by OUT's extension
    ToneOptions tone;
    std::vector<std::string> audio;  // --audio: one track each, KEY=VALUE,...
    std::string preset;
    std::filesystem::path presetFile;
    bool listPresets = false;
    // Whether the flag was given on the command line (it overrides a preset).
    std::function<bool(const std::string&)> given = [](const std::string&) { return false; };
    std::int64_t chunk = 0;             // samples per audio request; 0: a frame's worth
    std::string audioLength = "video";  // video: as long as the frames; clip: as described
    OutputFlags output;
    bool noReuse = false;
    std::vector<std::string> burnIn;  // code, timecode, text=...
    bool sync = false;
    std::string syncChannels;  // "1,2": the channels of each track with bursts; empty: all
    bool leader = false;
    std::string leaderStart;         // empty: the usual
    std::string programmeStart;      // empty: the usual
    double leaderBars = 60.0;        // seconds
    double leaderSlate = 10.0;       // seconds
    std::vector<std::string> slate;  // KEY=VALUE
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "25", "30000/1001", "29.97", "ntsc", "pal", ... A rate written with a
// decimal point that is a whole number of frames times 1000/1001 to the
// digits given (29.97, 59.94, 23.98, 23.976) is that rate exactly, as
// engineers mean it: 30000/1001, 60000/1001, 24000/1001.
Ratio ParseFrameRate(const std::string& text) {
    AVRational rate{};
    if (av_parse_video_rate(&rate, text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0 ||
        av_q2d(rate) > kMaxFrameRate) {
        throw UsageError("bad frame rate '" + text + "': expected a rate such as 25 or " +
                         "30000/1001, at most " + Number(kMaxFrameRate));
    }
    if (text.find('.') != std::string::npos) {
        const double whole = av_q2d(rate) * 1.001;
        const double nearest = std::round(whole);
        if (nearest >= 1.0 && std::fabs(whole - nearest) < 0.005 && av_q2d(rate) != nearest) {
            return Ratio{static_cast<std::int32_t>(nearest) * 1000, 1001};
        }
    }
    return Ratio{rate.num, rate.den};
}

double Seconds(std::int64_t frames, Ratio rate) {
    return double(frames) * rate.den / rate.num;
}

// The clip's frames: --frames; --until, the frames from the first frame's
// timecode to that one; or --duration, the whole frames nearest a time in
// seconds, or a timecode's count of frames (00:00:30;00 at 30000/1001 is
// 900 frames, where 30 s is 899).
std::int64_t FrameCount(const ExportOptions& options, Ratio rate) {
    std::int64_t frames = 0;
    std::string said;
    if (options.frames) {
        frames = *options.frames;
        said = "--frames " + std::to_string(frames);
    } else if (!options.until.empty()) {
        const std::string first = options.timecode.empty() ? "00:00:00:00" : options.timecode;
        const std::int64_t from =
            FrameNumber(ParseTimecode(first, rate.num, rate.den), rate.num, rate.den);
        const std::int64_t to =
            FrameNumber(ParseTimecode(options.until, rate.num, rate.den), rate.num, rate.den);
        if (to <= from) {
            throw UsageError("--until " + options.until + " is not after the first frame's " +
                             "timecode " + first);
        }
        frames = to - from;
        said = "--until " + options.until;
    } else if (cli::HasTimecodeShape(options.duration)) {
        frames =
            FrameNumber(ParseTimecode(options.duration, rate.num, rate.den), rate.num, rate.den);
        said = "--duration " + options.duration;
    } else {
        const double seconds = cli::ClockSeconds(options.duration).value_or(-1.0);
        if (!(seconds > 0.0) || seconds > kMaxDurationSeconds) {
            throw UsageError("--duration " + options.duration + ": expected more than 0 and " +
                             "at most " + Number(kMaxDurationSeconds) + " seconds");
        }
        frames = std::llround(seconds * rate.num / rate.den);
        said = "--duration " + options.duration;
    }
    if (frames < 1) {
        throw UsageError(said + " is shorter than one frame");
    }
    if (Seconds(frames, rate) > kMaxDurationSeconds) {
        throw UsageError(said + " is longer than " + Number(kMaxDurationSeconds) + " seconds");
    }
    return frames;
}

// auto: the size's own (MatrixForSize).
ColourMatrix MatrixFor(const std::string& name, const FrameSize& size) {
    if (name == "auto") {
        return MatrixForSize(size.width, size.height);
    }
    return name == "bt709" ? ColourMatrix::kBt709 : ColourMatrix::kBt601;
}

const char* MatrixName(ColourMatrix matrix) {
    return matrix == ColourMatrix::kBt709 ? "BT.709" : "BT.601";
}

constexpr std::int32_t kMaxAspectTerm = 65535;

// --sar N:M, reduced; or the standard SD rasters' pixel shape (720x486 and
// 720x480 10:11, 720x576 12:11), other sizes square pixels.
Ratio PixelAspect(const std::string& text, const FrameSize& size) {
    if (text.empty()) {
        if (size.width == 720 && (size.height == 486 || size.height == 480)) {
            return Ratio{10, 11};
        }
        if (size.width == 720 && size.height == 576) {
            return Ratio{12, 11};
        }
        return Ratio{1, 1};
    }
    const auto term = [](const char* first, const char* last, std::int32_t& value) {
        const auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc() && end == last && first != last && *first != '-' &&
               value >= 1 && value <= kMaxAspectTerm;
    };
    const std::size_t colon = text.find(':');
    std::int32_t num = 0;
    std::int32_t den = 0;
    if (colon == std::string::npos || !term(text.data(), text.data() + colon, num) ||
        !term(text.data() + colon + 1, text.data() + text.size(), den)) {
        throw UsageError("bad --sar '" + text + "': expected N:M, whole numbers 1 to " +
                         std::to_string(kMaxAspectTerm) + ", such as 10:11");
    }
    int reducedNum = 0;
    int reducedDen = 0;
    av_reduce(&reducedNum, &reducedDen, num, den, kMaxAspectTerm);
    return Ratio{reducedNum, reducedDen};
}

// progressive, tff, bff; interlaced: the raster's usual field order (bottom
// first for the 525-line rasters, 720x486 and 720x480, top first for the
// others).
ScanType ParseScan(const std::string& text, const FrameSize& size) {
    if (text == "progressive") {
        return ScanType::kProgressive;
    }
    if (text == "tff") {
        return ScanType::kTopFieldFirst;
    }
    if (text == "bff") {
        return ScanType::kBottomFieldFirst;
    }
    if (text == "interlaced") {
        return size.width == 720 && (size.height == 486 || size.height == 480)
                   ? ScanType::kBottomFieldFirst
                   : ScanType::kTopFieldFirst;
    }
    throw UsageError("bad --scan '" + text + "': expected progressive, tff, bff or interlaced");
}

// The container --container names, or OUT's extension; they must agree.
ClipContainer ChooseContainer(const ExportOptions& options) {
    if (options.container.empty()) {
        return ContainerForPath(options.out);
    }
    const ClipContainer named = ContainerForName(options.container);
    if (options.out != "-" && ContainerForPath(options.out) != named) {
        throw UsageError("--container " + options.container + " and " + cli::Quoted(options.out) +
                         " disagree: name the file " + ContainerExtension(named) +
                         ", or leave --container out");
    }
    return named;
}

// The clip's sample rate as the container stores it: whole hertz.
std::int32_t ContainerSampleRate(float rate) {
    if (!(rate >= 1.0f && rate <= kMaxSampleRate) || std::floor(rate) != rate) {
        throw UsageError("the clip's sample rate " + Number(rate) +
                         " Hz cannot be stored: a clip takes whole hertz, 1 to " +
                         Number(kMaxSampleRate));
    }
    return static_cast<std::int32_t>(rate);
}

// A clip's audio as the containers take it: 1, 2 or 6 channels.
std::int32_t ContainerChannelCount(std::int32_t channels) {
    if (channels != 1 && channels != 2 && channels != 6) {
        throw UsageError("the clip has " + std::to_string(channels) +
                         " audio channels; a clip can have 1, 2 or 6");
    }
    return channels;
}

// The module's audio, requested as a host plays the clip: up to the end of
// each frame, in requests of a frame's worth (at most kMaxAudioChunk) or of a
// fixed size. The module renders any range, so the audio lasts as long as
// the frames, to the sample; with wholeVideo false it is as long as the clip
// describes it, cut at the end of the last frame.
class AudioFeed {
  public:
    AudioFeed(const ModuleSession& session, const DescribedClip& clip, std::size_t track,
              std::int32_t sampleRate, Ratio frameRate, std::int64_t frameCount, std::int64_t chunk,
              bool wholeVideo, const AudioMarks* marks)
        : mSession(session),
          mClip(clip),
          mTrack(track),
          mSampleRate(sampleRate),
          mFrameRate(frameRate),
          mChunk(chunk),
          mVideoSamples(SamplesBefore(frameCount)),
          mTotal(wholeVideo
                     ? mVideoSamples
                     : std::clamp(clip.Info().durationSamples, std::int64_t{0}, mVideoSamples)),
          mBuffers(clip.Info().channelCount, 0),
          mMarks(marks) {}

    std::int64_t Total() const { return mTotal; }
    // Whether the clip's audio ends before its last frame.
    bool EndsEarly() const { return mTotal < mVideoSamples; }

    // Everything due by the end of frame index frame.
    void FeedThrough(std::int64_t frame, ClipWriter& writer) {
        const std::int64_t due = std::min(mTotal, SamplesBefore(frame + 1));
        // Fixed-size requests run ahead of the frames up to a request's end.
        const std::int64_t end = mChunk > 0 ? mTotal : due;
        const std::int64_t most = mChunk > 0 ? mChunk : kMaxAudioChunk;
        while (mDone < due) {
            const std::int64_t count = std::min(most, end - mDone);
            Request(count);
            writer.WriteAudio(mTrack, mBuffers.Pointers(), count);
            mDone += count;
        }
    }

  private:
    // The first sample of frame index frame: its start time in samples,
    // rounded to nearest as the frame count is.
    std::int64_t SamplesBefore(std::int64_t frame) const {
        return av_rescale_rnd(frame, std::int64_t{mSampleRate} * mFrameRate.den, mFrameRate.num,
                              AV_ROUND_NEAR_INF);
    }

    void Request(std::int64_t count) {
        if (static_cast<std::size_t>(count) > mBuffers.Count()) {
            mBuffers = hostkit::ChannelBuffers(mClip.Info().channelCount, count);
        }
        const auto render = [this](std::int64_t position, std::int64_t n, float* const* channels) {
            // Zeroed first: a signal the module does not know leaves them
            // as they are, and must come out as silence.
            for (std::int32_t c = 0; c < mBuffers.Channels(); ++c) {
                std::fill(channels[c], channels[c] + n, 0.0f);
            }
            mSession.RequestAudio(mClip.Settings(), position, static_cast<std::uint32_t>(n),
                                  channels);
        };
        if (mMarks != nullptr) {
            mMarks->Fill(mDone, count, static_cast<std::size_t>(mBuffers.Channels()),
                         mBuffers.Pointers(), render);
        } else {
            render(mDone, count, mBuffers.Pointers());
        }
    }

    const ModuleSession& mSession;
    const DescribedClip& mClip;
    std::size_t mTrack;
    std::int32_t mSampleRate;
    Ratio mFrameRate;
    std::int64_t mChunk;
    std::int64_t mVideoSamples;
    std::int64_t mTotal;
    std::int64_t mDone = 0;
    hostkit::ChannelBuffers mBuffers;
    const AudioMarks* mMarks;  // null: the module's signal alone
};

// What a track's stored settings (none: the defaults) make the module
// play: "ebu-stereo-1k", "1000 Hz tone at -18.0 dBFS".
std::string SignalName(const std::optional<sdk::SettingsBytes>& stored) {
    using namespace sdk::settings;
    if (stored && sdk::ReadInt32(stored->data(), kToneMode) == kToneModeIdentification) {
        const std::string name = IdentName(sdk::ReadInt32(stored->data(), kIdentificationFormat));
        return name.empty() ? "identification" : name;
    }
    const float frequency = stored ? sdk::ReadFloat(stored->data(), kFrequency) : kDefaultFrequency;
    const float amplitude = stored ? sdk::ReadFloat(stored->data(), kAmplitude) : kDefaultAmplitude;
    char text[64];
    std::snprintf(text, sizeof text, "%g Hz tone at %.1f dBFS", double(frequency),
                  amplitude > 0.0f ? 20.0 * std::log10(double(amplitude)) : -300.0);
    return text;
}

// The closing line: where the clip is, its size, duration (in seconds and
// frames) and streams, the matrix, the timecode in and out (the label after
// the last frame) and each audio track's signal.
std::string Summary(const OutputFile& out, std::int64_t frameCount, Ratio rate,
                    const std::string& streams, const AudioFeed& audio, std::int32_t sampleRate,
                    ColourMatrix matrix, const std::string& timecode,
                    const std::vector<std::string>& signals) {
    std::string text = "wrote ";
    char line[256];
    std::snprintf(line, sizeof line, "%.2f s (%lld frame%s), ", Seconds(frameCount, rate),
                  static_cast<long long>(frameCount), frameCount == 1 ? "" : "s");
    const std::optional<std::uintmax_t> size = out.WrittenSize();
    text += out.DisplayName() + (size ? " (" + cli::SizeText(*size) + ")" : "") + ": " + line;
    text += streams;
    if (audio.EndsEarly()) {
        std::snprintf(line, sizeof line, " (audio %.2f s, as the clip describes it)",
                      double(audio.Total()) / sampleRate);
        text += line;
    }
    text += std::string(", ") + MatrixName(matrix);
    if (!timecode.empty()) {
        const Timecode in = ParseTimecode(timecode, rate.num, rate.den);
        const Timecode after = TimecodeOfFrame(FrameNumber(in, rate.num, rate.den) + frameCount,
                                               rate.num, rate.den, in.dropFrame);
        text += ", timecode " + timecode + " to " + after.Text();
    }
    for (std::size_t t = 0; t < signals.size(); ++t) {
        text += (t == 0 ? (signals.size() > 1 ? ", signals " : ", signal ") : "; ") + signals[t];
    }
    return text;
}

// The audio tracks' tone flags: one --audio each, or the command's own.
std::vector<ToneOptions> TrackOptions(const ExportOptions& options) {
    if (options.audio.empty()) {
        return {options.tone};
    }
    if (AnyToneFlag(options.tone) || !options.tone.settingsFile.empty()) {
        throw UsageError(
            "give tone flags or --audio tracks, not both (each --audio takes the "
            "flags of its own track, as --audio ident=blits)");
    }
    std::vector<ToneOptions> tracks;
    for (const std::string& spec : options.audio) {
        tracks.push_back(ParseTrackSpec(spec, options.tone.rate));
    }
    return tracks;
}

// The preset's settings, where the command line gives none of its own.
ExportOptions WithPreset(const ExportOptions& given) {
    if (!given.preset.empty() && !given.presetFile.empty()) {
        throw UsageError("give --preset or --preset-file, not both");
    }
    if (given.preset.empty() && given.presetFile.empty()) {
        return given;
    }
    const Preset preset =
        given.preset.empty() ? ReadPresetFile(given.presetFile) : BuiltInPreset(given.preset);
    ExportOptions options = given;
    const auto take = [&](const char* flag, const std::optional<std::string>& value,
                          std::string& option) {
        if (value && !given.given(flag)) {
            option = *value;
        }
    };
    take("--codec", preset.codec, options.codec);
    take("--size", preset.size, options.size);
    take("--fps", preset.fps, options.fps);
    take("--scan", preset.scan, options.scan);
    take("--format", preset.format, options.format);
    take("--matrix", preset.matrix, options.matrix);
    take("--sar", preset.sar, options.sar);
    take("--timecode", preset.timecode, options.timecode);
    if (preset.container && !given.given("OUT") && !given.given("--out") &&
        !given.given("--container")) {
        options.out = "testora" + ContainerExtension(ContainerForName(*preset.container));
    }
    if (!given.given("--duration") && !given.given("--frames") && !given.given("--until")) {
        if (preset.duration) {
            char text[32] = {};
            std::to_chars(text, text + sizeof text - 1, *preset.duration, std::chars_format::fixed);
            options.duration = text;
        }
        options.frames = preset.frames;
    }
    if (preset.audio && options.audio.empty() && !AnyToneFlag(options.tone) &&
        options.tone.settingsFile.empty()) {
        options.audio = *preset.audio;
    }
    return options;
}

int ListPresets() {
    for (const Preset& preset : BuiltInPresets()) {
        std::cout << preset.name << ": " << preset.description << "\n  " << PresetSettings(preset)
                  << "\n";
    }
    return 0;
}

// --burn-in's values into the marks' setup.
void ParseBurnIns(const std::vector<std::string>& values, FrameMarksSetup& setup) {
    for (const std::string& value : values) {
        if (value == "code") {
            setup.code = true;
        } else if (value == "timecode") {
            setup.timecode = true;
        } else if (value.rfind("text=", 0) == 0 && value.size() > 5) {
            setup.text = value.substr(5);
        } else {
            throw UsageError("bad --burn-in '" + value + "': expected code, timecode or text=LINE");
        }
    }
}

// --sync-channels "1,3": each track's channels (numbered from 1 in the
// clip's order) as indices in the module's order; empty: every channel.
std::vector<std::size_t> SyncChannels(const std::string& text, std::int32_t channels) {
    std::vector<std::size_t> indices;
    if (text.empty()) {
        return indices;
    }
    // The clip stores 5.1 as L, R, C, LFE, Ls, Rs; the module renders L, R, Ls, Rs, C, LFE.
    constexpr std::array<std::size_t, 6> kModuleIndexOf51 = {0, 1, 4, 5, 2, 3};
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        int number = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + comma, number);
        if (error != std::errc() || end != text.data() + comma || number < 1 || number > channels) {
            throw UsageError("bad --sync-channels '" + text + "': expected channel numbers 1 to " +
                             std::to_string(channels) + ", separated by commas");
        }
        indices.push_back(channels == 6 ? kModuleIndexOf51[std::size_t(number - 1)]
                                        : std::size_t(number - 1));
        at = comma + 1;
    }
    return indices;
}

// The slate's lines: title, date, video format, audio and level, each from
// --slate KEY=VALUE or from the clip.
std::vector<std::string> SlateLines(const std::vector<std::string>& given,
                                    const std::string& streams, const std::string& signal) {
    const std::size_t comma = streams.find(", ");
    std::map<std::string, std::string> fields{
        {"title", "Testora bars and tone"},
        {"date", ""},
        {"format", streams.substr(0, comma)},
        {"audio", comma == std::string::npos ? "none" : streams.substr(comma + 2)},
        {"level", signal},
    };
    {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
#if defined(_WIN32)
        gmtime_s(&utc, &now);
#else
        gmtime_r(&now, &utc);
#endif
        char date[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
        fields["date"] = date;
    }
    for (const std::string& field : given) {
        const std::size_t equals = field.find('=');
        const std::string key = field.substr(0, equals);
        if (equals == std::string::npos || !fields.count(key)) {
            throw UsageError("bad --slate '" + field +
                             "': expected title=, date=, format=, audio= or level= and its text");
        }
        fields[key] = field.substr(equals + 1);
    }
    return {fields["title"], "Date: " + fields["date"], "Video: " + fields["format"],
            "Audio: " + fields["audio"], "Level: " + fields["level"]};
}

// The marks asked for, and what they make of the clip's length and first
// timecode: with a leader, the length flags give the programme's length,
// and the clip starts at the leader's start.
struct ExportMarks {
    FrameMarksSetup setup;
    std::optional<marks::LeaderTimes> leaderTimes;
    std::string firstTimecode;  // the clip's, as given; empty: none
    std::int64_t frameCount = 0;
};

ExportMarks MarksFor(const ExportOptions& options, Ratio rate) {
    ExportMarks made;
    FrameMarksSetup& setup = made.setup;
    const marks::Rate markRate{rate.num, rate.den};
    ParseBurnIns(options.burnIn, setup);
    setup.sync = options.sync;
    setup.rate = markRate;
    if (!options.syncChannels.empty() && !options.sync) {
        throw UsageError("--sync-channels names the channels of --sync's bursts: give --sync too");
    }
    made.firstTimecode = options.timecode;
    ExportOptions programme = options;
    if (options.leader) {
        if (options.given("--timecode")) {
            throw UsageError("--leader starts the clip at --leader-start: leave --timecode out");
        }
        marks::LeaderTimes times = marks::DefaultLeaderTimes(markRate);
        if (!options.leaderStart.empty()) {
            times.start = ParseTimecode(options.leaderStart, rate.num, rate.den);
        }
        if (!options.programmeStart.empty()) {
            times.programme = ParseTimecode(options.programmeStart, rate.num, rate.den);
        }
        times.barsSeconds = options.leaderBars;
        times.slateSeconds = options.leaderSlate;
        // The programme's length counts from its own start (--until too).
        programme.timecode = times.programme.Text();
        made.firstTimecode = times.start.Text();
        // The leader's frames do not depend on the sample rate; its
        // samples are planned again at the module's (MarksWithAudio).
        setup.leader = marks::PlanLeader(times, markRate, 48000);
        made.leaderTimes = times;
    } else if (!options.slate.empty()) {
        throw UsageError("--slate sets the leader's slate: give --leader too");
    }
    setup.programmeFrames = FrameCount(programme, rate);
    made.frameCount = setup.ProgrammeFrame() + setup.programmeFrames;
    if (Seconds(made.frameCount, rate) > kMaxDurationSeconds) {
        throw UsageError("the leader and the programme are longer than " +
                         Number(kMaxDurationSeconds) + " seconds");
    }
    if (setup.timecode) {
        if (TimecodeFrames(rate.num, rate.den) == 0) {
            throw UsageError("--burn-in timecode: timecode cannot count frames at " + options.fps +
                             " fps");
        }
        if (made.firstTimecode.empty()) {
            setup.dropFrame = DropFrameRate(rate.num, rate.den);
        } else {
            const Timecode first = ParseTimecode(made.firstTimecode, rate.num, rate.den);
            setup.firstLabelFrame = FrameNumber(first, rate.num, rate.den);
            setup.dropFrame = first.dropFrame;
        }
    }
    return made;
}

// What the marks need of the clip once the module has answered: the
// leader's samples at the clip's rate, the slate's lines (the streams as
// the writer describes them, the first track's signal).
void MarksWithAudio(const ExportOptions& options, std::int32_t sampleRate,
                    const std::string& streams, const std::string& signal, ExportMarks& made) {
    if (made.leaderTimes) {
        made.setup.leader = marks::PlanLeader(*made.leaderTimes, made.setup.rate, sampleRate);
        made.setup.slate = SlateLines(options.slate, streams, signal);
    }
    if (made.setup.sync && sampleRate <= 2.0 * marks::kAccentBurstHz) {
        throw UsageError("--sync: the bursts at " + Number(marks::kAccentBurstHz) +
                         " Hz need a sample rate above " + Number(2.0 * marks::kAccentBurstHz) +
                         " Hz, not " + std::to_string(sampleRate));
    }
}

// Each audio track's tone flags and stored settings, and the files they
// read (which the clip must not replace).
struct ExportTracks {
    std::vector<ToneOptions> options;
    std::vector<std::optional<sdk::SettingsBytes>> storedSettings;
    std::vector<std::filesystem::path> inputs;
};

ExportTracks ReadTracks(const ExportOptions& options, const GlobalOptions& global) {
    ExportTracks tracks{TrackOptions(options), {}, {}};
    for (const ToneOptions& track : tracks.options) {
        tracks.storedSettings.push_back(StoredSettings(track));
        for (const auto& input : InputsOf(global, track.settingsFile)) {
            tracks.inputs.push_back(input);
        }
    }
    return tracks;
}

// The clip's output, opened before any work. The clip is written beside
// its final name and moved there only when complete; anything that stops
// the export first removes it. A FIFO is refused before it is opened, which
// would wait for its reader.
std::unique_ptr<OutputFile> OpenClipFile(const ExportOptions& options, ClipContainer container,
                                         const std::vector<std::filesystem::path>& inputs) {
    const auto refusePipe = [container](const std::string& name) {
        if (!ContainerStreams(container)) {
            throw UsageError("cannot write a clip into " + name +
                             ": it is a pipe, and a clip's index is written last; write a file, "
                             "or NUT (.nut or -) or Matroska (--container mkv), which stream");
        }
    };
    if (NamesAPipe(options.out)) {
        refusePipe(cli::Quoted(options.out));
    }
    auto out = std::make_unique<OutputFile>(options.out, options.output.overwrite, inputs);
    if (!out->IsSeekable()) {
        refusePipe(out->DisplayName());
    }
    out->CloseStream();
    return out;
}

// Each track's channel count, rate and audio duration: the module's answers
// for its own settings. The tracks share one sample rate.
struct DescribedTracks {
    std::vector<std::unique_ptr<DescribedClip>> clips;
    std::vector<std::int32_t> channelCounts;  // as the container stores them
    std::vector<std::string> signals;
    std::int32_t sampleRate = 0;
};

DescribedTracks DescribeTracks(const ModuleSession& session, const ExportTracks& tracks) {
    DescribedTracks described;
    for (std::size_t t = 0; t < tracks.options.size(); ++t) {
        described.clips.push_back(std::make_unique<DescribedClip>(
            session, HostSampleRate(tracks.options[t]), tracks.storedSettings[t]));
        described.channelCounts.push_back(
            ContainerChannelCount(described.clips.back()->Info().channelCount));
        described.signals.push_back(SignalName(tracks.storedSettings[t]));
    }
    described.sampleRate = ContainerSampleRate(described.clips.front()->Info().sampleRate);
    for (const auto& clip : described.clips) {
        if (ContainerSampleRate(clip->Info().sampleRate) != described.sampleRate) {
            throw UsageError(
                "the audio tracks' settings give different sample rates; a clip's "
                "tracks share one (--rate)");
        }
    }
    return described;
}

// What was made, for verify to check the clip against: the audio's channels
// and signal where there is one track.
ClipRecord RecordOf(const FrameSize& size, Ratio rate, ScanType scan, std::int64_t frameCount,
                    const FrameMarksSetup& marks, const std::string& timecode,
                    const DescribedTracks& described) {
    ClipRecord record{.width = size.width,
                      .height = size.height,
                      .frameRate = std::to_string(rate.num) + "/" + std::to_string(rate.den),
                      .frames = frameCount,
                      .seconds = Seconds(frameCount, rate),
                      .timecode = timecode,
                      .channels = 0,
                      .sampleRate = described.sampleRate,
                      .programmeFrame = marks.ProgrammeFrame(),
                      .slateFrame = std::nullopt,
                      .blackFrame = std::nullopt,
                      .scan = scan == ScanType::kTopFieldFirst      ? "tff"
                              : scan == ScanType::kBottomFieldFirst ? "bff"
                                                                    : "progressive"};
    if (marks.leader) {
        record.slateFrame = marks.leader->slateFrame;
        record.blackFrame = marks.leader->blackFrame;
    }
    if (described.clips.size() == 1) {
        const DescribedClip& clip = *described.clips.front();
        record.channels = int(clip.Info().channelCount);
        std::memcpy(record.settings.data(), clip.Settings(), record.settings.size());
    }
    return record;
}

// The frames and the audio handed to the writer, in step, with the
// progress bar, and the clip finished. A failure says how far it came when
// the clip's reader went away.
void WriteClip(FramePipeline& frames, std::vector<AudioFeed>& feeds, ClipWriter& writer,
               const OutputFile& out, std::int64_t frameCount, Ratio rate, bool quiet) {
    std::int64_t i = 0;  // frames handed to the writer
    try {
        Progress progress(stderr, frameCount, double(rate.num) / rate.den, ProgressWanted(quiet));
        for (; i < frameCount; ++i) {
            FramePipeline::Frame frame = frames.Next();
            if (frame.repeat) {
                writer.RepeatFrame();
            } else {
                writer.WriteFrame(std::move(frame.picture));
            }
            for (AudioFeed& feed : feeds) {
                feed.FeedThrough(i, writer);
            }
            progress.Update(i + 1);
        }
        writer.Finish();
    } catch (const HostError&) {
        out.ThrowIfReaderHasGone(std::to_string(i) + " of " + std::to_string(frameCount) +
                                 " frames were sent");
        throw;
    }
}

// Each track's audio feed, with the marks mixed into it (the sync bursts,
// the leader's tone and pips), which the feeds point to.
struct AudioFeeds {
    std::vector<std::unique_ptr<AudioMarks>> marks;
    std::vector<AudioFeed> feeds;
};

AudioFeeds FeedsFor(const ModuleSession& session, const DescribedTracks& described,
                    const ExportOptions& options, const FrameMarksSetup& marksSetup, Ratio rate,
                    std::int64_t frameCount) {
    AudioFeeds audio;
    for (std::size_t t = 0; t < described.clips.size(); ++t) {
        if (marksSetup.sync || marksSetup.leader) {
            audio.marks.push_back(std::make_unique<AudioMarks>(
                marksSetup.leader, marksSetup.sync,
                SyncChannels(options.syncChannels, described.channelCounts[t]), marksSetup.rate,
                described.sampleRate, marksSetup.programmeFrames));
        }
        audio.feeds.emplace_back(session, *described.clips[t], t, described.sampleRate, rate,
                                 frameCount, options.chunk, options.audioLength == "video",
                                 audio.marks.empty() ? nullptr : audio.marks.back().get());
    }
    return audio;
}

// The memory one frame takes on its way through the pipeline: the module's
// frame and its 10-bit planes.
std::size_t BytesPerFrame(const FrameSize& size, std::uint32_t pixelFormat) {
    const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
    const std::size_t frameBytes =
        pixels * (pixelFormat == sdk::kPixelFormatVuyaFloat ? sdk::kBytesPerPixelVuyaFloat
                                                            : sdk::kBytesPerPixelVuya8);
    return frameBytes + pixels * 3 * sizeof(std::uint16_t);
}

int RunExport(const ExportOptions& given, const GlobalOptions& global) {
    if (given.listPresets) {
        return ListPresets();
    }
    const ExportOptions options = WithPreset(given);
    const ClipContainer container = ChooseContainer(options);
    const VideoCodec codec = CodecForContainer(container, options.codec);
    const FrameSize size = ParseFrameSize(options.size);
    const std::uint32_t pixelFormat = ParseFrameFormat(options.format);
    CheckFrameBytes(size, pixelFormat, 0);
    const Ratio rate = ParseFrameRate(options.fps);
    ExportMarks exportMarks = MarksFor(options, rate);
    const std::int64_t frameCount = exportMarks.frameCount;
    const ColourMatrix matrix = MatrixFor(options.matrix, size);
    const Ratio pixelAspect = PixelAspect(options.sar, size);
    const std::string timecode =
        exportMarks.firstTimecode.empty()
            ? ""
            : ParseTimecode(exportMarks.firstTimecode, rate.num, rate.den).Text();
    const ScanType scan = ParseScan(options.scan, size);
    CheckScanCarried(container, codec, scan);
    const ExportTracks tracks = ReadTracks(options, global);
    const std::unique_ptr<OutputFile> clipFile = OpenClipFile(options, container, tracks.inputs);
    OutputFile& out = *clipFile;

    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedTracks described = DescribeTracks(session, tracks);
    const auto& signals = described.signals;
    const std::int32_t sampleRate = described.sampleRate;
    ClipFormat format{container,   codec,    size.width,
                      size.height, rate,     pixelAspect,
                      matrix,      timecode, described.channelCounts,
                      sampleRate,  scan};
    format.tags[kClipRecordTag] = ClipRecordText(
        RecordOf(size, rate, scan, frameCount, exportMarks.setup, timecode, described));
    ClipWriter writer(out.NameForLibraries(), format, out.DisplayName());
    MarksWithAudio(options, sampleRate, writer.Describe(), signals.front(), exportMarks);
    const FrameMarksSetup& marksSetup = exportMarks.setup;
    std::optional<FrameMarks> frameMarks;
    if (marksSetup.Any()) {
        frameMarks.emplace(marksSetup, size.width, size.height);
    }
    AudioFeeds audio = FeedsFor(session, described, options, marksSetup, rate, frameCount);
    std::vector<AudioFeed>& feeds = audio.feeds;
    // The module's frames are drawn and converted ahead on worker threads,
    // each compared with the one before: the same pixels are the same
    // packet again, for codecs whose packets stand alone.
    const bool reuse = !options.noReuse && IsIntraOnly(codec);
    FramePipeline frames(
        {size.width, size.height, pixelFormat}, frameCount, reuse,
        PipelineSizeFor(BytesPerFrame(size, pixelFormat), reuse),
        [&session, &frameMarks](const FrameBuffer& frame, std::int64_t index) {
            if (!frameMarks || frameMarks->ShowsCard(index)) {
                session.RequestFrame(frame);
            }
            if (frameMarks) {
                frameMarks->Draw(frame, index);
            }
        },
        [&writer, matrix](const FrameBuffer& frame) {
            VideoPicture picture = writer.NewPicture();
            ConvertToPlanes(frame, picture.Planes(), matrix);
            writer.ToEncoderFormat(picture);
            return picture;
        });
    WriteClip(frames, feeds, writer, out, frameCount, rate, options.output.quiet);
    out.Commit();
    if (!options.output.quiet) {
        ReportStream() << Summary(out, frameCount, rate, writer.Describe(), feeds.front(),
                                  sampleRate, matrix, timecode, signals)
                       << '\n';
    }
    return 0;
}

// --duration, --frames, --until: the clip's length, one way at a time.
void AddLengthOptions(CLI::App& app, ExportOptions& options) {
    auto* duration =
        app.add_option("--duration", options.duration,
                       "Length: seconds (30, 2.5), HH:MM:SS[.frac], or HH:MM:SS:FF (;FF) counted "
                       "in frames (default 5)")
            ->option_text("TIME")
            ->check(cli::TimeCheck("a duration", true));
    auto* frames = app.add_option("--frames", options.frames, "Length in frames")
                       ->option_text("N")
                       ->check(cli::WholeNumber("a frame count", 1, kMaxFrames))
                       ->excludes(duration);
    app.add_option("--until", options.until,
                   "The timecode after the last frame: the clip runs from --timecode "
                   "(default 00:00:00:00) up to it")
        ->option_text("TIMECODE")
        ->excludes(duration)
        ->excludes(frames);
}

// The pictures' raster, rate, format, codec, colour, timecode, scan and
// container.
void AddPictureOptions(CLI::App& app, ExportOptions& options) {
    app.add_option("--size", options.size, "Frame size (default 1920x1080)")
        ->option_text("WIDTHxHEIGHT");
    app.add_option("--fps", options.fps,
                   "Frame rate: 25, 30000/1001, ...; 29.97, 59.94, 23.98 are the 1001 rates "
                   "(default 25)")
        ->option_text("RATE");
    app.add_option("--format", options.format,
                   "The module's pixel format to draw in: 8bit (default) or float")
        ->option_text("8bit|float")
        ->check(cli::OneOf({"8bit", "float"}));
    app.add_option("--codec", options.codec,
                   "Video codec: .mov prores-hq (default), prores-422, prores-lt, prores-proxy, "
                   "prores-4444, v210, dnxhd-120|145|185|185x|220|220x; .mxf dnxhr-hqx "
                   "(default), dnxhd-*, xdcam-hd422, avc-intra-100; .mkv ffv1; .mp4 h264; .nut "
                   "and - rawvideo (default), ffv1")
        ->option_text("CODEC");
    app.add_option("--matrix", options.matrix,
                   "Y'CbCr matrix of the clip: bt601 (the module's codes), bt709 (converted), "
                   "or auto (default): bt709 from 1280 wide or 720 high")
        ->option_text("auto|bt601|bt709")
        ->check(cli::OneOf({"auto", "bt601", "bt709"}));
    app.add_option("--sar", options.sar,
                   "Pixel aspect ratio (default: 10:11 for 720x486 and 720x480, 12:11 for "
                   "720x576, else 1:1)")
        ->option_text("N:M");
    app.add_option("--timecode", options.timecode,
                   "Timecode of the first frame, HH:MM:SS:FF (HH:MM:SS;FF drop-frame, at "
                   "30000/1001 and 60000/1001)")
        ->option_text("TIMECODE");
    app.add_option("--scan", options.scan,
                   "progressive (default), tff or bff (interlaced, top or bottom field first), "
                   "or interlaced: bff at 720x486 and 720x480, tff at other sizes")
        ->option_text("progressive|tff|bff|interlaced")
        ->check(cli::OneOf({"progressive", "tff", "bff", "interlaced"}));
    app.add_option("--container", options.container,
                   "mov, mxf, mkv, mp4 or nut (default: by OUT's extension; - is NUT, or "
                   "Matroska with --container mkv)")
        ->option_text("CONTAINER");
}

// The audio: the tone flags or --audio tracks, and how it is requested.
void AddAudioOptions(CLI::App& app, ExportOptions& options) {
    AddToneOptions(app, options.tone);
    app.add_option("--audio", options.audio,
                   "An audio track of its own, repeated for each: its tone flags as "
                   "KEY=VALUE,... (ident=blits; frequency=400,level=ebu; settings=FILE), "
                   "in place of the tone flags")
        ->option_text("KEY=VALUE,...")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--chunk", options.chunk,
                   "Samples per audio request (default: a frame's worth each frame)")
        ->option_text("N")
        ->check(cli::WholeNumber("a sample count", 1, kMaxAudioChunk));
    app.add_option("--audio-length", options.audioLength,
                   "video (default): audio as long as the frames; clip: as long as the clip "
                   "describes it (5 s), cut at the last frame")
        ->option_text("video|clip")
        ->check(cli::OneOf({"video", "clip"}));
}

// The marks: burnt in, sync, the leader and its slate.
void AddMarksOptions(CLI::App& app, ExportOptions& options) {
    app.add_option("--burn-in", options.burnIn,
                   "Marks burnt into every frame, repeated for each: code (the frame number as "
                   "blocks near the top), timecode, text=LINE (an ident line at the bottom)")
        ->option_text("WHAT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--sync", options.sync,
                 "Once a second a one-frame white flash and a one-frame tone burst (3 kHz, "
                 "every fifth 4.5 kHz) in place of the signal");
    app.add_option("--sync-channels", options.syncChannels,
                   "The channels of each track that carry --sync's bursts, numbered from 1 in "
                   "the clip's order (default: all)")
        ->option_text("N,...");
    app.add_flag("--leader", options.leader,
                 "A head leader before the programme: bars and tone, slate, black, a countdown "
                 "from 8 with a flash and a 1 kHz pip each second, the last the 2-pop");
    app.add_option("--leader-start", options.leaderStart,
                   "The leader's first timecode (default 00:58:00:00; 00:58:00;02 drop-frame)")
        ->option_text("TIMECODE");
    app.add_option("--programme-start", options.programmeStart,
                   "The programme's first timecode after the leader (default 01:00:00:00); the "
                   "2-pop is 2 s before it")
        ->option_text("TIMECODE");
    app.add_option("--leader-bars", options.leaderBars,
                   "Seconds of bars and tone at the leader's start (default 60)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, kMaxDurationSeconds));
    app.add_option("--leader-slate", options.leaderSlate,
                   "Seconds of slate after the bars (default 10)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, kMaxDurationSeconds));
    app.add_option("--slate", options.slate,
                   "A slate field, repeated for each: title=, date=, format=, audio=, level= "
                   "(default: the clip's own, today's date)")
        ->option_text("KEY=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

Command AddExportCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* app = parent.add_subcommand(
        "export",
        "Write a bars-and-tone clip: .mov (ProRes, v210, DNxHD), .mxf (DNxHR, DNxHD, XDCAM HD422, "
        "AVC-Intra), .mkv (FFV1), .mp4 (H.264), .nut or - (raw video, FFV1)");
    auto* positional =
        app->add_option("OUT", options->out,
                        "The clip to write: .mov, .mxf, .mkv, .mp4, .nut, or - for standard "
                        "output (NUT, or Matroska with --container mkv; default testora.mov)");
    cli::AddOutOption(*app, options->out, "The clip to write, as OUT")->excludes(positional);
    AddLengthOptions(*app, *options);
    AddPictureOptions(*app, *options);
    AddAudioOptions(*app, *options);
    app->add_flag("--no-reuse", options->noReuse,
                  "Encode every frame, even one that repeats the last (for checking)");
    AddMarksOptions(*app, *options);
    AddOutputFlags(*app, options->output);
    app->add_option("--preset", options->preset,
                    "A delivery's settings in one: raster, rate, scan, codec, container, audio "
                    "tracks, timecode and length (--list-presets); flags given override them")
        ->option_text("NAME");
    app->add_option("--preset-file", options->presetFile,
                    "A preset of your own: a JSON file as the built-in ones")
        ->option_text("FILE")
        ->check(cli::ExistingInput());
    app->add_flag("--list-presets", options->listPresets,
                  "List the presets and what each sets, and write nothing");
    options->given = [app](const std::string& flag) { return app->count(flag) > 0; };
    return Command{app, [options, &global] { return RunExport(*options, global); }};
}

}  // namespace host
