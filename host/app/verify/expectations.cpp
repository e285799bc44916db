/*
 * Gathers what a clip should be and words each difference from what was measured as a fault.
 * Single keys, lists and JSON profiles all pass through SetExpectation, while RecordedExpectations
 * reads the export's record; Combine lays the given values over the recorded ones.
 * CheckExpectations then compares the result with a finished report, first the pictures, then the
 * sound stream by stream. An unset field is not compared at all.
 */
#include "verify/expectations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host_error.h"
#include "module/clip_record.h"
#include "verify/audio_analysis.h"
#include "verify/verify_report.h"
#include "verify/wording.h"

namespace host::verify {
namespace {

// Ends each fault's text. It names the source of the whole set, so after Overlay it may name two.
std::string By(const Expectations& expected) {
    return " (expected by " + expected.source + ")";
}

// The stream's pictures' duration: the container's count, else what was read.
double PictureSeconds(const VerifyReport& report) {
    // The first video entry decides: one that starts at 0.04 s and ends at 10.04 s lasts 10 s.
    for (const StreamCoverage& stream : report.coverage) {
        if (stream.video) {
            return stream.endSeconds - stream.firstSeconds.value_or(0.0);
        }
    }
    return 0.0;
}

// The pictures' scan as the file states it: the stream's field order,
// else the pictures' own flags; "" when neither says. The field order's
// first field is the one first in time, as FFmpeg reads and writes it (its
// raw decoder and its command line's encoders take tb for top field first).
std::string FileScan(const VideoStreamInfo& video, const VerifyReport& report) {
    if (video.fieldOrder == "progressive") {
        return "progressive";
    }
    if (video.fieldOrder == "tt" || video.fieldOrder == "tb") {
        return "tff";
    }
    if (video.fieldOrder == "bb" || video.fieldOrder == "bt") {
        return "bff";
    }
    // Reached for an empty or unknown field order. The result may still be empty, which CheckVideo
    // takes as nothing to compare, not as a difference.
    return report.video ? report.video->scan : "";
}

std::string ScanWords(const std::string& scan) {
    return scan == "tff"   ? "interlaced, top field first"
           : scan == "bff" ? "interlaced, bottom field first"
                           : "progressive";
}

void CheckVideo(const Expectations& expected, const VerifyReport& report,
                std::vector<ClipFault>& faults) {
    if (!report.videoInfo) {
        return;
    }
    const VideoStreamInfo& video = *report.videoInfo;
    if (expected.frameRate) {
        // The tolerance is a share of the wanted rate: for 29.97 it is about 0.015, so 30000/1001
        // (29.97003) passes and 30 does not.
        const double want = FramesPerSecond(*expected.frameRate).value_or(0.0);
        if (std::abs(video.framesPerSecond - want) > kFrameRateTolerance * want) {
            faults.push_back(
                {FaultCode::kFpsMismatch, Printf("the video runs at %.3f frames a second, not %.3f",
                                                 video.framesPerSecond, want) +
                                              By(expected)});
        }
    }
    if (expected.colourTags && *expected.colourTags) {
        std::vector<std::string> missing;
        // The matrix name comes from the picture analysis, so without one it is not reported as
        // missing.
        if (report.video && report.video->taggedMatrixName.empty()) {
            missing.push_back("matrix");
        }
        if (video.primaries.empty()) {
            missing.push_back("primaries");
        }
        if (video.transfer.empty()) {
            missing.push_back("transfer");
        }
        if (!missing.empty()) {
            std::string names;
            for (std::size_t i = 0; i < missing.size(); ++i) {
                // Joins the names as a sentence does: "primaries and transfer", or "matrix,
                // primaries and transfer".
                names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
            }
            faults.push_back({FaultCode::kTagMismatch,
                              "the pictures carry no tag for their " + names +
                                  ": the export tags every picture it writes" + By(expected)});
        }
    }
    if (const std::string scan = FileScan(video, report);
        expected.scan && !scan.empty() && scan != *expected.scan) {
        faults.push_back({FaultCode::kScanMismatch, "the pictures are " + ScanWords(scan) +
                                                        ", not " + ScanWords(*expected.scan) +
                                                        By(expected)});
    }
    if ((expected.width && *expected.width != video.width) ||
        (expected.height && *expected.height != video.height)) {
        // A side nobody stated is filled in from the file: with only height 1080 expected, a
        // 1280x720 file reads "1280x720, not 1280x1080".
        faults.push_back({FaultCode::kSizeMismatch,
                          "the pictures are " + std::to_string(video.width) + "x" +
                              std::to_string(video.height) + ", not " +
                              std::to_string(expected.width.value_or(video.width)) + "x" +
                              std::to_string(expected.height.value_or(video.height)) +
                              By(expected)});
    }
    // The file's stated timecode, else the first the pictures' labels give.
    const std::string timecode = FirstFrameTimecode(video.timecode, report.timecode);
    // An empty expected timecode states nothing, like an unset one. Whole strings are compared, so
    // the separator before the frames counts too.
    if (expected.timecode && !expected.timecode->empty() && timecode != *expected.timecode) {
        std::string text;
        const std::string& want = *expected.timecode;
        if (timecode.empty()) {
            text = "the file carries no timecode, not " + want;
        } else if (timecode.size() == 11 && want.size() == 11 &&
                   timecode.substr(0, 8) == want.substr(0, 8) &&
                   timecode.substr(9) == want.substr(9)) {
            // Only character 8, the separator before the frames, can differ here: 01:00:00;00
            // against 01:00:00:00. The text says so, as the two labels look nearly alike.
            text = "the timecode " + timecode + " is " +
                   (timecode[8] == ';' ? "drop-frame" : "not drop-frame") + ", not " + want;
        } else {
            text = "the timecode starts at " + timecode + ", not " + want;
        }
        faults.push_back({FaultCode::kTimecodeMismatch, text + By(expected)});
    }
    if (expected.seconds) {
        const double seconds = PictureSeconds(report);
        // At 25 fps the slack is 0.04 s: with 10 s expected, 9.96 s passes and 9.92 s fails. The
        // 1e-6 keeps rounding from failing a difference of exactly one picture. Without a usable
        // rate a picture is taken as 0.04 s.
        const double picture = video.framesPerSecond > 0.0 ? 1.0 / video.framesPerSecond : 0.04;
        if (std::abs(seconds - *expected.seconds) > kDurationSlackPictures * picture + 1e-6) {
            faults.push_back(
                {FaultCode::kDurationMismatch,
                 Printf("the pictures last %.3f s, not %.3f s", seconds, *expected.seconds) +
                     By(expected)});
        }
    }
}

}  // namespace

std::vector<ClipFault> AudioExpectationFaults(const Expectations& expected,
                                              const AudioReport& audio) {
    std::vector<ClipFault> faults;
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
        // Frequency and level belong to the expected signal, so on another one they are not
        // compared. A channel count fault found above is still returned.
        return faults;
    }
    // This decides even when no signal is expected: frequency and level are compared for a steady
    // tone alone, and a stream with no recognised signal is not one.
    if (audio.signal != "tone") {
        return faults;
    }
    for (const AudioChannelResult& c : audio.channels) {
        const std::string channel = stream + " channel " + std::to_string(c.index + 1);
        // Compared as a ratio, so the tolerance grows with the frequency: 1010 Hz for 1000 Hz is
        // 0.01 off, as 101 Hz is for 100 Hz. A channel with no measured frequency is passed over.
        if (expected.frequencyHz && c.frequencyHz &&
            std::abs(*c.frequencyHz / *expected.frequencyHz - 1.0) > kRatioTolerance) {
            faults.push_back(
                {FaultCode::kFrequencyMismatch,
                 channel +
                     Printf(" plays %.1f Hz, not %.1f Hz", *c.frequencyHz, *expected.frequencyHz) +
                     By(expected)});
        }
        if (expected.levelDbfs && c.levelDbfs &&
            std::abs(*c.levelDbfs - *expected.levelDbfs) > GainToleranceDb(audio.codec)) {
            faults.push_back(
                {FaultCode::kLevelMismatch,
                 channel +
                     Printf(" is at %.2f dBFS, not %.2f dBFS", *c.levelDbfs, *expected.levelDbfs) +
                     By(expected)});
        }
    }
    return faults;
}

