/*
 * Turns a file's burnt-in marks and tone bursts into its sync, its frame continuity and the place
 * of a leader's countdown. Samples are held until Decide settles what is looked for; it then sets
 * up the burst finders, plays the held samples into them, and later samples go straight there.
 * AddPicture and AddLeaderWhite gather the pictures' side: codes, flashes and white pictures.
 * Finish and CountdownProgramme join both sides in container time, adding the stream's own start
 * to positions counted from its beginning. The first full reading of a stream's bursts is kept for
 * good, so its samples must all be in by then.
 */
#include "verify/mark_analysis.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>

#include "marks/frame_code.h"
#include "marks/leader.h"
#include "marks/sync_marks.h"
#include "marks/timecode_count.h"
#include "verify/expectations.h"
#include "verify/timecode_runs.h"
#include "verify/tone_bursts.h"
#include "verify/verify_report.h"

namespace host::verify {

// A view into the frame's own first plane, not a copy: it is good only while the frame's buffer
// lives. The formats let through are those whose luma can be read as plain bytes or little-endian
// words.
std::optional<marks::LumaView> LumaOf(const AVFrame& frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (desc == nullptr || frame.data[0] == nullptr || frame.width <= 0 || frame.height <= 0 ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                        AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE)) !=
            0) {
        return std::nullopt;
    }
    const AVComponentDescriptor& y = desc->comp[0];
    const int bits = y.depth;
    const int bytes = bits > 8 ? 2 : 1;
    // Step and shift rule out layouts the view cannot describe: packed YUYV has 8-bit luma but a
    // step of 2, and P010 keeps its 10 bits in the high end of the word, a shift of 6. The stride
    // must be positive and a whole number of samples, as the view counts it in samples and not
    // bytes.
    if (bits < 8 || bits > 16 || y.plane != 0 || y.step != bytes || y.shift != 0 || y.offset != 0 ||
        frame.linesize[0] <= 0 || frame.linesize[0] % bytes != 0) {
        return std::nullopt;
    }
    const bool full = frame.color_range == AVCOL_RANGE_JPEG;
    // Limited range runs from 16 to 235 at 8 bits and doubles with each further bit: at 10 bits
    // the scale is 4, so black is 64 and white 940. Full range at 10 bits is 0 to 1023.
    const double scale = double(1 << (bits - 8));
    return marks::LumaView{
        frame.data[0],
        bytes == 1 ? marks::LumaView::Samples::kByte : marks::LumaView::Samples::kWord,
        frame.width,
        frame.height,
        frame.linesize[0] / bytes,
        full ? 0.0 : 16.0 * scale,
        full ? double((1 << bits) - 1) : 235.0 * scale};
}

namespace {

// A num of 0 stands for no usable rate, which is what Labeller tests for.
struct Rational {
    std::int32_t num = 0;
    std::int32_t den = 1;
};

Rational ParseRate(const std::string& text) {
    Rational rate;
    // A failed scan may already have filled num, so a fresh value is returned instead of rate,
    // whose num could pass for a valid one.
    if (std::sscanf(text.c_str(), "%d/%d", &rate.num, &rate.den) != 2 || rate.num <= 0 ||
        rate.den <= 0) {
        return {};
    }
    return rate;
}

// The file's timecode labels: its first frame's label counted on at its
// rate; whole seconds when timecode cannot count the rate.
class Labeller {
  public:
    // Leaves mRate at 0 where there is no video or timecode cannot count the rate; mFps is still
    // set in the second case, for counting by seconds. A missing or unreadable start timecode
    // leaves the count at 0, without drop-frame.
    Labeller(const std::optional<VideoStreamInfo>& video) {
        if (!video) {
            return;
        }
        mFps = video->framesPerSecond;
        mRate = ParseRate(video->frameRate);
        if (TimecodeFrames(mRate.num, mRate.den) == 0) {
            mRate = {};
            return;
        }
        if (const std::optional<Timecode> start =
                ParseTimecode(video->timecode, mRate.num, mRate.den)) {
            mDrop = start->dropFrame;
            mStart = FrameNumber(*start, mRate.num, mRate.den);
        }
    }

    std::string operator()(double seconds) const {
        if (mRate.num == 0 || !(mFps > 0.0)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f s", seconds);
            return text;
        }
        // Rounds to the nearest picture, so a time a little under its picture's start still gets
        // that picture's label: 1.999 s at 25 fps is 49.975 and counts as 50. A time before the
        // first picture gets the first label.
        const std::int64_t frame = mStart + std::max<std::int64_t>(0, std::llround(seconds * mFps));
        return TimecodeOfFrame(frame, mRate.num, mRate.den, mDrop).Text();
    }

