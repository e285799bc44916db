/*
 * Registers the options that commands share and builds the validators that check their values.
 * Each validator follows CLI11's convention: it returns an empty string to accept the text, or the
 * complete message to refuse it. The validators only check and leave the text as typed, so the
 * parser still converts it into the bound variable afterwards. They capture their bounds and
 * wording by value because they outlive the call that made them.
 */
#include "cli/flags.h"

#include <cmath>

#include "cli/units.h"

namespace host {

void AddOutputFlags(CLI::App& app, OutputFlags& flags) {
    app.add_flag("-y,--overwrite", flags.overwrite, "Replace existing files");
    app.add_flag("-q,--quiet", flags.quiet,
                 "No progress and no closing line naming what was written");
}

namespace cli {
namespace {

// From this upper bound on, WholeNumber's message says "up" instead of printing the limit; the
// limit itself is still enforced.
constexpr long long kUnboundedWhole = 1'000'000'000'000'000;

// The finite check matters for NaN, which is neither below the least nor above the most and would
// pass the range test in Number.
bool ReadNumber(const std::string& text, double& value) {
    return CLI::detail::lexical_cast(text, value) && std::isfinite(value);
}

}  // namespace

// The option text FILE is the placeholder that HelpFormatter prints after the option.
CLI::Option* AddOutOption(CLI::App& app, std::filesystem::path& out, const std::string& what) {
    return app.add_option("-o,--out", out, what)->option_text("FILE");
}

std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word is tested before the last, so a single word stands alone. For 1, 2, 6 the
        // separators are nothing, a comma and " or ", giving "1, 2 or 6".
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

CLI::Validator Number(const std::string& what, double least, double most) {
    return CLI::Validator(
        [=](std::string& text) {
            double value = 0.0;
            if (!ReadNumber(text, value) || value < least || value > most) {
                return "expected " + what + " from " + NumberText(least) + " to " +
                       NumberText(most) + ", not '" + text + "'";
            }
            return std::string();
        },
        "");
}

CLI::Validator PositiveNumber(const std::string& what, double most) {
    return CLI::Validator(
        [=](std::string& text) {
            double value = 0.0;
            // Zero itself is refused here, while the upper bound is allowed.
            if (!ReadNumber(text, value) || !(value > 0.0) || value > most) {
                return "expected " + what + " above 0 and at most " + NumberText(most) + ", not '" +
                       text + "'";
            }
            return std::string();
        },
        "");
}

CLI::Validator WholeNumber(const std::string& what, long long least, long long most) {
    return CLI::Validator(
        [=](std::string& text) {
            long long value = 0;
            if (!CLI::detail::lexical_cast(text, value) || value < least || value > most) {
                // A bound past any count a person types is no news to them.
                const std::string upTo =
                    most >= kUnboundedWhole ? " up" : " to " + std::to_string(most);
                return "expected " + what + ", a whole number from " + std::to_string(least) +
                       upTo + ", not '" + text + "'";
            }
            return std::string();
        },
        "");
}

CLI::Validator Integer(const std::string& what) {
    return CLI::Validator(
        [=](std::string& text) {
            long long value = 0;
            // With no range to test, the one refusal is text that does not convert to a long long.
            if (!CLI::detail::lexical_cast(text, value)) {
                return "expected " + what + ", a whole number, not '" + text + "'";
            }
            return std::string();
        },
        "");
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
    return CLI::Validator(
        [=](std::string& text) {
            for (const std::string& word : words) {
                // The match is exact, so a different case is refused, though it may come back as a
                // suggestion.
                if (text == word) {
                    return std::string();
                }
            }
            return "expected " + Alternatives(words) + ", not '" + text + "'" +
                   DidYouMean(text, words);
        },
        "");
}

std::string NotFound(const std::filesystem::path& path, const std::error_code& error,
                     const std::string& what) {
    // "Not a directory" counts as missing too: it is what a.txt/b gives when a.txt is a plain
    // file.
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory) {
        return "cannot read " + Quoted(path) + ": " + error.message();
    }
    return "no such " + what + ": " + Quoted(path);
}

CLI::Validator ExistingInput() {
    return CLI::Validator(
        [](std::string& text) {
            // A lone dash is accepted without looking for a file of that name.
            if (text == "-") {
                return std::string();
            }
            std::error_code error;
            const std::filesystem::file_status status = std::filesystem::status(text, error);
            // Also false when the look-up itself failed, for instance for lack of permission;
            // NotFound then tells the two apart by the error.
            if (!std::filesystem::exists(status)) {
                return NotFound(text, error, "file");
            }
            if (std::filesystem::is_directory(status)) {
                return Quoted(text) + " is a folder, not a file";
            }
            return std::string();
        },
        "");
}

}  // namespace cli
}  // namespace host
