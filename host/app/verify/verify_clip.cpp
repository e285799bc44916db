#include "verify/verify_clip.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "module/module_session.h"
#include "verify/audio_analysis.h"
#include "verify/completeness.h"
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
    MediaSink sink;
    sink.begin = [&](const std::optional<VideoStreamInfo>& videoInfo,
                     const std::vector<AudioStreamInfo>& audioInfo) {
        double videoStart = 0.0;
        if (videoInfo) {
            video = std::make_unique<VideoAnalysis>(session, videoInfo->index, videoInfo->codec);
            videoStart = videoInfo->startSeconds;
        }
        const TrackGrouping grouping = MonoTrackGroup(audioInfo);
        if (!grouping.misaligned.empty()) {
            report.faults.push_back({FaultCode::kTracksMisaligned, grouping.misaligned});
        }
        marks = std::make_unique<MarkAnalysis>(
            videoInfo, grouping.group ? std::vector<AudioStreamInfo>{*grouping.group} : audioInfo);
        if (grouping.group) {
            audio.push_back(std::make_unique<AudioAnalysis>(
                session, *grouping.group, videoInfo ? videoStart : grouping.group->startSeconds));
            waiting.emplace(audioInfo.size());
            members = grouping.group->members;
            mostWaiting = std::size_t(kMostWaitingSeconds * grouping.group->sampleRate);
            return;
        }
        for (const AudioStreamInfo& info : audioInfo) {
            audio.push_back(std::make_unique<AudioAnalysis>(
                session, info, videoInfo ? videoStart : info.startSeconds));
        }
    };
    sink.picture = [&](const AVFrame& frame, double seconds) {
        if (video) {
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
            audio[stream]->AddSamples(channels, count);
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
        audio[0]->AddSamples(pointers.data(), std::int64_t(ready));
        marks->AddSamples(0, pointers.data(), std::int64_t(ready));
        for (auto& track : tracks) {
            track.erase(track.begin(), track.begin() + std::ptrdiff_t(ready));
        }
    };
    MediaRead read = ReadMedia(path, choice, kPicturesSampled, sink);
    for (ClipFault& fault : CheckCompleteness(read, choice)) {
        report.faults.push_back(std::move(fault));
    }
    report.problems = std::move(read.problems);
    report.notes = std::move(read.notes);
    report.container = std::move(read.container);
    report.coverage = std::move(read.coverage);
    if (video) {
        report.video = video->Finish();
    }
    for (std::size_t a = 0; a < audio.size(); ++a) {
        for (const auto& [first, count] : marks->BurstSamples(a)) {
            audio[a]->LeaveOut(first, count);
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