    // The pictures from picture (counted from the first, 0 or more) to the
    // one labelled seconds later: drop-frame's skipped labels are not
    // counted; seconds at the rate where timecode cannot count it.
    std::int64_t PicturesToLabelLater(std::int64_t picture, int seconds) const {
        const std::int64_t byRate = std::llround(seconds * mFps);
        if (mRate.num == 0) {
            return byRate;
        }
        // Works on the label, then turns it back into a frame count. In 29.97 drop-frame,
        // 00:00:59;00 plus 2 s is 00:01:01;00, which is 58 pictures on and not 60, as two labels
        // are skipped at the minute.
        const std::int64_t frame = mStart + picture;
        Timecode label = TimecodeOfFrame(frame, mRate.num, mRate.den, mDrop);
        const std::int64_t total =
            (std::int64_t(label.hours) * 60 + label.minutes) * 60 + label.seconds + seconds;
        label.hours = int(total / 3600);
        label.minutes = int(total / 60 % 60);
        label.seconds = int(total % 60);
        // The label reached may be one that drop-frame leaves out: 00:00:58;00 plus 2 s would be
        // 00:01:00;00, which no picture carries. The plain count by rate is used then, 60
        // pictures.
        if (SkippedLabel(label, mRate.num, mRate.den)) {
            return byRate;
        }
        return FrameNumber(label, mRate.num, mRate.den) - frame;
    }

  private:
    double mFps = 0.0;
    Rational mRate;
    bool mDrop = false;
    std::int64_t mStart = 0;
};

}  // namespace

// A damaged code counts as a mark too, since only a picture with no trace of one reads as absent.
// A picture whose luma cannot be read carries none.
bool CarriesMarks(const AVFrame& picture) {
    const auto view = LumaOf(picture);
    return view && (marks::ReadFrameCode(*view).status != marks::FrameCodeRead::Status::kAbsent ||
                    marks::ReadFlash(*view) != marks::FlashRead::kNone);
}

// What the pictures and samples have given so far. The finders and bursts stay empty until Decide,
// and after it too where no tone is listened for; otherwise they have one entry for each audio
// stream, at the same index as in audio.
struct MarkAnalysis::State {
    std::optional<VideoStreamInfo> video;
    std::vector<AudioStreamInfo> audio;
    CountdownSearch search = CountdownSearch::kNone;
    // Every picture read for marks (those it shows, or a leader's
    // flashes); none: not decided yet.
    std::optional<bool> marked;
    // Filled only while marked is undecided; Decide empties it, so it must not be indexed
    // afterwards.
    std::vector<std::vector<std::vector<float>>> held;  // [stream][channel] samples
    std::vector<std::unique_ptr<ToneBurstFinder>> finders;
    // One entry for each picture given to AddPicture, read or not, so that an index here is the
    // picture's place in the stream.
    std::vector<CodedPicture> pictures;
    std::int64_t damaged = 0;
    std::vector<FoundMark> flashes;  // container time
    // Pictures white all over (a leader's countdown flashes): their
    // place among the pictures, and their frame number when read.
    struct White {
        std::int64_t picture;
        std::optional<std::int64_t> frame;
        double seconds;
    };
    std::vector<White> whites;

    std::vector<std::optional<std::vector<ToneBurst>>> bursts;  // per stream, once read

    void Feed(std::size_t stream, const float* const* channels, std::int64_t count) {
        finders[stream]->Add(channels, count);
    }

    // Finishes the stream's finder at the first call and answers later ones from the stored
    // result. The reference stays good, as bursts is sized once, in Decide.
    const std::vector<ToneBurst>& Bursts(std::size_t stream) {
        if (!bursts[stream]) {
            bursts[stream] = finders[stream]->Finish();
        }
        return *bursts[stream];
    }

    // The 2-pop among the white pictures: the last a second after the one
    // before it.
    std::optional<std::size_t> PopWhite() const {
        std::optional<std::size_t> pop;
        for (std::size_t i = 1; i < whites.size(); ++i) {
            const double apart = whites[i].seconds - whites[i - 1].seconds;
            if (std::abs(apart - 1.0) <= kCountdownSlackSeconds) {
                pop = i;
            }
        }
        return pop;
    }

