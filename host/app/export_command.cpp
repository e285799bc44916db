// testora-host export: a whole bars-and-tone clip, driven frame by frame as
// a host plays the module's clip out, written with FFmpeg's libraries.
extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "atomic_file.h"
#include "clip_writer.h"
#include "command.h"
#include "frame_buffer.h"
#include "frame_options.h"
#include "frame_planes.h"
#include "host_error.h"
#include "module_session.h"
#include "progress.h"

namespace host {
namespace {

// FrameCount refuses only durations above this, so exactly 86400 seconds still passes.
constexpr double kMaxDurationSeconds = 24.0 * 3600.0;
constexpr double kMaxFrameRate = 1000.0;

struct ExportOptions {
    std::filesystem::path out = "testora.mov";
    double duration = 5.0;
    std::string size = "1920x1080";
    std::string fps = "25";
    std::string format = "8bit";
    bool quiet = false;
    bool overwrite = false;
};

// Six significant digits without trailing zeros, so the duration limit reads "86400" in a message,
// not "86400.000000".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "25", "30000/1001", "29.97", "ntsc", "pal", ...
ClipRate ParseFrameRate(const std::string& text) {
    AVRational rate{};
    if (av_parse_video_rate(&rate, text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0 ||
        av_q2d(rate) > kMaxFrameRate) {
        throw UsageError("bad frame rate '" + text + "': expected a rate such as 25 or " +
                         "30000/1001, at most " + Number(kMaxFrameRate));
    }
    return ClipRate{rate.num, rate.den};
}

// The whole frames nearest the duration, at least one.
std::int64_t FrameCount(double seconds, ClipRate rate) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too; infinity falls to the upper limit.
    if (!(seconds > 0.0) || seconds > kMaxDurationSeconds) {
        throw UsageError("bad duration " + Number(seconds) + ": expected more than 0 and " +
                         "at most " + Number(kMaxDurationSeconds) + " seconds");
    }
    // 5 s at 30000/1001 is 149.85 frames and becomes 150; 0.01 s at 25 fps is 0.25, rounds to 0
    // and is refused below.
    const auto frames = std::llround(seconds * rate.num / rate.den);
    if (frames < 1) {
        throw UsageError("a duration of " + Number(seconds) + " s is shorter than one frame");
    }
    return frames;
}

// The length the frames really take, which may differ from the duration asked for: 150 frames at
// 30000/1001 last 5.005 s. The cast comes first so that nothing is divided as integers.
double Seconds(std::int64_t frames, ClipRate rate) {
    return double(frames) * rate.den / rate.num;
}

// The size is read through an error code, so a size that cannot be read prints as 0.0 MiB instead
// of throwing after the clip is already in place.
std::string Summary(const std::filesystem::path& path, double seconds, const std::string& streams) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    char line[256];
    std::snprintf(line, sizeof line, ": %.1f MiB, %.2f s, ",
                  error ? 0.0 : double(bytes) / (1024.0 * 1024.0), seconds);
    return "wrote " + std::filesystem::absolute(path).string() + line + streams;
}

// The options are parsed and checked before the output file or the module is touched, so a bad
// value costs no module start and leaves no partial file.
int RunExport(const ExportOptions& options, const GlobalOptions& global) {
    const ClipContainer container = ContainerForPath(options.out);
    const FrameSize size = ParseFrameSize(options.size);
    const std::uint32_t pixelFormat = ParseFrameFormat(options.format);
    CheckFrameBytes(size, pixelFormat, 0);
    const ClipRate rate = ParseFrameRate(options.fps);
    const std::int64_t frameCount = FrameCount(options.duration, rate);

    // The clip is written beside its final name and moved there only when
    // complete; anything that stops the export first removes it.
    AtomicFile out(options.out, options.overwrite);
    // ClipWriter is given the partial file by path, so the stream opened here on the same file is
    // closed first.
    out.CloseStream();

    ModuleSession session(ModulePath(global));
    session.Start();

    const ClipFormat format{container, size.width, size.height, rate, 0, 0};
    ClipWriter writer(out.PartialPath(), format);
    // One buffer serves the whole clip: each request draws over the last frame, so a frame must be
    // converted before the next is requested.
    const FrameBuffer frame(size.width, size.height, pixelFormat);
    {
        // The inner scope ends the progress display before the writer finishes and the summary is
        // printed.
        Progress progress(stderr, frameCount, ProgressWanted(options.quiet));
        for (std::int64_t i = 0; i < frameCount; ++i) {
            session.RequestFrame(frame);
            ConvertToPlanes(frame, writer.NextPicture());
            writer.WriteFrame();
            progress.Update(i + 1);
        }
    }
    // Finish must come before Commit, or an incomplete clip would take the final name; Summary
    // follows both because it measures the file at that name.
    writer.Finish();
    out.Commit();
    std::cout << Summary(options.out, Seconds(frameCount, rate), writer.Describe()) << '\n';
    return 0;
}

}  // namespace

Command AddExportCommand(CLI::App& parent, const GlobalOptions& global) {
    // CLI11 keeps references to these fields and fills them when the command line is parsed, after
    // this function has returned. The shared pointer copied into the returned command keeps them
    // alive; global is held by reference and must outlive the command.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* app = parent.add_subcommand(
        "export",
        "Write a bars-and-tone clip: .mov (ProRes 422 HQ, 24-bit PCM) or .mkv (FFV1, "
        "24-bit FLAC)");
    app->add_option("OUT", options->out, "The clip to write, .mov or .mkv")->capture_default_str();
    app->add_option("--duration", options->duration, "Length in seconds")->capture_default_str();
    app->add_option("--size", options->size, "Frame size WIDTHxHEIGHT")->capture_default_str();
    app->add_option("--fps", options->fps, "Frame rate: 25, 30000/1001, ...")
        ->capture_default_str();
    app->add_option("--format", options->format,
                    "The module's pixel format to draw in: 8bit or float")
        ->capture_default_str();
    app->add_flag("--quiet", options->quiet, "No progress bar");
    app->add_flag("--overwrite", options->overwrite, "Replace OUT if it exists");
    return Command{app, [options, &global] { return RunExport(*options, global); }};
}

}  // namespace host
