/*
 * Replaces what CLI11 prints after an option's name in the help with the program's own
 * placeholder.
 */
#include "cli/help_formatter.h"

namespace host::cli {

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // Positionals show their name alone, flags nothing.
    if (!option->nonpositional() ||
        (option->get_option_text().empty() && option->get_type_name().empty())) {
        return {};
    }
    // The type name only decides whether a placeholder is due and is not printed; without an
    // option text, VALUE stands in.
    const std::string& text = option->get_option_text();
    return " " + (text.empty() ? std::string("VALUE") : text);
}

std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter() {
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(28);
    return formatter;
}

}  // namespace host::cli
