// testora-host info: one plug-in file described with its resources table,
// and its bitmap as a PNG; the file is read, not loaded.
#include <algorithm>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/json_output.h"
#include "cli/messages.h"
#include "commands/command.h"
#include "host_error.h"
#include "module/plugin_description.h"
#include "output/bitmap_image.h"
#include "output/output_file.h"
#include "sdk/resources.h"

namespace host {
namespace {

// Describes one plug-in file as text or JSON and can also save its bitmap as a PNG. AddInfoCommand
// binds the options and returns an action that calls RunInfo. RunInfo settles the path, opens the
// PNG if one is wanted, reads the description and resources together, saves the bitmap and prints
// the report last.
struct InfoOptions {
    std::filesystem::path module;
    std::filesystem::path bitmap;
    bool json = false;
    OutputFlags output;
};

int RunInfo(const InfoOptions& options, const GlobalOptions& global) {
    // A file named on the command line wins over the module from the global options.
    const std::filesystem::path path = options.module.empty() ? ModulePath(global) : options.module;
    CheckPluginFileKind(path);
    // The output is opened before any work, so a bad path fails early.
    std::unique_ptr<OutputFile> png;
    if (!options.bitmap.empty()) {
        png = std::make_unique<OutputFile>(options.bitmap, options.output.overwrite,
                                           std::vector<std::filesystem::path>{path});
        RequireExtension(*png, options.bitmap, {".png"}, "PNG");
    }
    std::string reason;
    std::vector<platform::ModuleResource> resources;
    // One call yields both the description and the resources searched below; an empty result ends
    // the command with reason in the message.
    const auto description = DescribePluginFile(path, reason, &resources);
    if (!description) {
        throw UsageError(cli::Quoted(path) + " is not a plug-in: " + reason);
    }
    if (png) {
        // Type and name must both match, and the first such resource is taken.
        const auto bitmap = std::find_if(resources.begin(), resources.end(), [](const auto& r) {
            return r.type == sdk::kBitmapType && r.name == sdk::kBitmapName;
        });
        if (bitmap == resources.end()) {
            throw HostError(cli::Quoted(path) + " has no bitmap " + sdk::kBitmapName);
        }
        WriteBitmapPng(bitmap->bytes, *png);
        // Committed before anything is printed, so a missing bitmap or a failed write ends the
        // command without a report.
        png->Commit();
    }
    std::ostream& report = ReportStream();
    if (options.json) {
        cli::PrintJson(report, ToJson(*description, true));
    } else {
        PrintDescription(report, *description, true);
    }
    if (png) {
        ReportWritten({png.get()}, options.output.quiet);
    }
    return 0;
}

}  // namespace

Command AddInfoCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* app = parent.add_subcommand(
        "info", "Describe one plug-in file and its resources, without loading it");
    app->add_option("module", options->module, "The plug-in file (default: the module)");
    auto* out = cli::AddOutOption(*app, options->bitmap, "Write the plug-in's bitmap as a PNG");
    // Both spellings store into the same field, so they exclude each other rather than let one
    // replace the other's path.
    cli::AddOldSpelling(*app, "--bitmap", "--out", options->bitmap)->excludes(out);
    app->add_flag("--json", options->json, "Print the description as JSON");
    AddOutputFlags(*app, options->output);
    // The action co-owns the options but only refers to global, which must outlive it.
    return Command{app, [options, &global] { return RunInfo(*options, global); }};
}

}  // namespace host
