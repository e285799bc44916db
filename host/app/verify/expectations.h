// What a clip should be: stated on the command line, or recorded by the
// export in the file's own metadata. Every difference from what was
// measured is a fault; nothing is expected that was not stated.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/clip_record.h"
#include "verify/completeness.h"

namespace host::verify {

struct AudioReport;
struct VerifyReport;

struct Expectations {
    std::optional<std::string> frameRate;  // "25", "30000/1001", "29.97"
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::string> timecode;  // "HH:MM:SS:FF", ';' before FF: drop-frame
    std::optional<double> seconds;        // the pictures' duration
    std::optional<std::string> signal;    // tone, ebu-stereo-1k, ebu-stereo-400, ebu-5.1, blits
    std::optional<double> frequencyHz;    // a steady tone's
    std::optional<double> levelDbfs;      // a steady tone's, as a sine's peak
    std::optional<int> channels;
    // The pictures carry their matrix, primaries and transfer tags: the
    // export writes them in every container that keeps them.
    std::optional<bool> colourTags;
    // How the pictures are scanned: "progressive", "tff" or "bff".
    std::optional<std::string> scan;
    std::string source;  // who states them: "the command line", "the export's record"

    bool Empty() const;
};

// The export's record in the container's metadata; none when the file
// carries no readable record.
std::optional<ClipRecord> ClipRecordIn(const ContainerFacts& container);

// The export's record in the container's metadata, as expectations; none
// when the file carries no readable record.
std::optional<Expectations> RecordedExpectations(const VerifyReport& report);

// over's values over base's; the source names both when both state some.
Expectations Overlay(Expectations base, const Expectations& over);

// given's values over recorded's.
Expectations Combine(const std::optional<Expectations>& recorded, const Expectations& given);

// One expectation by its key (fps, size, timecode, duration, signal,
// frequency, level-dbfs, channels) from its text, as the --expect-KEY flag
// takes it. UsageError for another key or a value the key does not take.
void SetExpectation(Expectations& expected, std::string_view key, const std::string& value);

// "fps=25,size=1920x1080,signal=tone", every key once or more (the last counts).
Expectations ParseExpectationList(const std::string& list);

// A profile: a JSON object of the same keys, each a string or a number,
// as {"fps": "30000/1001", "size": "1920x1080", "level-dbfs": -20}.
Expectations ReadExpectationsFile(const std::filesystem::path& path);

// A duration may differ from the one expected by this much: a picture.
inline constexpr double kDurationSlackPictures = 1.0;
// Frame rates agree to this share (29.97 stands for 30000/1001).
inline constexpr double kFrameRateTolerance = 0.0005;

std::vector<ClipFault> CheckExpectations(const Expectations& expected, const VerifyReport& report);
// The part of them that concerns one audio stream: its channels, signal,
// frequency and level.
std::vector<ClipFault> AudioExpectationFaults(const Expectations& expected,
                                              const AudioReport& audio);

nlohmann::json ExpectationsJson(const Expectations& expected);

// "25/1", "29.97", "30000/1001" as frames a second; nullopt for anything else.
std::optional<double> FramesPerSecond(const std::string& text);

}  // namespace host::verify
