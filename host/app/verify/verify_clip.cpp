#include "verify/verify_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "module/module_session.h"
#include "verify/audio_analysis.h"
#include "verify/completeness.h"
#include "verify/expectations.h"
#include "verify/mark_analysis.h"
#include "verify/video_analysis.h"

namespace host::verify {
namespace {

// Pictures measured over the clip: enough to tell a still picture from a
// changing one and to catch a card that breaks part-way.
constexpr int kPicturesSampled = 6;
// Mono tracks joined into one stream wait for each other this long at most:
// beyond it one has stopped or starts far later than its header says.
constexpr double kMostWaitingSeconds = 10.0;

}  // namespace

VerifyReport VerifyClip(const ModuleSession& session, const std::filesystem::path& path,
                        const StreamChoice& choice, const Expectations& given) {
    VerifyReport report;
    report.file = path.string();
    std::unique_ptr<VideoAnalysis> video;
    std::vector<std::unique_ptr<AudioAnalysis>> audio;
    std::unique_ptr<MarkAnalysis> marks;
    // Mono tracks read as one stream: samples wait until every track has them.
    std::optional<std::vector<std::vector<float>>> waiting;
    std::size_t mostWaiting = 0;
    std::vector<int> members;
    bool groupBroken = false;
    // A clip that opens with a leader: the programme starts this far into
    // the pictures, and each audio analysis skips the samples before it.
    double programmeSeconds = 0.0;
    // After a leader, the first picture measured is the programme's (with
    // half a picture's slack for times rounded to the stream's); else any.
    double firstPictureSeconds = std::numeric_limits<double>::lowest();
    struct LeaderSamples {
        std::int64_t count = 0;   // before the programme
        std::int64_t toSkip = 0;  // of those, not yet read
        int channels = 0;
    };
    std::vector<LeaderSamples> leaderSamples;
    // The streams measured (the mono tracks' group, or each audio stream),
    // each analysis made once its first sample's time is known.
    std::vector<AudioStreamInfo> measured;
    std::optional<double> videoStart;  // none without video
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
        const double programmeStart =
            videoStart
                ? *videoStart + programmeSeconds - double(leaderSamples[a].count) / info.sampleRate
                : info.startSeconds;
        audio[a] = std::make_unique<AudioAnalysis>(session, info, programmeStart);
        marks->StartsAt(a, seconds);
    };
    MediaSink sink;
    sink.begin = [&](const ContainerFacts& container,
                     const std::optional<VideoStreamInfo>& videoInfo,
                     const std::vector<AudioStreamInfo>& audioInfo) {
        if (videoInfo) {
            video = std::make_unique<VideoAnalysis>(session, videoInfo->index, videoInfo->codec);
            videoStart = videoInfo->startSeconds;
            const std::optional<ClipRecord> record = ClipRecordIn(container);
            if (record && record->programmeFrame > 0 && videoInfo->framesPerSecond > 0.0) {
                report.leaderPictures = record->programmeFrame;
                programmeSeconds = double(record->programmeFrame) / videoInfo->framesPerSecond;
                firstPictureSeconds = programmeSeconds - 0.5 / videoInfo->framesPerSecond;
            }
        }
        const TrackGrouping grouping = MonoTrackGroup(audioInfo);
        if (!grouping.misaligned.empty()) {
            report.faults.push_back({FaultCode::kTracksMisaligned, grouping.misaligned});
        }
        measured = grouping.group ? std::vector<AudioStreamInfo>{*grouping.group} : audioInfo;
        marks = std::make_unique<MarkAnalysis>(videoInfo, measured);
        audio.resize(measured.size());
        leaderSamples.resize(measured.size());
        if (grouping.group) {
            waiting.emplace(audioInfo.size());
            members = grouping.group->members;
            mostWaiting = std::size_t(kMostWaitingSeconds * grouping.group->sampleRate);
        }
    };
    // Mono tracks read as one stream start with their first track.
    sink.audioStart = [&](std::size_t stream, double seconds) {
        if (!waiting || stream == 0) {
            startStream(stream, seconds);
        }
    };
    // The programme's samples to the audio analysis, the leader's left out.
    auto analyse = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        startStream(stream, measured[stream].startSeconds);
        LeaderSamples& leader = leaderSamples[stream];
        const std::int64_t skipped = std::min(leader.toSkip, count);
        leader.toSkip -= skipped;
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
    sink.picture = [&](const AVFrame& frame, double seconds) {
        if (video && seconds >= firstPictureSeconds) {
            video->AddPicture(frame, seconds);
        }
    };
    sink.marked = [&](const AVFrame& frame) {
        const bool marked = CarriesMarks(frame);
        marks->Decide(marked);
        return marked;
    };
    sink.everyPicture = [&](const AVFrame& frame, double seconds) {
        marks->AddPicture(frame, seconds);
    };
    sink.audio = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        if (!waiting) {
            analyse(stream, channels, count);
            marks->AddSamples(stream, channels, count);
            return;
        }
        if (groupBroken) {
            return;
        }
        auto& tracks = *waiting;
        tracks[stream].insert(tracks[stream].end(), channels[0], channels[0] + count);
        if (tracks[stream].size() > mostWaiting) {
            // One track runs on while another has stopped: what is joined so
            // far is measured, and the rest is said to be missing.
            groupBroken = true;
            report.faults.push_back(
                {FaultCode::kTracksMisaligned,
                 "the mono tracks do not line up: audio stream " + std::to_string(members[stream]) +
                     " runs on " + std::to_string(int(kMostWaitingSeconds)) +
                     " s past another track's last sample; the tracks are measured up to there"});
            tracks.clear();
            return;
        }
        std::size_t ready = tracks[0].size();
        for (const auto& track : tracks) {
            ready = std::min(ready, track.size());
        }
        if (ready == 0) {
            return;
        }
        std::vector<const float*> pointers;
        for (const auto& track : tracks) {
            pointers.push_back(track.data());
        }
        analyse(0, pointers.data(), std::int64_t(ready));
        marks->AddSamples(0, pointers.data(), std::int64_t(ready));
        for (auto& track : tracks) {
            track.erase(track.begin(), track.begin() + std::ptrdiff_t(ready));
        }
    };
    MediaRead read = ReadMedia(path, choice, kPicturesSampled, sink);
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
        const std::int64_t leader = leaderSamples[a].count;
        for (const auto& [first, count] : marks->BurstSamples(a)) {
            const std::int64_t start = std::max(first, leader);
            if (first + count > start) {
                audio[a]->LeaveOut(start - leader, first + count - start);
            }
        }
        report.audio.push_back(audio[a]->Finish());
    }
    report.videoInfo = std::move(read.video);
    report.expected = Combine(RecordedExpectations(report), given);
    for (ClipFault& fault : CheckExpectations(report.expected, report)) {
        report.faults.push_back(std::move(fault));
    }
    report.timing = marks->Finish(report);
    for (ClipFault& fault : TimingFaults(report.timing)) {
        report.faults.push_back(std::move(fault));
    }
    return report;
}

}  // namespace host::verify