    // The 2-pop's flash: the last of a whole countdown's white pictures a
    // second apart.
    std::optional<std::size_t> CountdownWhite() const {
        // Both ends count: from 8 down to 2 makes 7 flashes.
        constexpr int kFlashes = marks::kCountdownFrom - marks::kCountdownLast + 1;
        std::optional<std::size_t> last;
        int run = 1;
        for (std::size_t i = 1; i < whites.size(); ++i) {
            const double apart = whites[i].seconds - whites[i - 1].seconds;
            // A gap that is not a second starts the run again at 1, the present white being its
            // first. Once a run is long enough, each further white that keeps the beat moves the
            // result on.
            run = std::abs(apart - 1.0) <= kCountdownSlackSeconds ? run + 1 : 1;
            if (run >= kFlashes) {
                last = i;
            }
        }
        return last;
    }

    // The 2-pop's pip, in container time: the last of a whole countdown's
    // pips a second apart, in the first stream that has them.
    std::optional<double> CountdownPip() {
        for (std::size_t a = 0; a < finders.size(); ++a) {
            if (const std::optional<double> pip = LastCountdownPip(Bursts(a), audio[a])) {
                return pip;
            }
        }
        return std::nullopt;
    }

    // While the file is read, of the bursts found so far.
    bool CountdownHeard() {
        runsSeen.resize(finders.size());
        for (std::size_t a = 0; a < finders.size() && !countdownHeard; ++a) {
            const std::size_t runs = finders[a]->RunsFound();
            if (runs != runsSeen[a]) {
                runsSeen[a] = runs;
                countdownHeard = LastCountdownPip(finders[a]->FoundSoFar(), audio[a]).has_value();
            }
        }
        return countdownHeard;
    }
    std::vector<std::size_t> runsSeen;  // per stream, when the bursts were last looked at
    bool countdownHeard = false;

    // Static and given its bursts, so that it serves both the finished list and the part found so
    // far.
    static std::optional<double> LastCountdownPip(const std::vector<ToneBurst>& bursts,
                                                  const AudioStreamInfo& info) {
        constexpr int kPips = marks::kCountdownFrom - marks::kCountdownLast + 1;
        std::optional<double> last;
        std::optional<double> before;
        int run = 0;
        for (const ToneBurst& burst : bursts) {
            // Bursts of other frequencies are passed over without ending the run, so sync bursts
            // between two pips do no harm.
            if (burst.frequency != marks::kPipHz) {
                continue;
            }
            // From samples to container time: sample 96000 at 48 kHz in a stream starting at 0.5 s
            // is heard at 2.5 s.
            const double heard = info.startSeconds + burst.sample / info.sampleRate;
            run = before && std::abs(heard - *before - 1.0) <= kCountdownSlackSeconds ? run + 1 : 1;
            before = heard;
            if (run >= kPips) {
                last = heard;
            }
        }
        return last;
    }
};

MarkAnalysis::MarkAnalysis(const std::optional<VideoStreamInfo>& video,
                           const std::vector<AudioStreamInfo>& audio, CountdownSearch search)
    : mState(std::make_unique<State>()) {
    State& s = *mState;
    s.video = video;
    s.audio = audio;
    s.search = search;
    s.held.resize(audio.size());
    for (std::size_t a = 0; a < audio.size(); ++a) {
        // A negative channel count would turn into a huge size in the conversion, hence the floor
        // of 0.
        s.held[a].resize(std::size_t(std::max(0, audio[a].channelCount)));
    }
    if (!video) {
        // With no pictures to wait for, the question is settled at once: no finder is made and
        // later samples are dropped instead of held.
        Decide(false);
    }
}

MarkAnalysis::~MarkAnalysis() = default;

// The first call decides and later ones only return its answer. That answer can be true although
// marked is false, as a search for the leader's flashes needs every picture read; callers must go
// by the result.
bool MarkAnalysis::Decide(bool marked) {
    State& s = *mState;
    if (s.marked) {
        return *s.marked;
    }
    // A clip without a video stream has no leader.
    s.marked = marked || (s.video && (s.search == CountdownSearch::kLeader ||
                                      s.search == CountdownSearch::kFlashes));
    std::vector<double> heard;
    if (*s.marked) {
        heard = {marks::kBurstHz, marks::kAccentBurstHz, marks::kPipHz};
    } else if (s.video &&
               (s.search == CountdownSearch::kPips || s.search == CountdownSearch::kRecord)) {
        // Unmarked pictures, but a countdown may still be heard: the pips alone are listened for.
        heard = {marks::kPipHz};
    }
    if (!heard.empty()) {
        for (const AudioStreamInfo& info : s.audio) {
            s.finders.push_back(
                std::make_unique<ToneBurstFinder>(info.sampleRate, info.channelCount, heard));
        }
        s.bursts.resize(s.finders.size());
        // The held samples go in before new ones can arrive, which keeps the finders' sample
        // positions counted from the stream's start. The first channel's length stands for all, as
        // AddSamples grows them together.
        for (std::size_t a = 0; a < s.held.size(); ++a) {
            std::vector<const float*> pointers;
            for (const auto& channel : s.held[a]) {
                pointers.push_back(channel.data());
            }
            if (!pointers.empty() && !s.held[a][0].empty()) {
                s.Feed(a, pointers.data(), std::int64_t(s.held[a][0].size()));
            }
        }
    }
    s.held.clear();
    return *s.marked;
}

