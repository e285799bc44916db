#include "verify/verify_clip.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "module/module_session.h"
#include "verify/audio_analysis.h"
#include "verify/video_analysis.h"

namespace host::verify {
namespace {

// Pictures measured over the clip: enough to tell a still picture from a
// changing one and to catch a card that breaks part-way.
constexpr int kPicturesSampled = 6;

}  // namespace

VerifyReport VerifyClip(const ModuleSession& session, const std::filesystem::path& path,
                        const StreamChoice& choice) {
    VerifyReport report;
    report.file = path.string();
    std::unique_ptr<VideoAnalysis> video;
    std::vector<std::unique_ptr<AudioAnalysis>> audio;
    // Mono tracks read as one stream: samples wait until every track has them.
    std::optional<std::vector<std::vector<float>>> waiting;
    MediaSink sink;
    sink.begin = [&](const std::optional<VideoStreamInfo>& videoInfo,
                     const std::vector<AudioStreamInfo>& audioInfo) {
        double videoStart = 0.0;
        if (videoInfo) {
            video = std::make_unique<VideoAnalysis>(session, videoInfo->index, videoInfo->codec);
            videoStart = videoInfo->startSeconds;
        }
        if (const auto group = MonoTrackGroup(audioInfo)) {
            audio.push_back(std::make_unique<AudioAnalysis>(
                session, *group, videoInfo ? videoStart : group->startSeconds));
            waiting.emplace(audioInfo.size());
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
    sink.audio = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        if (!waiting) {
            audio[stream]->AddSamples(channels, count);
            return;
        }
        auto& tracks = *waiting;
        tracks[stream].insert(tracks[stream].end(), channels[0], channels[0] + count);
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
        for (auto& track : tracks) {
            track.erase(track.begin(), track.begin() + std::ptrdiff_t(ready));
        }
    };
    report.problems = ReadMedia(path, choice, kPicturesSampled, sink);
    if (video) {
        report.video = video->Finish();
    }
    for (const auto& analysis : audio) {
        report.audio.push_back(analysis->Finish());
    }
    return report;
}

}  // namespace host::verify
