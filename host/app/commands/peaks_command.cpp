// testora-host peaks: peak data at a rate of the user's choosing, drawn as
// an audio overview (and as CSV).
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "host_error.h"
#include "hostkit/channel_buffers.h"
#include "module/audio_samples.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_options.h"
#include "output/output_file.h"
#include "output/peak_plot.h"

namespace host {
namespace {

constexpr std::int64_t kMaxPositions = std::int64_t{1} << 24;

struct PeaksOptions {
    ToneOptions tone;
    float peakRate = 0.0f;
    std::filesystem::path png;
    std::filesystem::path csv;
    std::int64_t start = 0;
    std::optional<double> seconds;
    std::int32_t width = 1200;
    OutputFlags output;
};

std::int32_t PositionCount(const PeaksOptions& options, const ClipInfo& clip) {
    const double seconds =
        options.seconds ? *options.seconds : double(clip.durationSamples) / double(clip.sampleRate);
    const double positions = std::ceil(seconds * double(options.peakRate));
    if (!(positions >= 1.0) || positions > double(kMaxPositions)) {
        throw UsageError("--rate " + std::to_string(options.peakRate) + " over " +
                         std::to_string(seconds) + " s gives " + std::to_string(positions) +
                         " positions; expected 1 to " + std::to_string(kMaxPositions));
    }
    return static_cast<std::int32_t>(positions);
}

int RunPeaks(const PeaksOptions& options, const GlobalOptions& global) {
    if (options.png.empty() && options.csv.empty()) {
        throw UsageError("peaks: give --out FILE.png, --csv FILE or both");
    }
    const auto inputs = InputsOf(global, options.tone.settingsFile);
    std::unique_ptr<OutputFile> png;
    std::unique_ptr<OutputFile> csv;
    std::vector<const OutputFile*> written;
    if (!options.png.empty()) {
        png = std::make_unique<OutputFile>(options.png, options.output.overwrite, inputs);
        written.push_back(png.get());
    }
    if (!options.csv.empty()) {
        csv = std::make_unique<OutputFile>(options.csv, options.output.overwrite, inputs);
        written.push_back(csv.get());
    }

    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedClip clip(session, options.tone);
    const std::int32_t channels = clip.CheckedChannelCount();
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

    PeakOverview overview{
        double(options.start) / double(clip.Info().sampleRate), double(options.peakRate), {}};
    // Lanes and columns in the order the WAV and the exported clips store
    // the channels (5.1: L R C LFE Ls Rs).
    for (const std::size_t index : ContainerChannelOrder(channels)) {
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
    app->add_option("--rate", options->peakRate, "Peak positions per second")
        ->required()
        ->check(FiniteNumber() & CLI::Range(0.001f, 1000000.0f));
    app->add_option("--out", options->png, "Write the overview as a PNG");
    app->add_option("--csv", options->csv, "Write the peaks as CSV");
    app->add_option("--start", options->start,
                    "First sample covered, at the clip's rate (may be negative)");
    app->add_option("--seconds", options->seconds,
                    "Seconds to cover (default: the clip's duration)")
        ->check(FiniteNumber() & CLI::PositiveNumber);
    app->add_option("--width", options->width, "Width of the PNG in pixels")
        ->check(CLI::Range(200, 16384))
        ->capture_default_str();
    AddToneOptions(*app, options->tone, "--sample-rate");
    AddOutputFlags(*app, options->output);
    return Command{app, [options, &global] { return RunPeaks(*options, global); }};
}

}  // namespace host