// For pictures that do not go through AddPicture. Once marks are read, AddPicture lists the whites
// itself, and a second entry 0 s after the first would break the countdown's run of seconds.
void MarkAnalysis::AddLeaderWhite(double seconds) {
    State& s = *mState;
    if ((s.marked && *s.marked) || !s.video || !(s.video->framesPerSecond > 0.0)) {
        return;
    }
    s.whites.push_back({std::llround(seconds * s.video->framesPerSecond), std::nullopt, seconds});
}

// Burst positions are turned into container time only when they are looked at, so a start set here
// also holds for samples already added.
void MarkAnalysis::StartsAt(std::size_t stream, double seconds) {
    if (stream < mState->audio.size()) {
        mState->audio[stream].startSeconds = seconds;
    }
}

// Times are counted from the stream's first picture. The file must have a video stream, as a flash
// is placed by that stream's start.
void MarkAnalysis::AddPicture(const AVFrame& picture, double seconds) {
    State& s = *mState;
    const auto view = LumaOf(picture);
    CodedPicture coded{seconds, std::nullopt};
    if (view) {
        const marks::FrameCodeRead code = marks::ReadFrameCode(*view);
        if (code.status == marks::FrameCodeRead::Status::kRead) {
            coded.frame = code.frame;
        } else if (code.status == marks::FrameCodeRead::Status::kDamaged) {
            ++s.damaged;
        }
        // The middle of the picture, clear of the code's band and the flash's area.
        const marks::MarkRect middle{view->width / 4, view->height / 4, view->width * 3 / 4,
                                     view->height * 3 / 4};
        if (marks::MeanLuma(*view, middle) - view->black >
            kWhitePicture * (view->white - view->black)) {
            // The picture itself is appended only at the end, so the list's size is now this
            // picture's index.
            s.whites.push_back({std::int64_t(s.pictures.size()), coded.frame, seconds});
        }
        const marks::FlashRead flash = marks::ReadFlash(*view);
        if (flash != marks::FlashRead::kNone) {
            s.flashes.push_back(
                {s.video->startSeconds + seconds, flash == marks::FlashRead::kAccent});
        }
    }
    // Added even when its luma or code could not be read: leaving it out would shift the index of
    // those after it.
    s.pictures.push_back(coded);
}

void MarkAnalysis::AddSamples(std::size_t stream, const float* const* channels,
                              std::int64_t count) {
    State& s = *mState;
    if (stream >= s.audio.size() || count <= 0) {
        return;
    }
    if (!s.marked) {
        auto& held = s.held[stream];
        // Two limits, the smaller wins: a length in time, and a total number of samples shared
        // among the channels, so many channels are held for a shorter time.
        const double most =
            std::min(kHeldSeconds * s.audio[stream].sampleRate,
                     kMostHeldSamples / double(std::max<std::size_t>(1, held.size())));
        for (std::size_t c = 0; c < held.size(); ++c) {
            // Tested before a block goes in, so a block is kept whole or not at all. The channels
            // thus stay equally long, and the last block may run past the limit.
            if (double(held[c].size()) < most) {
                held[c].insert(held[c].end(), channels[c], channels[c] + count);
            }
        }
        return;
    }
    if (!s.finders.empty()) {
        s.Feed(stream, channels, count);
    }
}

