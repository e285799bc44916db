#include "verify/expectations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "module/clip_record.h"
#include "verify/audio_analysis.h"
#include "verify/verify_report.h"

namespace host::verify {
namespace {

std::string Printf(const char* format, double a, double b = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string By(const Expectations& expected) {
    return " (expected by " + expected.source + ")";
}

// The stream's pictures' duration: the container's count, else what was read.
double PictureSeconds(const VerifyReport& report) {
    for (const StreamCoverage& stream : report.coverage) {
        if (stream.video) {
            return stream.endSeconds - stream.firstSeconds.value_or(0.0);
        }
    }
    return 0.0;
}

void CheckVideo(const Expectations& expected, const VerifyReport& report,
                std::vector<ClipFault>& faults) {
    if (!report.videoInfo) {
        return;
    }
    const VideoStreamInfo& video = *report.videoInfo;
    if (expected.frameRate) {
        const double want = FramesPerSecond(*expected.frameRate).value_or(0.0);
        if (std::abs(video.framesPerSecond - want) > kFrameRateTolerance * want) {
            faults.push_back(
                {FaultCode::kFpsMismatch, Printf("the video runs at %.3f frames a second, not %.3f",
                                                 video.framesPerSecond, want) +
                                              By(expected)});
        }
    }
    if ((expected.width && *expected.width != video.width) ||
        (expected.height && *expected.height != video.height)) {
        faults.push_back({FaultCode::kSizeMismatch,
                          "the pictures are " + std::to_string(video.width) + "x" +
                              std::to_string(video.height) + ", not " +
                              std::to_string(expected.width.value_or(video.width)) + "x" +
                              std::to_string(expected.height.value_or(video.height)) +
                              By(expected)});
    }
    if (expected.timecode && !expected.timecode->empty() && video.timecode != *expected.timecode) {
        std::string text;
        if (video.timecode.empty()) {
            text = "the file carries no timecode, not " + *expected.timecode;
        } else if (video.timecode.substr(0, 8) == expected.timecode->substr(0, 8) &&
                   video.timecode.substr(9) == expected.timecode->substr(9)) {
            text = "the timecode " + video.timecode + " is " +
                   (video.timecode[8] == ';' ? "drop-frame" : "not drop-frame") + ", not " +
                   *expected.timecode;
        } else {
            text = "the timecode starts at " + video.timecode + ", not " + *expected.timecode;
        }
        faults.push_back({FaultCode::kTimecodeMismatch, text + By(expected)});
    }
    if (expected.seconds) {
        const double seconds = PictureSeconds(report);
        const double picture = video.framesPerSecond > 0.0 ? 1.0 / video.framesPerSecond : 0.04;
        if (std::abs(seconds - *expected.seconds) > kDurationSlackPictures * picture + 1e-6) {
            faults.push_back(
                {FaultCode::kDurationMismatch,
                 Printf("the pictures last %.3f s, not %.3f s", seconds, *expected.seconds) +
                     By(expected)});
        }
    }
}

void CheckAudio(const Expectations& expected, const VerifyReport& report,
                std::vector<ClipFault>& faults) {
    for (const AudioReport& audio : report.audio) {
        const std::string stream = "audio stream " + std::to_string(audio.stream);
        if (expected.channels && int(audio.channels.size()) != *expected.channels) {
            faults.push_back({FaultCode::kChannelsMismatch,
                              stream + " has " + std::to_string(audio.channels.size()) +
                                  " channels, not " + std::to_string(*expected.channels) +
                                  By(expected)});
        }
        if (expected.signal && audio.signal != expected.signal) {
            faults.push_back({FaultCode::kSignalMismatch,
                              stream + " carries " + audio.signal.value_or("no Testora signal") +
                                  ", not " + *expected.signal + By(expected)});
            continue;
        }
        if (audio.signal != "tone") {
            continue;
        }
        for (const AudioChannelResult& c : audio.channels) {
            const std::string channel = stream + " channel " + std::to_string(c.index + 1);
            if (expected.frequencyHz && c.frequencyHz &&
                std::abs(*c.frequencyHz / *expected.frequencyHz - 1.0) > kRatioTolerance) {
                faults.push_back({FaultCode::kFrequencyMismatch,
                                  channel +
                                      Printf(" plays %.1f Hz, not %.1f Hz", *c.frequencyHz,
                                             *expected.frequencyHz) +
                                      By(expected)});
            }
            if (expected.levelDbfs && c.levelDbfs &&
                std::abs(*c.levelDbfs - *expected.levelDbfs) > kGainToleranceDb) {
                faults.push_back(
                    {FaultCode::kLevelMismatch, channel +
                                                    Printf(" is at %.2f dBFS, not %.2f dBFS",
                                                           *c.levelDbfs, *expected.levelDbfs) +
                                                    By(expected)});
            }
        }
    }
}

}  // namespace

bool Expectations::Empty() const {
    return !frameRate && !width && !height && !timecode && !seconds && !signal && !frequencyHz &&
           !levelDbfs && !channels;
}

std::optional<double> FramesPerSecond(const std::string& text) {
    double num = 0.0;
    double den = 1.0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%lf/%lf%c", &num, &den, &extra) == 2 ||
        std::sscanf(text.c_str(), "%lf%c", &num, &extra) == 1) {
        if (std::isfinite(num) && std::isfinite(den) && num > 0.0 && den > 0.0) {
            return num / den;
        }
    }
    return std::nullopt;
}

std::optional<Expectations> RecordedExpectations(const VerifyReport& report) {
    // Matroska keeps tag names in capitals.
    const auto tag = std::find_if(
        report.container.tags.begin(), report.container.tags.end(), [](const auto& entry) {
            return std::equal(entry.first.begin(), entry.first.end(), kClipRecordTag,
                              kClipRecordTag + std::strlen(kClipRecordTag),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
    if (tag == report.container.tags.end()) {
        return std::nullopt;
    }
    const std::optional<ClipRecord> record = ParseClipRecord(tag->second);
    if (!record) {
        return std::nullopt;
    }
    Expectations expected;
    expected.frameRate = record->frameRate;
    expected.width = record->width;
    expected.height = record->height;
    expected.timecode = record->timecode;
    expected.seconds = record->seconds;
    // No channels: the export wrote several tracks, each its own signal.
    if (record->channels > 0) {
        const RecordedSignal signal = SignalOf(record->settings);
        expected.signal = signal.signal;
        expected.frequencyHz = signal.frequencyHz;
        expected.levelDbfs = signal.levelDbfs;
        expected.channels = record->channels;
    }
    expected.source = "the export's record in the file";
    return expected;
}

Expectations Combine(const std::optional<Expectations>& recorded, const Expectations& given) {
    if (!recorded) {
        return given;
    }
    Expectations out = *recorded;
    auto over = [](auto& mine, const auto& theirs) {
        if (theirs) {
            mine = theirs;
        }
    };
    over(out.frameRate, given.frameRate);
    over(out.width, given.width);
    over(out.height, given.height);
    over(out.timecode, given.timecode);
    over(out.seconds, given.seconds);
    over(out.signal, given.signal);
    over(out.frequencyHz, given.frequencyHz);
    over(out.levelDbfs, given.levelDbfs);
    over(out.channels, given.channels);
    if (!given.Empty()) {
        out.source = "the command line and the export's record in the file";
    }
    return out;
}

std::vector<ClipFault> CheckExpectations(const Expectations& expected, const VerifyReport& report) {
    std::vector<ClipFault> faults;
    CheckVideo(expected, report, faults);
    CheckAudio(expected, report, faults);
    return faults;
}

nlohmann::json ExpectationsJson(const Expectations& e) {
    if (e.Empty()) {
        return nullptr;
    }
    auto value = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    return {{"source", e.source},
            {"frame_rate", value(e.frameRate)},
            {"width", value(e.width)},
            {"height", value(e.height)},
            {"timecode", value(e.timecode)},
            {"duration_s", value(e.seconds)},
            {"signal", value(e.signal)},
            {"frequency_hz", value(e.frequencyHz)},
            {"level_dbfs", value(e.levelDbfs)},
            {"channels", value(e.channels)}};
}

}  // namespace host::verify
