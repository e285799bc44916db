// The program's own words for whatever its command-line parser found wrong.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace host::cli {

// What to say for a parse failure of root's command line, without the
// parser's own text: which command or option, what was wrong, what to do.
std::string ParseFailureMessage(const CLI::App& root, const CLI::ParseError& error);

}  // namespace host::cli
