// The tone flags on a command line: what builds or reads one includes this,
// the rest of the program module/tone_options.h, which leaves the parser out.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "module/tone_options.h"

namespace host {

// rateFlag names the host-rate flag, for a command whose --rate means
// something else.
void AddToneOptions(CLI::App& app, ToneOptions& options, const std::string& rateFlag = "--rate");

// One audio track's tone flags written as KEY=VALUE,... with the flags'
// names without their dashes (mode, frequency, amplitude-db, level, ident,
// channels, settings), as "ident=blits" or "frequency=400,level=ebu"; the
// host rate is the command's. UsageError, naming the track, for a bad one.
ToneOptions ParseTrackSpec(const std::string& spec, std::optional<float> hostRate);

// A CLI11 check that the value is a finite number (ranges let NaN through).
CLI::Validator FiniteNumber();

// A CLI11 check that the value is a sample rate a settings record may hold:
// a whole number of Hz within sdk/settings_limits.h's range.
CLI::Validator HostRateCheck();

}  // namespace host
