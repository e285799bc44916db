// testora-host verify: reads a clip back and says what the chain did to the
// module's bars and signals.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/json_output.h"
#include "commands/command.h"
#include "host_error.h"
#include "module/module_session.h"
#include "verify/verify_clip.h"
#include "verify/verify_report.h"

namespace host {
namespace {

struct VerifyOptions {
    std::filesystem::path file;
    bool json = false;
    std::optional<int> videoStream;
    std::optional<int> audioStream;
};

int RunVerify(const VerifyOptions& options, const GlobalOptions& global) {
    ModuleSession session(ModulePath(global));
    session.Start();

    const verify::VerifyReport report = verify::VerifyClip(
        session, options.file, verify::StreamChoice{options.videoStream, options.audioStream});
    if (options.json) {
        cli::PrintJson(std::cout, verify::ReportJson(report));
    } else {
        std::cout << verify::ReportText(report);
    }
    return verify::AllIntact(report) ? 0 : kExitFailure;
}

// A stream index as the file numbers its streams; a wrong one is named in
// words, not as a range of numbers.
CLI::Validator StreamIndex() {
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

}  // namespace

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
    return Command{app, [options, &global] { return RunVerify(*options, global); }};
}

}  // namespace host
