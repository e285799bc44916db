// testora-host frame: one colour-bar frame as a picture or as raw bytes.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "host_error.h"
#include "module/frame_buffer.h"
#include "module/frame_options.h"
#include "module/module_session.h"
#include "output/frame_image.h"
#include "output/output_file.h"
#include "output/picture_format.h"

namespace host {
namespace {

// Turns the options of the frame subcommand into one rendered frame, saved as a picture, as raw
// bytes or as both. AddFrameCommand binds the command line to a shared options object, and the
// action it returns passes that object to RunFrame. RunFrame checks the options, opens the
// outputs, has a module session fill the frame buffer, writes the requested outputs and commits
// them last.
struct FrameOptions {
    std::string size = "1920x1080";
    std::string format = "8bit";
    std::filesystem::path png;  // a picture, its format by its extension
    // Stays empty unless --depth is given, which lets RunFrame refuse a depth that comes without a
    // picture.
    std::optional<int> depth;
    std::filesystem::path raw;
    // Held in 64 bits so that CheckFrameBytes sees the number as typed, before RunFrame narrows it
    // to 32 bits.
    std::int64_t rowBytes = 0;
    OutputFlags output;
};

// Writes whole strides, padding included, in the buffer's own row order: 1080 rows with a stride
// of 8000 give 8,640,000 bytes. A short write throws, so RunFrame never reaches its commits.
void WriteRaw(const FrameBuffer& frame, OutputFile& out) {
    const auto rowBytes = static_cast<std::size_t>(frame.RowBytes());
    for (std::int32_t r = 0; r < frame.Height(); ++r) {
        if (std::fwrite(frame.Row(r), 1, rowBytes, out.Stream()) != rowBytes) {
            throw HostError("cannot write " + out.DisplayName() + ": " + std::strerror(errno));
        }
    }
}

int RunFrame(const FrameOptions& options, const GlobalOptions& global) {
    if (options.png.empty() && options.raw.empty()) {
        throw UsageError("frame: give --out FILE.png, --raw FILE or both");
    }
    if (options.depth && options.png.empty()) {
        throw UsageError("--depth is the picture's: give --out FILE too");
    }
    const FrameSize size = ParseFrameSize(options.size);
    const std::uint32_t pixelFormat = ParseFrameFormat(options.format);
    // Must stay ahead of the cast to int32_t below, where 4294967296 would turn into 0, the value
    // that asks for the least stride.
    CheckFrameBytes(size, pixelFormat, options.rowBytes);

    // Every output is opened before any work, so a bad path fails early and
    // leaves nothing behind.
    const auto inputs = InputsOf(global);
    std::unique_ptr<OutputFile> png;
    std::unique_ptr<OutputFile> raw;
    // Borrowed pointers: png and raw own the files and have to live until ReportWritten is done.
    std::vector<const OutputFile*> written;
    PictureFormat pictureFormat;
    if (!options.png.empty()) {
        png = std::make_unique<OutputFile>(options.png, options.output.overwrite, inputs);
        // Set only when a picture is wanted, so later uses are guarded by png.
        pictureFormat = PictureFormatFor(options.png, options.depth, png->IsStream());
        written.push_back(png.get());
    }
    if (!options.raw.empty()) {
        raw = std::make_unique<OutputFile>(options.raw, options.output.overwrite, inputs);
        written.push_back(raw.get());
    }

    ModuleSession session(ModulePath(global));
    session.Start();
    const FrameBuffer frame(size.width, size.height, pixelFormat,
                            static_cast<std::int32_t>(options.rowBytes));
    session.RequestFrame(frame);

    if (png) {
        WritePicture(frame, pictureFormat, *png);
    }
    if (raw) {
        WriteRaw(frame, *raw);
    }
    // Both files are written before either is committed, so a failed raw write also leaves the
    // picture uncommitted.
    if (png) {
        png->Commit();
    }
    if (raw) {
        raw->Commit();
    }
    const std::string raster = std::to_string(size.width) + "x" + std::to_string(size.height);
    // With both outputs the picture's format name is the one shown; the raw wording appears only
    // when there is no picture.
    ReportWritten(written, options.output.quiet,
                  png ? raster + ", " + pictureFormat.name : raster + ", the frame's bytes");
    return 0;
}

}  // namespace

Command AddFrameCommand(CLI::App& parent, const GlobalOptions& global) {
    // CLI11 fills these fields during parsing, after this function has returned, so the returned
    // action shares ownership to keep them alive.
    auto options = std::make_shared<FrameOptions>();
    CLI::App* app = parent.add_subcommand("frame", "Draw one colour-bar frame");
    app->add_option("--size", options->size, "Frame size (default 1920x1080)")
        ->option_text("WIDTHxHEIGHT");
    app->add_option("--format", options->format, "Pixel format: 8bit (default) or float")
        ->option_text("8bit|float")
        ->check(cli::OneOf({"8bit", "float"}));
    cli::AddOutOption(*app, options->png,
                      "Write the frame as a picture (BT.601, clipped), its format by its "
                      "extension: .png (8-bit), .tif or .tiff (16-bit), .dpx (10-bit)");
    app->add_option("--depth", options->depth,
                    "Bits a component of the picture: PNG 8 or 16, TIFF 8 or 16, DPX 10 or 16")
        ->option_text("BITS")
        ->check(cli::OneOf({"8", "10", "16"}));
    app->add_option("--raw", options->raw,
                    "Write the frame's bytes as they are in memory: rows bottom-up, each "
                    "row-stride bytes")
        ->option_text("FILE");
    app->add_option("--row-bytes", options->rowBytes, "Row stride in bytes (default 0: the least)")
        ->option_text("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::int64_t value = 0;
                // Text that is no integer, or one too large for 64 bits, fails the cast; -1
                // converts but fails the second test. A non-empty return is the error message, an
                // empty one accepts the text.
                if (!CLI::detail::lexical_cast(text, value) || value < 0) {
                    return "a row stride is 0 (the least) or a number of bytes, not " + text;
                }
                return std::string();
            },
            ""));
    AddOutputFlags(*app, options->output);
    // global is captured by reference and must outlive the returned command.
    return Command{app, [options, &global] { return RunFrame(*options, global); }};
}

}  // namespace host