std::vector<std::pair<std::int64_t, std::int64_t>> MarkAnalysis::BurstSamples(std::size_t stream) {
    State& s = *mState;
    std::vector<std::pair<std::int64_t, std::int64_t>> samples;
    if (!s.marked || !*s.marked || stream >= s.finders.size() || !s.video ||
        !(s.video->framesPerSecond > 0.0)) {
        return samples;
    }
    // One picture's worth of samples for each burst, as start and length. The extra sample covers
    // a start between two samples: at 48 kHz and 25 fps, a burst at 100.6 ends at 2020.6, and 100
    // plus 1921 reaches 2021.
    const double length = s.audio[stream].sampleRate / s.video->framesPerSecond;
    for (const ToneBurst& burst : s.Bursts(stream)) {
        samples.emplace_back(std::int64_t(std::floor(burst.sample)),
                             std::int64_t(std::ceil(length)) + 1);
    }
    return samples;
}

// The leader's countdown: white pictures a second apart. Its 2-pop is the
// last of them, and its pip the 1 kHz burst of a stream nearest it (within
// half a second).
std::optional<LeaderReport> MarkAnalysis::FindLeader(State& s, const TimecodeLabel& label) {
    const std::optional<std::size_t> pop = s.PopWhite();
    if (!pop) {
        return std::nullopt;
    }
    const State::White& white = s.whites[*pop];
    LeaderReport leader;
    TwoPopReport two;
    // The number read from the picture's code is preferred; the place among the pictures stands in
    // where none was read.
    two.frame = white.frame.value_or(white.picture);
    two.timecode = label(white.seconds);
    const double at = s.video->startSeconds + white.seconds;
    // Stops at the first stream with a pip near the flash; within it the nearest pip wins. A pip
    // at 8.012 s for a flash at 8.000 s gives +12 ms, so positive means late sound. Without a pip
    // the leader is still reported, with no offset.
    for (std::size_t a = 0; a < s.finders.size() && !two.audioOffsetMs; ++a) {
        const AudioStreamInfo& info = s.audio[a];
        for (const ToneBurst& burst : s.Bursts(a)) {
            const double heard = info.startSeconds + burst.sample / info.sampleRate;
            if (burst.frequency == marks::kPipHz && std::abs(heard - at) < kPipNearSeconds &&
                (!two.audioOffsetMs ||
                 std::abs(heard - at) * 1000.0 < std::abs(*two.audioOffsetMs))) {
                two.audioOffsetMs = (heard - at) * 1000.0;
            }
        }
    }
    leader.twoPop = two;
    return leader;
}

// Starts from the sync the container states and replaces it with a better founded one: first by
// flashes paired with bursts, else by the audio's signal against the coded pictures.
ClipTiming MarkAnalysis::Finish(const VerifyReport& report) {
    State& s = *mState;
    ClipTiming timing;
    timing.sync = ContainerSync(report.audio);
    if (!s.video) {
        return timing;
    }
    const Labeller labeller(s.video);
    // Refers to labeller without copying it, so label may be used only while labeller lives, here
    // to the end of the method.
    const TimecodeLabel label = std::cref(labeller);
    if (!s.marked || !*s.marked) {
        // The leader's flashes, where the pictures read for it show them.
        if (!s.whites.empty()) {
            timing.leader = FindLeader(s, label);
        }
        return timing;
    }
    std::optional<double> stated;
    if (report.expected.frameRate) {
        stated = FramesPerSecond(*report.expected.frameRate);
    }
    const bool coded = std::any_of(s.pictures.begin(), s.pictures.end(),
                                   [](const CodedPicture& p) { return p.frame.has_value(); });
    // Damaged codes alone are enough for a continuity report, as they show that the pictures were
    // coded.
    if (coded || s.damaged > 0) {
        timing.continuity = AnalyseContinuity(s.pictures, s.video->framesPerSecond, label, stated);
    }
    timing.leader = FindLeader(s, label);
    // By the marks: the first stream whose bursts pair with the flashes.
    for (std::size_t a = 0; a < s.finders.size(); ++a) {
        const AudioStreamInfo& info = s.audio[a];
        std::vector<FoundMark> sounds;
        for (const ToneBurst& burst : s.Bursts(a)) {
            // The pips belong to the countdown and are measured in FindLeader; here they would be
            // offered as partners for the sync flashes.
            if (burst.frequency == marks::kPipHz) {
                continue;
            }
            sounds.push_back({info.startSeconds + burst.sample / info.sampleRate,
                              burst.frequency == marks::kAccentBurstHz});
        }
        const auto measured =
            MeasureMarkSync(s.flashes, sounds, marks::kAccentEvery, info.sampleRate);
        if (!measured) {
            continue;
        }
        SyncReport& sync = timing.sync;
        // Cleared first, so that nothing from the container's sync is left among the measured
        // values.
        sync = SyncReport{};
        sync.measuredFrom = SyncSource::kMarks;
        sync.stream = info.index;
        sync.offsetMs = measured->offsetMs;
        sync.driftPpm = measured->driftPpm;
        sync.drifts = measured->drifts;
        sync.pairs = measured->pairs;
        sync.changes = measured->changes;
        JudgeWindows(sync, measured->offsetsMs);
        return timing;
    }
    // By the signal: where its pattern puts the sound against the
    // container's start, moved by where the first coded picture's frame
    // lies against its own time.
    const auto first = std::find_if(s.pictures.begin(), s.pictures.end(),
                                    [](const CodedPicture& p) { return p.frame.has_value(); });
    // Without a source rate from the continuity, frame numbers cannot be turned into time; 0 then
    // makes the loop pass over every stream.
    const double fps =
        timing.continuity && timing.continuity->sourceFps ? *timing.continuity->sourceFps : 0.0;
    for (const AudioReport& a : report.audio) {
        if (first == s.pictures.end() || !(fps > 0.0) || !a.offsetMs || !a.signal ||
            *a.signal == "tone") {
            continue;
        }
        SyncReport& sync = timing.sync;
        sync = SyncReport{};
        sync.measuredFrom = SyncSource::kSignal;
        sync.stream = a.stream;
        // Example: the first coded picture is frame 50 at 25 fps, so 2.0 s into the source, but is
        // shown at 1.96 s. The pictures run 40 ms ahead, and 40 ms is added to the sound's offset.
        sync.offsetMs = *a.offsetMs + (double(*first->frame) / fps - first->seconds) * 1000.0;
        if (a.speedRatio) {
            // The speed ratio is inverted: sound running at 1.0001 takes less time, which is about
            // -100 ppm.
            sync.driftPpm = (1.0 / *a.speedRatio - 1.0) * 1e6;
            sync.drifts = true;
        }
        JudgeWindows(sync, {});
        break;
    }
    return timing;
}

