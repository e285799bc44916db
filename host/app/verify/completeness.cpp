/*
 * Checks from the packets read whether a file holds its whole clip, and collects what is missing
 * as faults. CheckCompleteness looks first for absent kinds of stream, then holds each stream to
 * its declared duration through Truncation, then compares the audio streams' ends with the
 * video's. One stage's fault does not stop the next, so a single cut can show up more than once;
 * only the last stage is skipped, when no video packets give it an end to compare with.
 */
#include "verify/completeness.h"
#include "verify/wording.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace host::verify {
namespace {

std::string StreamName(const StreamCoverage& stream) {
    return std::string(stream.video ? "video" : "audio") + " stream " +
           std::to_string(stream.index);
}

// The stream's end against the duration it declares, or, when it declares
// none, the file's.
std::optional<ClipFault> Truncation(const StreamCoverage& stream, const ContainerFacts& container,
                                    double slack) {
    if (stream.packets == 0) {
        return ClipFault{FaultCode::kTruncated, StreamName(stream) + " holds no packet",
                         stream.index};
    }
    // A late start is not counted as length: packets from 1 s to 11 s make 10 s.
    const double start = stream.firstSeconds.value_or(0.0);
    const double read = stream.endSeconds - start;
    const bool own = stream.declaredSeconds > 0.0;
    const double declared = own ? stream.declaredSeconds : container.declaredSeconds;
    // With no duration declared anywhere there is nothing to hold the stream to, and one longer
    // than declared passes. With a slack of 0.08 s, 9.95 s of a declared 10 s passes and 9.9 s
    // does not.
    if (declared <= 0.0 || declared - read <= slack) {
        return std::nullopt;
    }
    return ClipFault{FaultCode::kTruncated,
                     StreamName(stream) + Printf(" ends after %.3f s; ", read) +
                         (own ? "the stream says it lasts" : "the file says it lasts") +
                         Printf(" %.3f s (the file is cut short or its data is missing)", declared),
                     stream.index};
}

}  // namespace

std::vector<ClipFault> CheckCompleteness(const MediaRead& read, const StreamChoice& choice) {
    std::vector<ClipFault> faults;
    // Asking for both kinds or for neither leaves both flags false, and both kinds are then
    // expected.
    const bool onlyAudio = choice.audio && !choice.video;
    const bool onlyVideo = choice.video && !choice.audio;
    if (read.container.videoStreams == 0 && read.container.holdsVideo && !onlyAudio) {
        faults.push_back({FaultCode::kNoVideo, "the file has no video stream"});
    }
    if (read.container.audioStreams == 0 && !onlyVideo) {
        faults.push_back({FaultCode::kNoAudio, "the file has no audio stream"});
    }
    // Without a known rate a picture is taken to last 0.04 s, as at 25 fps.
    const double period =
        read.video && read.video->framesPerSecond > 0.0 ? 1.0 / read.video->framesPerSecond : 0.04;
    // At 25 fps two pictures, 0.08 s, set the slack; at 50 fps they last 0.04 s and the 50 ms
    // floor takes over.
    const double slack = std::max(kShortfallPictures * period, kShortfallSeconds);
    const StreamCoverage* video = nullptr;
    for (const StreamCoverage& stream : read.coverage) {
        if (auto fault = Truncation(stream, read.container, slack)) {
            faults.push_back(std::move(*fault));
        }
        if (stream.video) {
            video = &stream;
        }
    }
    if (video == nullptr || video->packets == 0) {
        return faults;
    }
    // Audio and pictures end together, to within a picture.
    for (const StreamCoverage& stream : read.coverage) {
        if (stream.video || stream.packets == 0) {
            continue;
        }
        // Ends are compared, not lengths, so differing starts do not matter. At 25 fps the limit
        // is 0.041 s: audio ending 0.05 s early is a fault, 0.03 s is not.
        const double apart = video->endSeconds - stream.endSeconds;
        if (apart > period + 0.001) {
            faults.push_back(
                {FaultCode::kAudioShort,
                 StreamName(stream) + Printf(" ends %.3f s before the video ", apart) +
                     Printf("(at %.3f s of %.3f s)", stream.endSeconds, video->endSeconds),
                 stream.index});
        } else if (-apart > period + 0.001) {
            faults.push_back(
                {FaultCode::kVideoShort,
                 "the video ends " + Printf("%.3f s before ", -apart) + StreamName(stream) +
                     Printf(" (at %.3f s of %.3f s)", video->endSeconds, stream.endSeconds)});
        }
    }
    return faults;
}

}  // namespace host::verify
