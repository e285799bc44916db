// testora-host verify: reads a clip back and says what the chain did to the
// module's bars and signals.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "command.h"
#include "host_error.h"
#include "module_session.h"
#include "verify/audio_analysis.h"
#include "verify/media_reader.h"
#include "verify/verify_report.h"
#include "verify/video_analysis.h"

namespace host {
namespace {

// Pictures measured over the clip: enough to tell a still picture from a
// changing one and to catch a card that breaks part-way.
constexpr int kPicturesSampled = 6;

// CLI11 fills this while it parses. A stream option that was not given stays empty, because 0 is
// itself a valid stream index.
struct VerifyOptions {
    std::filesystem::path file;
    bool json = false;
    std::optional<int> videoStream;
    std::optional<int> audioStream;
};

// ReadMedia drives the work: it calls the sink's begin, picture and audio, which fill the locals
// here by reference. The Finish results go into the report once ReadMedia has returned.
int RunVerify(const VerifyOptions& options, const GlobalOptions& global) {
    ModuleSession session(ModulePath(global));
    session.Start();

    verify::VerifyReport report;
    report.file = options.file.string();
    std::unique_ptr<verify::VideoAnalysis> video;
    std::vector<std::unique_ptr<verify::AudioAnalysis>> audio;
    // Mono tracks read as one stream: samples wait until every track has them.
    std::optional<std::vector<std::vector<float>>> waiting;
    verify::MediaSink sink;
    sink.begin = [&](const std::optional<verify::VideoStreamInfo>& videoInfo,
                     const std::vector<verify::AudioStreamInfo>& audioInfo) {
        // With a video stream, the audio analyses get its start time, even if that is 0. Without
        // one, they get the start of their own stream or group.
        double videoStart = 0.0;
        if (videoInfo) {
            video = std::make_unique<verify::VideoAnalysis>(session, videoInfo->index,
                                                            videoInfo->codec);
            videoStart = videoInfo->startSeconds;
        }
        // Tracks that form a group share one analysis but keep one queue each in waiting. The
        // return keeps the loop below from adding an analysis per track as well.
        if (const auto group = verify::MonoTrackGroup(audioInfo)) {
            audio.push_back(std::make_unique<verify::AudioAnalysis>(
                session, *group, videoInfo ? videoStart : group->startSeconds));
            waiting.emplace(audioInfo.size());
            return;
        }
        for (const verify::AudioStreamInfo& info : audioInfo) {
            audio.push_back(std::make_unique<verify::AudioAnalysis>(
                session, info, videoInfo ? videoStart : info.startSeconds));
        }
    };
    sink.picture = [&](const AVFrame& frame, double seconds) {
        if (video) {
            video->AddPicture(frame, seconds);
        }
    };
    sink.audio = [&](std::size_t stream, const float* const* channels, std::int64_t count) {
        // Without a group, begin made one analysis per entry of audioInfo, in order, so stream
        // must be a position in that list and not the file's own stream index.
        if (!waiting) {
            audio[stream]->AddSamples(channels, count);
            return;
        }
        auto& tracks = *waiting;
        tracks[stream].insert(tracks[stream].end(), channels[0], channels[0] + count);
        std::size_t ready = tracks[0].size();
        // The shortest queue sets how much can go on. With 1024, 1024 and 512 samples waiting, 512
        // of each are passed on and 512, 512 and 0 remain.
        for (const auto& track : tracks) {
            ready = std::min(ready, track.size());
        }
        if (ready == 0) {
            return;
        }
        std::vector<const float*> pointers;
        // These pointers lead into the queues themselves, so the samples may be erased only after
        // AddSamples has returned.
        for (const auto& track : tracks) {
            pointers.push_back(track.data());
        }
        audio[0]->AddSamples(pointers.data(), std::int64_t(ready));
        for (auto& track : tracks) {
            track.erase(track.begin(), track.begin() + std::ptrdiff_t(ready));
        }
    };
    report.problems = verify::ReadMedia(
        options.file, verify::StreamChoice{options.videoStream, options.audioStream},
        kPicturesSampled, sink);
    if (video) {
        report.video = video->Finish();
    }
    for (const auto& analysis : audio) {
        report.audio.push_back(analysis->Finish());
    }
    if (options.json) {
        std::cout << verify::ReportJson(report).dump(2) << '\n';
    } else {
        std::cout << verify::ReportText(report);
    }
    // The report is already printed at this point, so a clip with faults still gives its full text
    // or JSON beside the failing exit code.
    return verify::AllIntact(report) ? 0 : kExitFailure;
}

}  // namespace

// CLI11 writes to the options at parse time, after this function has returned, so the returned
// action shares their ownership. It holds global by reference, so global must outlive the command.
Command AddVerifyCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* app = parent.add_subcommand(
        "verify",
        "Read a clip back and report what happened to the bars and the tone or identification "
        "signal (exit 0: intact, 1: faults found)");
    app->add_option("FILE", options->file, "Any file FFmpeg reads")->required();
    app->add_flag("--json", options->json, "One JSON object instead of the report");
    app->add_option("--stream-video", options->videoStream,
                    "Only this video stream (the file's stream index)")
        ->check(CLI::NonNegativeNumber);
    app->add_option("--stream-audio", options->audioStream,
                    "Only this audio stream (the file's stream index)")
        ->check(CLI::NonNegativeNumber);
    return Command{app, [options, &global] { return RunVerify(*options, global); }};
}

}  // namespace host
