// Times as people write them on the command line, as ffmpeg and sox read
// them: seconds (SS[.frac]), a clock ([HH:]MM:SS[.frac]), or a timecode
// (HH:MM:SS:FF, HH:MM:SS;FF for drop-frame), which counts frames and so
// needs the frame rate to become a length.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace host::cli {

// The seconds of SS[.frac], MM:SS[.frac] or HH:MM:SS[.frac] (minutes and
// seconds below 60 after the first field); nullopt for anything else,
// timecodes included.
std::optional<double> ClockSeconds(const std::string& text);

// Whether text has a timecode's shape: HH:MM:SS:FF or HH:MM:SS;FF. Whether
// it names a frame depends on the rate.
bool HasTimecodeShape(const std::string& text);

// A check that the value is a clock time or, with timecodes, a timecode;
// what names the value ("a duration").
CLI::Validator TimeCheck(const std::string& what, bool timecodes);

}  // namespace host::cli
