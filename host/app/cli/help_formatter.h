// The help of every command, in the program's words: each option with the
// placeholder it was given (FILE, HZ, TIME) and its description, never the
// parser's type names, ranges or defaults.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace host::cli {

class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* option) const override;
};

std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter();

}  // namespace host::cli