// The source does not count: a set that only names who states it expects nothing. Overlay and
// ExpectationsJson rely on this, so a new field must be added here as well as there.
bool Expectations::Empty() const {
    return !frameRate && !width && !height && !timecode && !seconds && !signal && !frequencyHz &&
           !levelDbfs && !channels && !colourTags && !scan;
}

// The %c catches text after the number, so the count must be exactly 2 for a fraction or 1 for a
// plain number. "25" fails the first pattern and leaves den at 1; "25/1x" converts 3 items, then
// 2, and is refused.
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

std::optional<ClipRecord> ClipRecordIn(const ContainerFacts& container) {
    // Matroska keeps tag names in capitals.
    const auto tag =
        std::find_if(container.tags.begin(), container.tags.end(), [](const auto& entry) {
            // The four-iterator std::equal compares lengths too, so a tag that merely begins with
            // the name does not match.
            return std::equal(entry.first.begin(), entry.first.end(), kClipRecordTag,
                              kClipRecordTag + std::strlen(kClipRecordTag),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
    if (tag == container.tags.end()) {
        return std::nullopt;
    }
    return ParseClipRecord(tag->second);
}

std::optional<Expectations> RecordedExpectations(const VerifyReport& report) {
    const std::optional<ClipRecord> record = ClipRecordIn(report.container);
    if (!record) {
        return std::nullopt;
    }
    Expectations expected;
    expected.frameRate = record->frameRate;
    expected.width = record->width;
    expected.height = record->height;
    expected.timecode = record->timecode;
    expected.seconds = record->seconds;
    // Left unset when the record has none: an empty string would count as stated and differ from
    // any scan the file gives.
    if (!record->scan.empty()) {
        expected.scan = record->scan;
    }
    // NUT keeps no colour tags; every other container the record is in does.
    expected.colourTags = report.container.format != "nut";
    // No channels: the export wrote several tracks, each its own signal.
    if (record->channels > 0) {
        // The four audio values are set together or not at all. Unset, they leave
        // AudioExpectationFaults nothing to report.
        const RecordedSignal signal = SignalOf(record->settings);
        expected.signal = signal.signal;
        expected.frequencyHz = signal.frequencyHz;
        expected.levelDbfs = signal.levelDbfs;
        expected.channels = record->channels;
    }
    expected.source = "the export's record in the file";
    return expected;
}

// base is a copy, changed and returned. A field over leaves unset keeps base's value: fps 25 and
// 1920x1080 with fps 30 laid over them give fps 30 and 1920x1080.
Expectations Overlay(Expectations base, const Expectations& over) {
    auto take = [](auto& mine, const auto& theirs) {
        if (theirs) {
            mine = theirs;
        }
    };
    take(base.frameRate, over.frameRate);
    take(base.width, over.width);
    take(base.height, over.height);
    take(base.timecode, over.timecode);
    take(base.seconds, over.seconds);
    take(base.signal, over.signal);
    take(base.frequencyHz, over.frequencyHz);
    take(base.levelDbfs, over.levelDbfs);
    take(base.channels, over.channels);
    take(base.colourTags, over.colourTags);
    take(base.scan, over.scan);
    // When over states nothing, base keeps its own source. A name both share is not written twice.
    if (!over.Empty()) {
        base.source = base.source.empty() || base.source == over.source
                          ? over.source
                          : over.source + " and " + base.source;
    }
    return base;
}

Expectations Combine(const std::optional<Expectations>& recorded, const Expectations& given) {
    return recorded ? Overlay(*recorded, given) : given;
}

namespace {

// sscanf must convert the number and nothing more: "5s" converts two items and is refused, as are
// empty text, inf and nan.
double NumberOf(std::string_view key, const std::string& value) {
    double number = 0.0;
    char extra = 0;
    if (std::sscanf(value.c_str(), "%lf%c", &number, &extra) != 1 || !std::isfinite(number)) {
        throw UsageError("the expectation " + std::string(key) + " takes a number, not '" + value +
                         "'");
    }
    return number;
}

}  // namespace

// Each branch checks before it assigns, so a refused value leaves expected as it was. Colour tags
// and scan have no key here, and naming the source is left to the caller.
void SetExpectation(Expectations& expected, std::string_view key, const std::string& value) {
    auto outside = [&](const char* what) {
        throw UsageError("the expectation " + std::string(key) + " takes " + what + ", not '" +
                         value + "'");
    };
    if (key == "fps") {
        if (!FramesPerSecond(value)) {
            outside("frames a second, as 25, 29.97 or 30000/1001");
        }
        // The text is kept, not the number, so 30000/1001 stays exact; CheckVideo works it out
        // again.
        expected.frameRate = value;
    } else if (key == "size") {
        int width = 0;
        int height = 0;
        char extra = 0;
        // The third conversion must fail: 1920x1080p fills extra, gives 3 and is refused.
        if (std::sscanf(value.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || width < 1 ||
            height < 1) {
            outside("WIDTHxHEIGHT, as 1920x1080");
        }
        expected.width = width;
        expected.height = height;
    } else if (key == "timecode") {
        int fields[4] = {};
        char separators[3] = {};
        char extra = 0;
        // Seven conversions are four fields and three separators; an eighth means text is left
        // over, as in 01:00:00:000. Only the last separator may be a semicolon.
        if (std::sscanf(value.c_str(), "%2d%c%2d%c%2d%c%2d%c", &fields[0], &separators[0],
                        &fields[1], &separators[1], &fields[2], &separators[2], &fields[3],
                        &extra) != 7 ||
            separators[0] != ':' || separators[1] != ':' ||
            (separators[2] != ':' && separators[2] != ';')) {
            outside("HH:MM:SS:FF (HH:MM:SS;FF drop-frame)");
        }
        expected.timecode = value;
    } else if (key == "duration") {
        const double seconds = NumberOf(key, value);
        if (seconds <= 0.0) {
            outside("seconds above 0");
        }
        expected.seconds = seconds;
    } else if (key == "signal") {
        if (value != "tone" && value != "ebu-stereo-1k" && value != "ebu-stereo-400" &&
            value != "ebu-5.1" && value != "blits") {
            outside("tone, ebu-stereo-1k, ebu-stereo-400, ebu-5.1 or blits");
        }
        expected.signal = value;
    } else if (key == "frequency") {
        const double hz = NumberOf(key, value);
        if (hz <= 0.0) {
            outside("Hz above 0");
        }
        expected.frequencyHz = hz;
    } else if (key == "level-dbfs") {
        const double db = NumberOf(key, value);
        if (db < -200.0 || db > 0.0) {
            outside("dBFS from -200 to 0");
        }
        expected.levelDbfs = db;
    } else if (key == "channels") {
        const double count = NumberOf(key, value);
        // The count is read as a double, so 2.5 is refused instead of being cut to 2, and the
        // range is known before the cast to int.
        if (count < 1 || count > 64 || count != std::floor(count)) {
            outside("a whole number from 1 to 64");
        }
        expected.channels = int(count);
    } else {
        throw UsageError("no expectation is called '" + std::string(key) +
                         "': fps, size, timecode, duration, signal, frequency, level-dbfs and "
                         "channels are");
    }
}

Expectations ParseExpectationList(const std::string& list) {
    Expectations expected;
    std::size_t from = 0;
    // The <= lets the text after the last comma be read even when it is empty, so "fps=25," and an
    // empty list are refused, not passed over.
    while (from <= list.size()) {
        // With no comma left, find gives npos and min turns it into the list's end; from then
        // lands one past it and the loop stops.
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw UsageError("--expect takes KEY=VALUE,..., as fps=25,size=1920x1080, not '" +
                             list + "'");
        }
        SetExpectation(expected, std::string_view(item).substr(0, equals), item.substr(equals + 1));
        from = comma + 1;
    }
    return expected;
}

Expectations ReadExpectationsFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw UsageError("cannot read the expectations profile '" + path.string() + "'");
    }
    // With exceptions off, text that is not JSON comes back as a discarded value, which is no
    // object either, so the one check below covers both.
    const nlohmann::json profile = nlohmann::json::parse(in, nullptr, false);
    if (!profile.is_object()) {
        throw UsageError("the expectations profile '" + path.string() +
                         "' is not a JSON object of expectations");
    }
    Expectations expected;
    for (const auto& [key, value] : profile.items()) {
        if (!value.is_string() && !value.is_number()) {
            throw UsageError("the expectations profile '" + path.string() + "': " + key +
                             " takes a string or a number");
        }
        // Numbers are turned back into text so that a profile meets the same checks as the flags:
        // -20 becomes "-20".
        SetExpectation(expected, key, value.is_string() ? value.get<std::string>() : value.dump());
    }
    expected.source = "the profile '" + path.string() + "'";
    return expected;
}

std::vector<ClipFault> CheckExpectations(const Expectations& expected, const VerifyReport& report) {
    std::vector<ClipFault> faults;
    CheckVideo(expected, report, faults);
    for (const AudioReport& audio : report.audio) {
        for (ClipFault& fault : AudioExpectationFaults(expected, audio)) {
            faults.push_back(std::move(fault));
        }
    }
    return faults;
}

// Null as a whole when nothing is expected; otherwise each key is present, with null for a value
// nobody stated.
nlohmann::json ExpectationsJson(const Expectations& e) {
    if (e.Empty()) {
        return nullptr;
    }
    auto value = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    // Stated as the report rounds what it measures: a duration to the
    // millisecond, a frequency and a level to the hundredth.
    auto rounded = [](const std::optional<double>& v, double step) {
        return v ? nlohmann::json(Rounded(*v, step)) : nlohmann::json(nullptr);
    };
    return {{"source", e.source},
            {"frame_rate", value(e.frameRate)},
            {"width", value(e.width)},
            {"height", value(e.height)},
            {"timecode", value(e.timecode)},
            {"duration_s", rounded(e.seconds, 0.001)},
            {"signal", value(e.signal)},
            {"frequency_hz", rounded(e.frequencyHz, 0.01)},
            {"level_dbfs", rounded(e.levelDbfs, 0.01)},
            {"channels", value(e.channels)},
            {"colour_tags", value(e.colourTags)},
            {"scan", value(e.scan)}};
}

}  // namespace host::verify
