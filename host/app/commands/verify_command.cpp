// testora-host verify: reads a clip back and says what the chain did to the
// module's bars and signals.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_output.h"
#include "commands/command.h"
#include "host_error.h"
#include "module/module_session.h"
#include "platform/memory.h"
#include "verify/expectations.h"
#include "verify/verify_clip.h"
#include "verify/verify_report.h"

namespace host {
namespace {

// The flags write straight into expected, while size, lists and profile stay as typed until
// RunVerify parses and merges them.
struct VerifyOptions {
    std::filesystem::path file;
    bool json = false;
    std::optional<int> videoStream;
    std::optional<int> audioStream;
    verify::Expectations expected;
    std::string size;                // --expect-size WxH
    std::vector<std::string> lists;  // --expect KEY=VALUE,...
    std::filesystem::path profile;   // --expect-file
};

// Merges the expectations, has the clip read through the module session and prints one report. A
// malformed size or rate is thrown as a UsageError before the clip is read but after the session
// has started, so a module that fails to start is reported first.
int RunVerify(const VerifyOptions& options, const GlobalOptions& global) {
    // Decoded pictures and the cards drawn to measure them are blocks of
    // megabytes, freed and allocated again all through the read.
    platform::ReuseFreedMemory();
    ModuleSession session(ModulePath(global));
    session.Start();

    verify::Expectations expected = options.expected;
    if (!options.size.empty()) {
        int width = 0;
        int height = 0;
        char extra = 0;
        // The trailing %c catches leftovers: 1920x1080 converts two fields and passes, 1920x1080p
        // converts three and 1920 only one, so both are refused. The minimum of 1 also turns away
        // zero and negative sizes.
        if (std::sscanf(options.size.c_str(), "%dx%d%c", &width, &height, &extra) != 2 ||
            width < 1 || height < 1) {
            throw UsageError("--expect-size takes WIDTHxHEIGHT, as 1920x1080, not " + options.size);
        }
        expected.width = width;
        expected.height = height;
    }
    // Only the --expect-fps value is tested here; a rate from a list or the profile has not been
    // merged yet.
    if (expected.frameRate && !verify::FramesPerSecond(*expected.frameRate)) {
        throw UsageError("--expect-fps takes frames a second, as 25, 29.97 or 30000/1001, not " +
                         *expected.frameRate);
    }
    // The flags over the lists, the lists in order, the command line over the profile.
    verify::Expectations line;
    // The second argument of Overlay wins where both state a key. With --expect fps=25, then
    // --expect fps=50 and --expect-fps 30, the loop leaves 50 and the merge after it 30.
    for (const std::string& list : options.lists) {
        line = verify::Overlay(line, verify::ParseExpectationList(list));
    }
    expected = verify::Overlay(line, expected);
    expected.source = "the command line";
    // The profile goes underneath last, so it fills just the keys the command line left open.
    if (!options.profile.empty()) {
        expected = verify::Overlay(verify::ReadExpectationsFile(options.profile), expected);
    }
    const verify::VerifyReport report = verify::VerifyClip(
        session, options.file, verify::StreamChoice{options.videoStream, options.audioStream},
        expected);
    if (options.json) {
        cli::PrintJson(std::cout, verify::ReportJson(report));
    } else {
        std::cout << verify::ReportText(report);
    }
    // The report is already out by now, so a clip with faults still gets its full report and only
    // the exit status differs.
    return verify::AllIntact(report) ? 0 : kExitFailure;
}

// A stream index as the file numbers its streams; a wrong one is named in
// words, not as a range of numbers.
CLI::Validator StreamIndex() {
    // CLI11 takes an empty string from the function as success and anything else as the error
    // message. The empty second argument is the validator's description, which keeps extra text
    // out of the help.
    return CLI::Validator(
        [](std::string& text) {
            int value = 0;
            if (!CLI::detail::lexical_cast(text, value) || value < 0) {
                return "a stream index is a whole number from 0, as ffprobe numbers the file's "
                       "streams, not " +
                       text;
            }
            return std::string();
        },
        "");
}

// A year of pictures, and the highest rate's half: past them an expectation
// is a slip of the fingers.
constexpr double kLongestExpectedSeconds = 366.0 * 24 * 3600;
constexpr double kHighestExpectedHz = 384000.0;

// What the clip should be; each one stated is checked, over what the
// export recorded in the file.
void AddExpectations(CLI::App& app, VerifyOptions& options) {
    // The options below keep references to these fields, so the VerifyOptions object must stay at
    // the same address until parsing is over.
    verify::Expectations& e = options.expected;
    // An option bound to a vector would go on taking arguments; allow_extra_args(false) limits
    // each --expect to one value, so a FILE after it is still read as the positional. The flag may
    // be repeated, and the order given matters to the merge.
    app.add_option("--expect", options.lists,
                   "Expectations as KEY=VALUE,... (fps, size, timecode, duration, signal, "
                   "frequency, level-dbfs, channels), as the --expect-KEY flags take them")
        ->option_text("LIST")
        ->allow_extra_args(false)
        ->group("Expectations");
    app.add_option("--expect-file", options.profile,
                   "A profile of expectations: a JSON object of the same keys, under the "
                   "command line's")
        ->option_text("FILE")
        ->group("Expectations");
    app.add_option("--expect-fps", e.frameRate, "The frame rate: 25, 29.97, 30000/1001")
        ->option_text("RATE")
        ->group("Expectations");
    app.add_option("--expect-size", options.size, "The pictures' size, WIDTHxHEIGHT")
        ->option_text("WIDTHxHEIGHT")
        ->group("Expectations");
    app.add_option("--expect-timecode", e.timecode,
                   "The first frame's timecode, HH:MM:SS:FF (HH:MM:SS;FF drop-frame)")
        ->option_text("TIMECODE")
        ->group("Expectations");
    app.add_option("--expect-duration", e.seconds, "The pictures' duration in seconds")
        ->option_text("SECONDS")
        ->check(cli::PositiveNumber("a duration in seconds", kLongestExpectedSeconds))
        ->group("Expectations");
    app.add_option("--expect-signal", e.signal, "The audio signal")
        ->option_text("tone|ebu-stereo-1k|ebu-stereo-400|ebu-5.1|blits")
        ->check(cli::OneOf({"tone", "ebu-stereo-1k", "ebu-stereo-400", "ebu-5.1", "blits"}))
        ->group("Expectations");
    app.add_option("--expect-frequency", e.frequencyHz, "A steady tone's frequency in Hz")
        ->option_text("HZ")
        ->check(cli::PositiveNumber("a frequency in Hz", kHighestExpectedHz))
        ->group("Expectations");
    // 0 dBFS is full scale, so the upper bound admits no positive level.
    app.add_option("--expect-level-dbfs", e.levelDbfs,
                   "A steady tone's level, as a sine's peak in dBFS")
        ->option_text("DB")
        ->check(cli::Number("a level in dBFS", -200.0, 0.0))
        ->group("Expectations");
    app.add_option("--expect-channels", e.channels, "The audio's channel count")
        ->option_text("N")
        ->check(cli::WholeNumber("a channel count", 1, 64))
        ->group("Expectations");
}

}  // namespace

// The returned callback holds the shared pointer, which keeps alive the fields the parser writes
// to; dropping the Command before parsing would leave the options with dangling references. global
// is captured by reference and has to outlive the callback.
Command AddVerifyCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* app = parent.add_subcommand(
        "verify",
        "Read a clip back and report what happened to the bars and the tone or identification "
        "signal (exit 0: intact, 1: faults found, 2: bad flags or a file that cannot be read)");
    app->add_option("FILE", options->file, "Any file FFmpeg reads")->required();
    app->add_flag("--json", options->json, "One JSON object instead of the report");
    app->add_option("--stream-video", options->videoStream,
                    "Only this video stream (the file's stream index)")
        ->option_text("INDEX")
        ->check(StreamIndex());
    app->add_option("--stream-audio", options->audioStream,
                    "Only this audio stream (the file's stream index)")
        ->option_text("INDEX")
        ->check(StreamIndex());
    AddExpectations(*app, *options);
    return Command{app, [options, &global] { return RunVerify(*options, global); }};
}

}  // namespace host
