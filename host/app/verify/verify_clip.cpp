#include "verify/verify_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "module/clip_record.h"
#include "module/module_session.h"
#include "verify/audio_analysis.h"
#include "verify/completeness.h"
#include "verify/expectations.h"
#include "verify/leader_check.h"
#include "verify/mark_analysis.h"
#include "verify/track_sets.h"
#include "verify/video_analysis.h"

namespace host::verify {
namespace {

// Pictures measured over the clip: enough to tell a still picture from a
// changing one and to catch a card that breaks part-way.
constexpr int kPicturesSampled = 6;

// A set's report, of a set one track short: the channel no track carries is
// said as the set's missing track, not as a channel that carries nothing.
void ReportMissingTrack(const TrackSet& set, AudioReport& report) {
    if (set.missing.empty()) {
        return;
    }
    for (std::size_t c = 0; c < set.tracks.size() && c < report.channels.size(); ++c) {
        if (set.tracks[c] >= 0) {
            continue;
        }
        const AudioChannelResult& channel = report.channels[c];
        const std::string label =
            "channel " + std::to_string(c + 1) +
            (channel.layoutName.empty() ? "" : " (" + channel.layoutName + ")");
        std::erase_if(report.faults, [&](const ClipFault& f) {
            return f.code == FaultCode::kWrongIdentity && f.sentence.starts_with(label + " ");
        });
    }
    std::string streams;
    for (std::size_t i = 0; i < report.streams.size(); ++i) {
        streams += (i == 0 ? "" : ", ") + std::to_string(report.streams[i]);
    }
    report.faults.insert(
        report.faults.begin(),
        {FaultCode::kMissing, "a track is missing from the set: no track carries " + set.missing +
                                  (set.missingUntold ? " (one is on a silent track: which "
                                                       "cannot be told)"
                                                     : "") +
                                  (report.streams.size() == 1 ? "; its track is audio stream "
                                                              : "; its tracks are audio streams ") +
                                  streams});
    report.verdict = AudioVerdict::kFaults;
}

// How a file that keeps no export's record is read for a leader (one that
// keeps it is read as it says).
struct EssenceLeader {
    // kNone: as programme throughout; kPips: searched for a countdown, the
    // reading stopped once one is heard; kLeader: the first programme
    // pictures are a leader's, read as a record saying so would have them,
    // and its flashes are found.
    CountdownSearch search = CountdownSearch::kNone;
    std::int64_t programme = 0;
};

// A file read once: its report (none when the reading stopped at a
// countdown), and, in a file that keeps no record, the programme's first
// picture as a leader's countdown in its essence places it.
struct ClipRead {
    std::optional<VerifyReport> report;
    std::optional<std::int64_t> countdownProgramme;
    bool recorded = false;  // the file keeps the export's record
};

// Whether a reading that heard no countdown's pips, in a file without
// sound (no audio stream read, or only silent ones), shows pictures a
// leader's might be: some of those sampled not the card (its black, slate
// or countdown), in a file that keeps no record to say. Only such a file
// is searched for a countdown's flashes, which decodes every picture.
bool ShowsLeaderPictures(const ClipRead& read) {
    if (read.recorded || !read.report || !read.report->video) {
        return false;
    }
    const VerifyReport& report = *read.report;
    const bool silent = std::all_of(report.audio.begin(), report.audio.end(),
                                    [](auto& a) { return !a.loudness.truePeakDbtp.has_value(); });
    return silent && (!report.video->noBarsSeconds.empty() ||
                      report.video->verdict == VideoVerdict::kNotBars);
}

ClipRead ReadClip(const ModuleSession& session, const std::filesystem::path& path,
                  const StreamChoice& choice, const Expectations& given,
                  const EssenceLeader& essence) {
    VerifyReport report;
    report.file = path.string();
    std::unique_ptr<VideoAnalysis> video;
    std::vector<std::unique_ptr<AudioAnalysis>> audio;
    std::unique_ptr<MarkAnalysis> marks;
    // The leader's pictures read where its programme is placed.
    std::unique_ptr<LeaderCheck> leaderCheck;
    std::unique_ptr<VideoAnalysis> leaderBars;  // the leader's bars, measured as the card
    // Mono tracks read as the sets they make, once the sets are found.
    std::unique_ptr<TrackSetReader> trackSets;
    std::vector<TrackSet> sets;
    std::vector<std::optional<double>> trackStarts;  // each track's first sample, when decoded
    std::vector<AudioStreamInfo> tracks;
    // A clip that opens with a leader: the programme starts this far into
    // the pictures, and each audio analysis skips the samples before it.
    double programmeSeconds = 0.0;
    std::optional<LeaderSource> leaderFrom;
    // After a leader, the first picture measured is the programme's (with
    // half a picture's slack for times rounded to the stream's); else any.
    double firstPictureSeconds = std::numeric_limits<double>::lowest();
    struct LeaderSamples {
        std::int64_t count = 0;   // before the programme
        std::int64_t toSkip = 0;  // of those, not yet read
        int channels = 0;
        // Of the samples just come, how many are the leader's (left out).
        std::int64_t Skip(std::int64_t come) {
            const std::int64_t skipped = std::min(toSkip, come);
            toSkip -= skipped;
            return skipped;
        }
    };
    std::vector<LeaderSamples> leaderSamples;
    // Mono tracks: each track's leader is left out before the sets are
    // told, so that they are told from the programme.
    std::vector<LeaderSamples> trackLeaders;
    // The streams measured (the mono tracks' sets, or each audio stream),
    // each analysis made once its first sample's time is known.
    std::vector<AudioStreamInfo> measured;
    std::optional<double> videoStart;  // none without video
    // The signal the sound should carry: as the command line expects, else
    // as the export's record says (a record of several tracks says none).
    std::optional<std::string> likelySignal = given.signal;
    // The leader's samples of a stream: those before the programme's
    // first picture, at the stream's rate.
    auto leaderSamplesOf = [&](const AudioStreamInfo& info) {
        const double seconds = videoStart.value_or(0.0) + programmeSeconds - info.startSeconds;
        const std::int64_t count =
            programmeSeconds > 0.0
                ? std::max<std::int64_t>(0, std::llround(seconds * info.sampleRate))
                : 0;
        return LeaderSamples{count, count, info.channelCount};
    };
    // Stream a's analysis, its first sample at seconds (container time).
    // The analysis is to find the sound starting at the programme's first
    // picture, in the time of the stream's first sample as it counts them:
    // less the samples it is not handed.
    auto startStream = [&](std::size_t a, double seconds) {
        if (a >= audio.size() || audio[a]) {
            return;
        }
        AudioStreamInfo info = measured[a];
        info.startSeconds = seconds;
        leaderSamples[a] = leaderSamplesOf(info);
        if (trackSets) {
            leaderSamples[a].toSkip = 0;
        }
        const double programmeStart =
            videoStart
                ? *videoStart + programmeSeconds - double(leaderSamples[a].count) / info.sampleRate
                : info.startSeconds;
        audio[a] = std::make_unique<AudioAnalysis>(session, info, programmeStart, likelySignal);
        if (!trackSets) {
            marks->StartsAt(a, seconds);
        }
    };
    // The programme's samples to the audio analysis, the leader's left out.
    auto analyse = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        startStream(stream, measured[stream].startSeconds);
        LeaderSamples& leader = leaderSamples[stream];
        const std::int64_t skipped = leader.Skip(count);
        if (skipped == 0) {
            audio[stream]->AddSamples(channels, count);
            return;
        }
        if (skipped == count) {
            return;
        }
        std::vector<const float*> rest(channels, channels + leader.channels);
        for (const float*& channel : rest) {
            channel += skipped;
        }
        audio[stream]->AddSamples(rest.data(), count - skipped);
    };
    // Each set measured as a stream, from its first track's first sample.
    auto startSets = [&](const std::vector<TrackSet>& found) {
        sets = found;
        measured.clear();
        for (const TrackSet& set : sets) {
            measured.push_back(set.info);
        }
        audio.resize(measured.size());
        leaderSamples.resize(measured.size());
        for (std::size_t a = 0; a < sets.size(); ++a) {
            for (int t : sets[a].tracks) {
                if (t >= 0) {
                    startStream(a, trackStarts[std::size_t(t)].value_or(measured[a].startSeconds));
                    break;
                }
            }
        }
    };
    bool recorded = false;
    MediaSink sink;
    sink.begin = [&](const ContainerFacts& container,
                     const std::optional<VideoStreamInfo>& videoInfo,
                     const std::vector<AudioStreamInfo>& audioInfo) {
        const std::optional<ClipRecord> record = ClipRecordIn(container);
        recorded = record.has_value();
        if (record && record->channels > 0 && !likelySignal) {
            likelySignal = SignalOf(record->settings).signal;
        }
        // A leader's pictures: as the record says; without one, as the
        // countdown placed them.
        std::int64_t leaderPictures = 0;
        if (record) {
            leaderPictures = record->programmeFrame;
            leaderFrom = LeaderSource::kRecord;
        } else if (essence.search == CountdownSearch::kLeader) {
            leaderPictures = essence.programme;
            leaderFrom = LeaderSource::kEssence;
        }
        if (videoInfo) {
            video = std::make_unique<VideoAnalysis>(session, videoInfo->index, videoInfo->codec);
            video->DrawCardsAt(videoInfo->width, videoInfo->height);
            videoStart = videoInfo->startSeconds;
            if (leaderPictures > 0 && videoInfo->framesPerSecond > 0.0) {
                report.leaderPictures = leaderPictures;
                programmeSeconds = double(leaderPictures) / videoInfo->framesPerSecond;
                firstPictureSeconds = programmeSeconds - 0.5 / videoInfo->framesPerSecond;
                leaderCheck = std::make_unique<LeaderCheck>(
                    *videoInfo, leaderPictures, record ? record->slateFrame : std::nullopt,
                    record ? record->blackFrame : std::nullopt);
                leaderBars =
                    std::make_unique<VideoAnalysis>(session, videoInfo->index, videoInfo->codec);
            }
        }
        // Mono tracks: their marks are read track by track, their sound set
        // by set once the sets are found. A record's leader is read for its
        // pips and flashes as a found one is.
        const CountdownSearch search =
            !record ? essence.search
                    : (leaderPictures > 0 ? CountdownSearch::kRecord : CountdownSearch::kNone);
        marks = std::make_unique<MarkAnalysis>(videoInfo, audioInfo, search);
        if (ReadAsTrackSets(audioInfo)) {
            trackStarts.resize(audioInfo.size());
            tracks = audioInfo;
            trackLeaders.resize(audioInfo.size());
            trackSets = std::make_unique<TrackSetReader>(
                session, audioInfo,
                TrackSetReader::Handlers{
                    .sets = startSets, .samples = analyse, .fault = [&](ClipFault fault) {
                        report.faults.push_back(std::move(fault));
                    }});
            return;
        }
        measured = audioInfo;
        audio.resize(measured.size());
        leaderSamples.resize(measured.size());
    };
    sink.audioStart = [&](std::size_t stream, double seconds) {
        if (!trackSets) {
            startStream(stream, seconds);
        } else if (stream < trackStarts.size()) {
            trackStarts[stream] = seconds;
            AudioStreamInfo info = tracks[stream];
            info.startSeconds = seconds;
            trackLeaders[stream] = leaderSamplesOf(info);
            marks->StartsAt(stream, seconds);
        }
    };
    sink.picture = [&](const AVFrame& frame, double seconds) {
        if (video && seconds >= firstPictureSeconds) {
            video->AddPicture(frame, seconds);
        }
    };
    sink.marked = [&](const AVFrame& frame) {
        const bool marked = CarriesMarks(frame);
        if (marked && video) {
            video->LeaveOutMarks();
        }
        if (marked && leaderBars) {
            leaderBars->LeaveOutMarks();
        }
        return marks->Decide(marked);
    };
    sink.everyPicture = [&](const AVFrame& frame, double seconds) {
        marks->AddPicture(frame, seconds);
    };
    sink.wants = [&](double seconds) { return leaderCheck && leaderCheck->Wants(seconds); };
    sink.wanted = [&](const AVFrame& frame, double seconds) {
        if (leaderCheck->IsBars(seconds)) {
            leaderBars->AddPicture(frame, seconds);
        }
        if (leaderCheck->Add(frame, seconds)) {
            marks->AddLeaderWhite(seconds);
        }
    };
    sink.audio = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        marks->AddSamples(stream, channels, count);
        if (trackSets) {
            const std::int64_t skipped = trackLeaders[stream].Skip(count);
            if (count > skipped) {
                trackSets->Add(stream, channels[0] + skipped, count - skipped);
            }
        } else {
            analyse(stream, channels, count);
        }
    };
    sink.stop = [&] { return marks && marks->CountdownHeard(); };
    MediaRead read = ReadMedia(path, choice, kPicturesSampled, sink);
    if (marks && marks->CountdownHeard()) {
        return {std::nullopt, marks->CountdownProgramme(), recorded};
    }
    if (trackSets) {
        trackSets->Finish();
    }
    for (ClipFault& fault : CheckCompleteness(read, choice)) {
        report.faults.push_back(std::move(fault));
    }
    if (read.video) {
        double pictures = 0.0;
        for (const StreamCoverage& c : read.coverage) {
            pictures = c.video ? c.endSeconds - read.video->startSeconds : pictures;
        }
        for (ClipFault& fault : TimecodeFaults(read.timecode, read.video->timecode,
                                               read.video->framesPerSecond, pictures)) {
            report.faults.push_back(std::move(fault));
        }
    }
    report.timecode = std::move(read.timecode);
    report.timecodeUncounted = read.timecodeUncounted;
    report.problems = std::move(read.problems);
    report.notes = std::move(read.notes);
    report.container = std::move(read.container);
    report.coverage = std::move(read.coverage);
    if (video) {
        report.video = video->Finish();
    }
    for (std::size_t a = 0; a < audio.size(); ++a) {
        // A stream none of whose samples was decoded: timed by its start.
        startStream(a, measured[a].startSeconds);
        // The bursts' places, counted from the stream's first sample, as
        // the analysis counts them: from the programme's first.
        // A set's bursts are its tracks'.
        const std::int64_t leader = leaderSamples[a].count;
        std::set<std::pair<std::int64_t, std::int64_t>> bursts;
        for (std::size_t t = 0; t < (trackSets ? trackStarts.size() : 1); ++t) {
            const bool member =
                !trackSets || std::find(sets[a].tracks.begin(), sets[a].tracks.end(), int(t)) !=
                                  sets[a].tracks.end();
            if (member) {
                const auto found = marks->BurstSamples(trackSets ? t : a);
                bursts.insert(found.begin(), found.end());
            }
        }
        for (const auto& [first, count] : bursts) {
            const std::int64_t start = std::max(first, leader);
            if (first + count > start) {
                audio[a]->LeaveOut(start - leader, first + count - start);
            }
        }
        report.audio.push_back(audio[a]->Finish());
        if (trackSets) {
            ReportMissingTrack(sets[a], report.audio.back());
            if (!sets[a].note.empty()) {
                report.audio.back().notes.push_back(sets[a].note);
            }
        }
    }
    report.videoInfo = std::move(read.video);
    report.expected = Combine(RecordedExpectations(report), given);
    for (ClipFault& fault : CheckExpectations(report.expected, report)) {
        report.faults.push_back(std::move(fault));
    }
    // A stream that is not what it should be, or ends early, is not intact,
    // though nothing in what it holds is damaged: its faults are listed
    // with the file's.
    for (AudioReport& audio : report.audio) {
        const bool cut = std::any_of(report.faults.begin(), report.faults.end(), [&](auto& f) {
            return f.stream >= 0 && (f.stream == audio.stream ||
                                     std::find(audio.streams.begin(), audio.streams.end(),
                                               f.stream) != audio.streams.end());
        });
        if (cut || !AudioExpectationFaults(report.expected, audio).empty()) {
            audio.verdict = AudioVerdict::kFaults;
        }
    }
    report.timing = marks->Finish(report);
    if (leaderCheck && leaderCheck->Planned()) {
        if (!report.timing.leader) {
            report.timing.leader = LeaderReport{};
        }
        const VideoReport bars = leaderBars->Finish();
        leaderCheck->BarsRead(bars.pictures > 0 && bars.verdict != VideoVerdict::kNotBars &&
                              bars.verdict != VideoVerdict::kUnreadable);
        report.timing.leader->pictures = leaderCheck->Checks();
        for (std::string& sentence : LeaderFaults(leaderCheck->Checks())) {
            report.faults.push_back({FaultCode::kLeader, std::move(sentence)});
        }
    }
    if (report.timing.leader && report.leaderPictures > 0) {
        report.timing.leader->programmeFrom = leaderFrom;
        report.timing.leader->programmeFrame = report.leaderPictures;
    }
    for (ClipFault& fault : TimingFaults(report.timing)) {
        report.faults.push_back(std::move(fault));
    }
    const std::optional<std::int64_t> countdown = marks->CountdownProgramme();
    return {std::move(report), countdown, recorded};
}

}  // namespace

