/*
 * Turns a CLI11 parse error into one message in the program's own words. It finds the deepest
 * command reached, then tries the likeliest causes in turn: a wrong or absent command, an unknown
 * option, and last the kind of error the parser raised. Option names and values are cut out of the
 * parser's English text, so those steps depend on how CLI11 words its errors.
 */
#include "cli/parse_failure.h"

#include <boost/algorithm/string/join.hpp>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace host::cli {
namespace {

// The deepest command that was parsed, and its name as typed:
// "testora-host settings edit".
const CLI::App* DeepestCommand(const CLI::App& root, std::string& path) {
    // An empty filter makes get_subcommands list every subcommand, parsed or not. Each round steps
    // into the first parsed one, and the walk ends at a command with none.
    const CLI::App* current = &root;
    path = kProgram;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const CLI::App* command : current->get_subcommands({})) {
            if (command->parsed()) {
                current = command;
                path += " " + command->get_name();
                deeper = true;
                break;
            }
        }
    }
    return current;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

std::string Joined(const std::vector<std::string>& words) {
    return boost::algorithm::join(words, ", ");
}

// Every option name the command takes, its parents' included (--module).
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // Walking up through the parents matters because an option of the root may be the one mistyped
    // after a subcommand.
    for (const CLI::App* app = &command; app != nullptr; app = app->get_parent()) {
        for (const CLI::Option* option : app->get_options()) {
            if (option->get_group().empty() || option->get_group() == kOldNamesGroup) {
                continue;  // old spellings are not suggested
            }
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
            for (const std::string& name : option->get_snames()) {
                names.push_back("-" + name);
            }
        }
    }
    return names;
}

std::string HelpHint(const std::string& path) {
    return " (" + path + " --help says more)";
}

// The option's name in a parser message "NAME: text" or "NAME is ...".
std::string LeadingName(const std::string& text) {
    // Cuts at the first colon or space, whichever comes first, so both "--rate: text" and "--rate
    // is required" give "--rate".
    return text.substr(0, text.find_first_of(": "));
}

std::string AfterColon(const std::string& text) {
    // Looks for the colon and space as a pair and stops at the first, so later colons stay in the
    // text.
    const std::size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The parser's name for what went wrong (its error's name field may hold
// the command's name instead).
std::string KindOf(const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return "ExtrasError";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        return "RequiredError";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        return "ValidationError";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        return "ConversionError";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return "ArgumentMismatch";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        return "ExcludesError";
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        return "RequiresError";
    }
    // An empty kind matches no case in ParseFailureMessage and leads to its general message.
    return "";
}

}  // namespace

// The order of the checks is the order of precedence: a message further down is reached only when
// no earlier one applied.
std::string ParseFailureMessage(const CLI::App& root, const CLI::ParseError& error) {
    std::string path;
    const CLI::App* command = DeepestCommand(root, path);
    const std::string kind = KindOf(error);
    const std::string text = error.what();

    // A command was due: a name that is none, or nothing.
    const auto commands = CommandNames(*command);
    if (!commands.empty()) {
        std::vector<std::string> words = command->remaining();
        if (words.empty()) {
            // The unmatched words may be held by another command in the tree, so the whole tree is
            // asked when this one has none.
            words = root.remaining(true);
        }
        for (const std::string& word : words) {
            // Words with a leading dash are left for the option check below. If settings is a
            // command, "settngs" is one edit away and gets it as a suggestion.
            if (!word.empty() && word[0] != '-') {
                return "'" + word + "' is not a command of " + path + DidYouMean(word, commands) +
                       "; its commands are " + Joined(commands) + HelpHint(path);
            }
        }
        // No stray word was found, so the command line simply stopped before naming a subcommand.
        if (command->get_subcommands([](const CLI::App* c) { return c->parsed(); }).empty() &&
            (kind == "RequiredError" || kind == "ExtrasError")) {
            return "a command is needed after '" + path + "': " + Joined(commands) + HelpHint(path);
        }
    }

    // An unknown option is named first, whatever else the parser found
    // missing: it is most often the cause.
    std::vector<std::string> extras = command->remaining();
    if (extras.empty()) {
        extras = root.remaining(true);
    }
    for (const std::string& extra : extras) {
        // A lone dash is not an option name, so it can only be reported as an unexpected argument.
        if (extra.size() > 1 && extra[0] == '-' && extra != "-") {
            // The value is cut off before comparing: "--rat=5" is looked up as "--rat", or the
            // extra characters would count as edits.
            const std::string name = extra.substr(0, extra.find('='));
            const std::string suggestion = DidYouMean(name, OptionNames(*command));
            // A suggestion takes the place of the help hint, so the message carries one or the
            // other.
            return "unknown option '" + name + "' for " + path +
                   (suggestion.empty() ? HelpHint(path) : suggestion);
        }
    }
    if (kind == "ExtrasError") {
        // With no leftover word to name, the parser's own text is quoted.
        return "unexpected argument '" + (extras.empty() ? text : extras.front()) + "' for " +
               path + HelpHint(path);
    }
    if (kind == "RequiredError") {
        return command->get_name() + " needs " + LeadingName(text) + HelpHint(path);
    }
    if (kind == "ValidationError") {
        // What follows the name is the validator's own message, such as those built in
        // cli/flags.cpp.
        return LeadingName(text) + ": " + AfterColon(text);
    }
    if (kind == "ConversionError") {
        // "Could not convert: NAME = VALUE", or "NAME: too many inputs for a flag".
        const std::size_t equals = text.find(" = ");
        if (equals != std::string::npos) {
            // For "Could not convert: --rate = fast" the part before the equals sign is "Could not
            // convert: --rate", which leaves "--rate"; skipping the three characters of " = "
            // leaves "fast".
            const std::string name = AfterColon(text.substr(0, equals));
            return name + " does not take '" + text.substr(equals + 3) + "'" + HelpHint(path);
        }
        return LeadingName(text) + " takes no value" + HelpHint(path);
    }
    if (kind == "ArgumentMismatch") {
        const std::string name = LeadingName(text);
        // The error type covers too few and too many values alike, so the parser's wording has to
        // tell them apart.
        if (text.find("missing") != std::string::npos ||
            text.find("At least") != std::string::npos) {
            return name + " needs a value" + HelpHint(path);
        }
        return name + " was given too many values" + HelpHint(path);
    }
    if (kind == "ExcludesError") {
        const std::size_t at = text.find(" excludes ");
        if (at != std::string::npos) {
            // 10 is the length of " excludes " with both spaces, so the second part begins at the
            // other option's name.
            return "give " + text.substr(0, at) + " or " + text.substr(at + 10) + ", not both";
        }
    }
    if (kind == "RequiresError") {
        const std::size_t at = text.find(" requires ");
        if (at != std::string::npos) {
            // " requires " is 10 characters long as well.
            return text.substr(0, at) + " needs " + text.substr(at + 10) + " too";
        }
    }
    // Also reached when an excludes or requires error lacks the expected word in its text.
    return "cannot read the command line" + HelpHint(path);
}

}  // namespace host::cli
