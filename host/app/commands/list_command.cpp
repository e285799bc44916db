// testora-host list: plug-in files described as a host scans its plug-in
// folder, without loading any of them.
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/json_output.h"
#include "cli/messages.h"
#include "commands/command.h"
#include "host_error.h"
#include "module/plugin_description.h"

namespace host {
namespace {

// Turns the given paths, or the module's own folder when there are none, into a list of distinct
// files, and has DescribePluginFile look at each. Text is printed file by file, while JSON is
// gathered in one array and printed at the end. A file that is no plug-in is listed with its
// reason and does not stop the run, but a missing path or unreadable folder ends it with
// UsageError before anything is printed.
struct ListOptions {
    std::vector<std::filesystem::path> paths;
    bool json = false;
};

// The files to look at: each named file, and the files directly inside each
// named folder in name order; each file once, however often it is named.
std::vector<std::filesystem::path> FilesToScan(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> files;
    std::set<std::filesystem::path> seen;
    const auto add = [&](const std::filesystem::path& file) {
        std::error_code error;
        // The resolved path is only the key for spotting duplicates, so dir/../a and a count as
        // one file; the list keeps the spelling first met. If resolving fails, the path as given
        // is the key.
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(file, error);
        if (seen.insert(error ? file : canonical).second) {
            files.push_back(file);
        }
    };
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> inside;
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                // A separate error code keeps a failed check of one entry from being reported as a
                // failure of the folder. Such an entry counts as no directory and stays in the
                // list; subfolders are skipped, not descended into.
                std::error_code ignored;
                if (!entry.is_directory(ignored)) {
                    inside.push_back(entry.path());
                }
            }
            if (error) {
                throw UsageError("cannot read the folder " + cli::Quoted(path) + ": " +
                                 error.message());
            }
            // Directory iteration has no fixed order, so sorting makes the output repeatable. Only
            // this folder's files are sorted; the arguments keep their own order.
            std::sort(inside.begin(), inside.end());
            std::for_each(inside.begin(), inside.end(), add);
        } else if (std::filesystem::exists(path, error)) {
            add(path);
        } else {
            throw UsageError(cli::NotFound(path, error, "file or folder"));
        }
    }
    return files;
}

int RunList(const ListOptions& options, const GlobalOptions& global) {
    std::vector<std::filesystem::path> paths = options.paths;
    if (paths.empty()) {
        paths.push_back(ModulePath(global).parent_path());
    }
    nlohmann::json json = nlohmann::json::array();
    bool anyPlugin = false;
    for (const std::filesystem::path& file : FilesToScan(paths)) {
        std::string reason;
        const auto description = DescribePluginFile(file, reason);
        anyPlugin = anyPlugin || description.has_value();
        if (options.json) {
            json.push_back(description ? ToJson(*description, false)
                                       : nlohmann::json{{"path", file.string()},
                                                        {"plugin", false},
                                                        {"reason", reason}});
        } else if (description) {
            PrintDescription(std::cout, *description, false);
        } else {
            std::cout << file.string() << ": not a plug-in (" << reason << ")\n";
        }
    }
    // With no files at all this still prints an object with an empty array, and the exit code is
    // the failure one.
    if (options.json) {
        cli::PrintJson(std::cout, {{"files", json}});
    }
    // As grep: 1 when nothing found is what was looked for.
    return anyPlugin ? 0 : kExitFailure;
}

}  // namespace

Command AddListCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* app = parent.add_subcommand(
        "list",
        "Describe plug-in files without loading them, as a host scans its plug-in folder (exit "
        "1 when none is a plug-in)");
    app->add_option("paths", options->paths,
                    "Plug-in files or folders (default: the folder of the module)");
    app->add_flag("--json", options->json, "Print the descriptions as JSON");
    // The lambda shares ownership of the options, which the parser fills after this function has
    // returned. The global options are held by reference and must outlive the command.
    return Command{app, [options, &global] { return RunList(*options, global); }};
}

}  // namespace host
