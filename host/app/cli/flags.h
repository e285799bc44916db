// The flags every command spells alike, and checks of values worded in the
// program's terms: each check's message names what the value is and the
// values it takes, never the parser's types or ranges.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace host {

// What every command that writes files says about its outputs.
struct OutputFlags {
    bool overwrite = false;  // -y, --overwrite: replace existing regular files
    bool quiet = false;      // -q, --quiet: no progress and no closing line
};
void AddOutputFlags(CLI::App& app, OutputFlags& flags);

namespace cli {

// -o, --out FILE: the command's output.
CLI::Option* AddOutOption(CLI::App& app, std::filesystem::path& out, const std::string& what);

// An old spelling kept for one release: it sets what newName sets, listed
// apart in the help, and each use warns that the name changed.
template <typename T>
CLI::Option* AddOldSpelling(CLI::App& app, const std::string& oldName, const std::string& newName,
                            T& variable) {
    return app.add_option(oldName, variable, "Old name of " + newName)
        ->group(kOldNamesGroup)
        ->option_text("VALUE")
        ->each([oldName, newName](const std::string&) {
            Warn(oldName + " is now " + newName + "; the old name goes in the next release");
        });
}

// A number from least to most (with digits as the user writes them:
// "a frequency in Hz from 1 to 384000"); what names the value.
CLI::Validator Number(const std::string& what, double least, double most);
// A number above zero and at most most.
CLI::Validator PositiveNumber(const std::string& what, double most);
// A whole number from least to most.
CLI::Validator WholeNumber(const std::string& what, long long least, long long most);
// A whole number of what, any size the program holds.
CLI::Validator Integer(const std::string& what);
// One of words; a near miss is suggested.
CLI::Validator OneOf(const std::vector<std::string>& words);
// A file to read that exists and is no folder.
CLI::Validator ExistingInput();
// What to say of a name that leads nowhere, error being what
// std::filesystem::status said: "no such WHAT: 'name'", or, when something
// other than a missing name stopped the look-up (a loop of links, a folder
// that may not be searched), "cannot read 'name': " and the system's reason.
std::string NotFound(const std::filesystem::path& path, const std::error_code& error,
                     const std::string& what);

// "1, 2 or 6".
std::string Alternatives(const std::vector<std::string>& words);

}  // namespace cli
}  // namespace host
