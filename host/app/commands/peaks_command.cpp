// testora-host peaks: peak data at a rate of the user's choosing, drawn as
// an audio overview (and as CSV).
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/time_value.h"
#include "cli/units.h"
#include "commands/command.h"
#include "host_error.h"
#include "hostkit/channel_buffers.h"
#include "module/audio_samples.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_flags.h"
#include "output/output_file.h"
#include "output/peak_plot.h"

namespace host {
namespace {

// Fetches a maximum and a minimum for each channel and peak position from the module and writes
// them as a PNG, a CSV or both. Missing options and output names are dealt with before the session
// starts; the clip must then exist before the number of positions can be worked out. The two
// buffers filled by the request become the overview's lanes, and both writers draw on that one
// overview. This limit, 16777216 positions, bounds the buffers and keeps the count within 32 bits.
constexpr std::int64_t kMaxPositions = std::int64_t{1} << 24;

struct PeaksOptions {
    ToneOptions tone;
    // Zero means not given: both spellings of the option accept only 0.001 and up.
    float peakRate = 0.0f;
    std::filesystem::path png;
    std::filesystem::path csv;
    std::int64_t start = 0;
    std::optional<std::string> seconds;  // a length, as cli::ClockSeconds reads it
    std::int32_t width = 1200;
    OutputFlags output;
};

// Length times peak rate, rounded up so that a part position at the end is still covered: 2.5 s at
// 100 per second gives 250, and 2.504 s gives 251.
std::int32_t PositionCount(const PeaksOptions& options, const ClipInfo& clip) {
    const double seconds = options.seconds ? cli::ClockSeconds(*options.seconds).value_or(0.0)
                                           : double(clip.durationSamples) / double(clip.sampleRate);
    // Text that cannot be read as a time became 0.0 above, so it is refused here together with a
    // zero length. The negated comparison catches NaN too.
    if (options.seconds && !(seconds > 0.0)) {
        throw UsageError("--seconds " + *options.seconds + ": expected a length above 0");
    }
    const double positions = std::ceil(seconds * double(options.peakRate));
    // A clip of zero duration ends up here with 0 positions. The test must come before the cast,
    // since converting a NaN or too large double to an integer is undefined.
    if (!(positions >= 1.0) || positions > double(kMaxPositions)) {
        throw UsageError("--peak-rate " + cli::NumberText(options.peakRate) + " over " +
                         cli::NumberText(seconds) + " s gives " + cli::NumberText(positions) +
                         " positions; expected 1 to " + std::to_string(kMaxPositions));
    }
    return static_cast<std::int32_t>(positions);
}

int RunPeaks(const PeaksOptions& options, const GlobalOptions& global) {
    if (options.peakRate == 0.0f) {
        throw UsageError("peaks needs --peak-rate, the peak positions per second");
    }
    if (options.png.empty() && options.csv.empty()) {
        throw UsageError("peaks: give --out FILE.png, --csv FILE or both");
    }
    const auto inputs = InputsOf(global, options.tone.settingsFile);
    std::unique_ptr<OutputFile> png;
    std::unique_ptr<OutputFile> csv;
    // Plain pointers to the files owned by png and csv, which stay alive until the report at the
    // end.
    std::vector<const OutputFile*> written;
    if (!options.png.empty()) {
        png = std::make_unique<OutputFile>(options.png, options.output.overwrite, inputs);
        RequireExtension(*png, options.png, {".png"}, "PNG");
        written.push_back(png.get());
    }
    if (!options.csv.empty()) {
        csv = std::make_unique<OutputFile>(options.csv, options.output.overwrite, inputs,
                                           OutputFile::Content::kText);
        written.push_back(csv.get());
    }

    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedClip clip(session, options.tone);
    const std::int32_t channels = clip.CheckedChannelCount();
    // The rate divides both the clip's duration and the start position below, so zero, negative
    // and NaN are refused first.
    if (!(clip.Info().sampleRate > 0.0f)) {
        throw UsageError("the clip has no sample rate to place peaks by");
    }
    const std::int32_t positions = PositionCount(options, clip.Info());
    // The samples the positions cover, at the clip's rate: the same start
    // rule as audio's.
    CheckSampleRange(
        options.start,
        static_cast<std::int64_t>(std::ceil(double(positions) * double(clip.Info().sampleRate) /
                                            double(options.peakRate))),
        clip.Info().sampleRate);

    const hostkit::ChannelBuffers maxima(channels, positions,
                                         hostkit::ChannelBuffers::Start::kSilence);
    const hostkit::ChannelBuffers minima(channels, positions,
                                         hostkit::ChannelBuffers::Start::kSilence);
    session.RequestPeaks(clip.Settings(), options.start, options.peakRate, positions,
                         maxima.Pointers(), minima.Pointers());

    // The start is turned from samples into seconds: -24000 at 48000 Hz is -0.5.
    PeakOverview overview{
        double(options.start) / double(clip.Info().sampleRate), double(options.peakRate), {}};
    // Lanes and columns in the order the WAV and the exported clips store
    // the channels (5.1: L R C LFE Ls Rs).
    for (const std::size_t index : ContainerChannelOrder(channels)) {
        // The name, maxima and minima are all looked up with the same module channel index, so
        // reordering the lanes cannot part a label from its data.
        const auto channel = static_cast<std::int32_t>(index);
        overview.lanes.push_back(PeakLane{ChannelName(channels, channel), maxima.Samples(channel),
                                          minima.Samples(channel)});
    }
    if (png) {
        WritePeakPng(overview, options.width, *png);
    }
    if (csv) {
        WritePeakCsv(overview, *csv);
    }
    // Commits wait until both files are written, so an exception while writing the CSV leaves the
    // PNG uncommitted as well.
    if (png) {
        png->Commit();
    }
    if (csv) {
        csv->Commit();
    }
    ReportWritten(written, options.output.quiet);
    return 0;
}

}  // namespace

Command AddPeaksCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<PeaksOptions>();
    CLI::App* app = parent.add_subcommand(
        "peaks", "Ask for the clip's peaks and draw them as an audio overview");
    auto* peakRate =
        app->add_option("--peak-rate", options->peakRate, "Peak positions per second (required)")
            ->option_text("R")
            ->check(cli::Number("peak positions per second", 0.001, 1000000.0));
    // The old spelling stores into the same field, so it repeats the range check and excludes the
    // new one; otherwise one value could silently replace the other.
    cli::AddOldSpelling(*app, "--rate", "--peak-rate", options->peakRate)
        ->check(cli::Number("peak positions per second", 0.001, 1000000.0))
        ->excludes(peakRate);
    cli::AddOutOption(*app, options->png, "Write the overview as a PNG");
    app->add_option("--csv", options->csv, "Write the peaks as CSV")->option_text("FILE");
    app->add_option("--start", options->start,
                    "First sample covered, at the clip's rate (may be negative; default 0)")
        ->option_text("N")
        ->check(cli::Integer("a sample position"));
    // Kept as text so that an absent option differs from a zero length and an error can quote what
    // was typed.
    app->add_option("--seconds", options->seconds,
                    "Length covered: seconds (2.5) or HH:MM:SS[.frac] (default: the clip's "
                    "duration)")
        ->option_text("TIME")
        ->check(cli::TimeCheck("a length", false));
    app->add_option("--width", options->width, "Width of the PNG in pixels (default 1200)")
        ->option_text("PIXELS")
        ->check(cli::WholeNumber("a width in pixels", 200, 16384));
    AddToneOptions(*app, options->tone, "--sample-rate");
    AddOutputFlags(*app, options->output);
    return Command{app, [options, &global] { return RunPeaks(*options, global); }};
}

}  // namespace host