VerifyReport VerifyClip(const ModuleSession& session, const std::filesystem::path& path,
                        const StreamChoice& choice, const Expectations& given) {
    // Read whole as the record says, else as programme throughout (a
    // reading that searches for nothing is never stopped).
    auto asRecorded = [&] { return *ReadClip(session, path, choice, given, {}).report; };
    // A stream (a pipe) cannot be read twice.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return asRecorded();
    }
    ClipRead read = ReadClip(session, path, choice, given, {CountdownSearch::kPips});
    if (!read.countdownProgramme && ShowsLeaderPictures(read)) {
        // No pips (no sound, or none of a leader's), yet pictures that
        // are not the card: every picture is read for the countdown's
        // flashes, up to a whole countdown's.
        read.countdownProgramme =
            ReadClip(session, path, choice, given, {CountdownSearch::kFlashes}).countdownProgramme;
        if (!read.countdownProgramme) {
            read.report->notes.push_back(
                "no leader is placed: without sound to hear a countdown's pips in, the pictures "
                "were searched for its flashes, and no whole countdown's (seven white pictures a "
                "second apart) was seen; the file is read as programme throughout");
        }
    }
    if (!read.countdownProgramme) {
        return read.report ? std::move(*read.report) : asRecorded();
    }
    // A file that keeps no record of a leader, whose essence has a
    // countdown's pips, is read again from the programme they place, as a
    // record would have placed it. That reading reads every picture for
    // the countdown's flashes, and is taken once its 2-pop's flash falls on
    // the picture assumed: the pip alone can be a picture off the flash's
    // (sound moved against the pictures).
    std::int64_t programme = *read.countdownProgramme;
    for (int again = 0; again < 2; ++again) {
        ClipRead fromProgramme =
            ReadClip(session, path, choice, given, {CountdownSearch::kLeader, programme});
        if (!fromProgramme.countdownProgramme) {
            break;
        }
        if (*fromProgramme.countdownProgramme == programme) {
            return std::move(*fromProgramme.report);
        }
        programme = *fromProgramme.countdownProgramme;
    }
    // Pips without the flashes: no leader is claimed, and the file reads as
    // programme throughout.
    return asRecorded();
}

}  // namespace host::verify