// Can be asked while the file is still being read, as it does not finish the finders. Searches
// other than for flashes or pips answer false.
bool MarkAnalysis::CountdownHeard() {
    State& s = *mState;
    if (!s.video || !(s.video->framesPerSecond > 0.0)) {
        return false;
    }
    if (s.search == CountdownSearch::kFlashes) {
        return s.CountdownWhite().has_value();
    }
    return s.search == CountdownSearch::kPips && s.CountdownHeard();
}

std::optional<std::int64_t> MarkAnalysis::CountdownProgramme() {
    State& s = *mState;
    if (s.search == CountdownSearch::kNone || s.search == CountdownSearch::kRecord || !s.video ||
        !(s.video->framesPerSecond > 0.0)) {
        return std::nullopt;
    }
    // Finishes the finders, so this is for when all samples are in.
    const std::optional<double> pip = s.CountdownPip();
    // Once the flashes are looked for, the 2-pop is the flash's picture.
    const bool flashes =
        (s.search == CountdownSearch::kLeader || s.search == CountdownSearch::kFlashes) &&
        s.marked && *s.marked;
    std::int64_t pop = 0;
    if (!pip) {
        // No pips: the flashes alone, a whole countdown's.
        const std::optional<std::size_t> white = s.CountdownWhite();
        if (!flashes || !white) {
            return std::nullopt;
        }
        pop = s.whites[*white].picture;
    } else if (flashes) {
        const std::optional<std::size_t> white = s.PopWhite();
        // Flash and pip must agree on the 2-pop; when they lie too far apart neither is believed,
        // and no programme start is given.
        if (!white ||
            std::abs(s.video->startSeconds + s.whites[*white].seconds - *pip) >= kPipNearSeconds) {
            return std::nullopt;
        }
        pop = s.whites[*white].picture;
    } else {
        // From the pip alone, by time: heard at 10 s in a 25 fps video starting at 0, it falls on
        // picture 250. A pip before the first picture counts as picture 0.
        pop = std::max<std::int64_t>(
            0, std::llround((*pip - s.video->startSeconds) * s.video->framesPerSecond));
    }
    // The last number stands for that many seconds to the programme, counted in labels: picture
    // 250 at 25 fps with 2 s to go gives 300.
    const std::int64_t programme =
        pop + Labeller(s.video).PicturesToLabelLater(pop, marks::kCountdownLast);
    // A countdown with no programme after it places none.
    if (s.search == CountdownSearch::kLeader && flashes &&
        programme >= std::int64_t(s.pictures.size())) {
        return std::nullopt;
    }
    return programme;
}

}  // namespace host::verify
