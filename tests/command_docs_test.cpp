// The manual page, the bash completion and the README's option tables
// against what testora-host --help says: every command has its section, its
// completion and its table, and every option the help lists is in each, and
// nothing else is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/algorithm/string/join.hpp>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

namespace {

using Names = std::set<std::string>;

// One option as the help lists it: its names ("-o", "--out") and the values
// it is limited to, if the help names them ("tone|ident").
struct HelpOption {
    std::vector<std::string> names;
    std::vector<std::string> choices;
};

struct Help {
    std::vector<HelpOption> options;
    std::vector<std::string> commands;
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// What testora-host COMMAND... --help lists: option lines start with two
// spaces and a dash, in the Options section or any group of options (the
// old names); command lines name the command, in the Subcommands section.
Help HelpOf(const std::vector<std::string>& command) {
    std::vector<std::string> arguments = command;
    arguments.push_back("--help");
    const HostResult result = RunHost(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Help help;
    std::string section;
    for (const std::string& line : Split(result.out, '\n')) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            continue;
        }
        std::smatch match;
        if (section != "Subcommands:" &&
            std::regex_search(line, match, std::regex("^  (-[^ ]+)"))) {
            HelpOption option{Split(match[1], ','), {}};
            // The value's name, when it lists the values ("8bit|float"); a
            // placeholder among them ("N|random") is not one.
            if (std::regex_search(line, match, std::regex("^  -[^ ]+ ([^ ]*\\|[^ ]*)"))) {
                for (const std::string& value : Split(match[1], '|')) {
                    if (!std::regex_match(value, std::regex("[A-Z]+"))) {
                        option.choices.push_back(value);
                    }
                }
            }
            help.options.push_back(option);
        } else if (section == "Subcommands:" &&
                   std::regex_search(line, match, std::regex("^  ([a-z][a-z0-9-]*) "))) {
            help.commands.push_back(match[1]);
        }
    }
    return help;
}

std::string Joined(const std::vector<std::string>& words) {
    return boost::algorithm::join(words, " ");
}

// Every command and command's command, by its words: {} is the program.
std::map<std::string, Help> AllHelp() {
    std::map<std::string, Help> all;
    std::vector<std::vector<std::string>> pending = {{}};
    while (!pending.empty()) {
        const std::vector<std::string> command = pending.back();
        pending.pop_back();
        const Help help = HelpOf(command);
        for (const std::string& name : help.commands) {
            std::vector<std::string> deeper = command;
            deeper.push_back(name);
            pending.push_back(deeper);
        }
        all[Joined(command)] = help;
    }
    return all;
}

const std::map<std::string, Help>& Commands() {
    static const std::map<std::string, Help> all = AllHelp();
    return all;
}

// Every name of every option a command's help lists; a command's own --help
// (every command has it) is said once, for the program.
Names OptionNames(const std::string& command, const Help& help, bool longOnly) {
    Names names;
    for (const HelpOption& option : help.options) {
        for (const std::string& name : option.names) {
            const bool isHelp = name == "-h" || name == "--help";
            if ((!isHelp || command.empty()) && (!longOnly || name.rfind("--", 0) == 0)) {
                names.insert(name);
            }
        }
    }
    return names;
}

// The manual's definitions, by section: a definition is a line that starts
// with a bold option and opens an indented block (scdoc's "*--x* _V_" with a
// tab-indented description). The program's own options are in OPTIONS, each
// command's in its subsection of COMMANDS, "settings new" for a command's
// command.
std::map<std::string, Names> ManualDefinitions() {
    std::ifstream in(TESTORA_MANUAL_PATH);
    EXPECT_TRUE(in) << TESTORA_MANUAL_PATH;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::map<std::string, Names> sections;
    std::string heading, subheading;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".SH ", 0) == 0) {
            heading = line.substr(4);
            subheading.clear();
            if (heading == "COMMANDS" || heading == "OPTIONS") {
                sections[heading];
            }
        } else if (line.rfind(".SS ", 0) == 0 && heading == "COMMANDS") {
            subheading = line.substr(4);
            sections[subheading];
        } else if (line.rfind("\\fB-", 0) == 0 && i + 1 < lines.size() &&
                   lines[i + 1].rfind(".RS", 0) == 0) {
            const std::string section = heading == "OPTIONS"    ? ""
                                        : heading == "COMMANDS" ? subheading
                                                                : "-";
            if (section == "-") {
                continue;
            }
            const std::regex bold("\\\\fB(-[^\\\\ ]+)\\\\fR");
            for (auto it = std::sregex_iterator(line.begin(), line.end(), bold);
                 it != std::sregex_iterator(); ++it) {
                sections[section].insert((*it)[1]);
            }
        }
    }
    sections.erase("COMMANDS");
    sections.erase("OPTIONS");
    return sections;
}

// The README's option tables, by command ("" the program's, "tone flags"
// the shared one): a table headed by `testora-host COMMAND...` (or "tone
// flags"), each row's first cell naming its option in code spans ("`-o`,
// `--out FILE`"); a row "tone flags" stands for that table's options.
std::map<std::string, Names> ReadmeTables() {
    std::ifstream in(TESTORA_README_PATH);
    EXPECT_TRUE(in) << TESTORA_README_PATH;
    std::map<std::string, Names> tables;
    std::map<std::string, bool> takesToneFlags;
    std::string table;
    bool inTable = false;
    const std::regex header("^\\| (?:`testora-host([a-z ]*)`|(tone flags)) \\| \\|$");
    const std::regex firstCell("^\\|((?:[^|\\\\]|\\\\.)*)\\|");
    const std::regex codeSpan("`(-[^` ]+)[^`]*`");
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of(' '));
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            table = match[2].matched ? std::string("tone flags") : std::string(match[1]);
            if (!table.empty() && table[0] == ' ') {
                table.erase(0, 1);
            }
            tables[table];
            inTable = true;
        } else if (inTable && line.rfind("|---", 0) != 0 &&
                   std::regex_search(line, match, firstCell)) {
            const std::string cell = match[1];
            if (cell == " tone flags ") {
                takesToneFlags[table] = true;
            }
            for (auto it = std::sregex_iterator(cell.begin(), cell.end(), codeSpan);
                 it != std::sregex_iterator(); ++it) {
                tables[table].insert((*it)[1]);
            }
        } else if (line.rfind("|", 0) != 0) {
            inTable = false;
        }
    }
    for (const auto& [name, takes] : takesToneFlags) {
        tables[name].insert(tables["tone flags"].begin(), tables["tone flags"].end());
    }
    return tables;
}

// What the completion offers for words (testora-host's path first, as the
// completion runs it), the cursor on the word at index cursor, run in folder.
std::vector<std::string> Complete(const std::vector<std::string>& words, std::size_t cursor,
                                  const std::string& folder = "/") {
    std::vector<std::string> arguments = {
        "--norc",
        "--noprofile",
        "-c",
        "cd \"$1\" && source \"$2\" && shift 2 && COMP_CWORD=$1 && shift && COMP_WORDS=(\"$@\") "
        "&& _testora_host && printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        folder,
        TESTORA_COMPLETION_PATH,
        std::to_string(cursor)};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const HostResult result = RunProgram("bash", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> offered;
    for (const std::string& line : Split(result.out, '\n')) {
        if (!line.empty()) {
            offered.push_back(line);
        }
    }
    return offered;
}

// The completion at the end of testora-host COMMAND... then words.
std::vector<std::string> CompleteAfter(const std::string& command,
                                       const std::vector<std::string>& words,
                                       const std::string& folder = "/") {
    std::vector<std::string> all = {TESTORA_HOST_PATH};
    for (const std::string& word : Split(command, ' ')) {
        all.push_back(word);
    }
    all.insert(all.end(), words.begin(), words.end());
    return Complete(all, all.size() - 1, folder);
}

Names AsSet(const std::vector<std::string>& words) {
    return Names(words.begin(), words.end());
}

TEST(CommandDocsTest, TheManualHasASectionForEveryCommandAndNoOther) {
    Names commands;
    for (const auto& [command, help] : Commands()) {
        commands.insert(command);
    }
    Names sections;
    for (const auto& [section, names] : ManualDefinitions()) {
        sections.insert(section);
    }
    sections.insert("");  // OPTIONS
    EXPECT_EQ(sections, commands);
}

TEST(CommandDocsTest, TheManualDefinesEveryOptionTheHelpListsAndNoOther) {
    const std::map<std::string, Names> manual = ManualDefinitions();
    for (const auto& [command, help] : Commands()) {
        const auto section = manual.find(command);
        const Names defined = section == manual.end() ? Names{} : section->second;
        EXPECT_EQ(defined, OptionNames(command, help, false))
            << "the manual's section for 'testora-host " << command << "'";
    }
}

// Every command's table in the README lists the options its help lists,
// but those every command shares (-h, -y, -q: the conventions' table), and
// nothing else.
TEST(CommandDocsTest, TheReadmeTablesListEveryOptionTheHelpListsAndNoOther) {
    const Names shared = {"-h", "--help", "-y", "--overwrite", "-q", "--quiet"};
    const std::map<std::string, Names> readme = ReadmeTables();
    ASSERT_TRUE(readme.count("tone flags")) << "the README's table of the tone flags";
    for (const auto& [command, help] : Commands()) {
        Names expected;
        for (const std::string& name : OptionNames(command, help, false)) {
            if (!shared.count(name)) {
                expected.insert(name);
            }
        }
        const auto table = readme.find(command);
        if (expected.empty() && table == readme.end()) {
            continue;  // a command of commands, as settings
        }
        EXPECT_EQ(table == readme.end() ? Names{} : table->second, expected)
            << "the README's table of 'testora-host " << command << "'";
    }
}

TEST(CommandDocsTest, CompletionOffersEveryCommandAndLongOptionTheHelpLists) {
    for (const auto& [command, help] : Commands()) {
        Names options = OptionNames(command, help, true);
        options.insert("--help");
        EXPECT_EQ(AsSet(CompleteAfter(command, {"--"})), options)
            << "the options of 'testora-host " << command << "'";
        if (!help.commands.empty()) {
            EXPECT_EQ(AsSet(CompleteAfter(command, {""})), AsSet(help.commands))
                << "the commands of 'testora-host " << command << "'";
        }
    }
}

TEST(CommandDocsTest, CompletionOffersTheValuesTheHelpAllowsUnderEveryName) {
    const ScratchDirectory folder;
    for (const char* name : {"a.png", "b.wav", "c.csv", "d.mov"}) {
        std::ofstream(folder / name);
    }
    for (const auto& [command, help] : Commands()) {
        for (const HelpOption& option : help.options) {
            const std::vector<std::string> values =
                CompleteAfter(command, {option.names.back(), ""}, folder.Path());
            if (!option.choices.empty()) {
                EXPECT_EQ(AsSet(values), AsSet(option.choices))
                    << "testora-host " << command << " " << option.names.back();
            }
            // Every other name of the option (-o for --out) takes the same.
            for (std::size_t a = 0; a + 1 < option.names.size(); ++a) {
                EXPECT_EQ(CompleteAfter(command, {option.names[a], ""}, folder.Path()), values)
                    << "testora-host " << command << " " << option.names[a];
            }
        }
    }
}

TEST(CommandDocsTest, CompletionOffersCodecsByContainerAndFilesByExtension) {
    const ScratchDirectory folder;
    for (const char* name : {"a.png", "b.wav", "c.csv", "d.mov", "e.txt"}) {
        std::ofstream(folder / name);
    }
    std::filesystem::create_directory(folder / "clips");
    struct Case {
        std::vector<std::string> words;  // after testora-host; the cursor on the last
        Names offered;
    };
    const Case cases[] = {
        {{"export", "--codec", "prores-"},
         {"prores-hq", "prores-422", "prores-lt", "prores-proxy", "prores-4444"}},
        {{"export", "out.mxf", "--codec", "d"},
         {"dnxhr-hqx", "dnxhd-120", "dnxhd-145", "dnxhd-185", "dnxhd-185x", "dnxhd-220",
          "dnxhd-220x"}},
        {{"export", "out.mkv", "--codec", ""}, {"ffv1"}},
        {{"export", "out.mp4", "--codec", ""}, {"h264"}},
        {{"export", "-o", "out.mkv", "--codec", ""}, {"ffv1"}},
        {{"export", "-", "--codec", ""}, {"rawvideo", "ffv1"}},
        {{"export", "--container", "mkv", "-", "--codec", ""}, {"ffv1"}},
        {{"export", "--container=", "mxf", "--codec", "x"}, {"xdcam-hd422"}},
        {{"--module", "m.so", "export", "--quiet", "out.nut", "--codec", "r"}, {"rawvideo"}},
        {{"export", "--codec="},
         {"prores-hq", "prores-422", "prores-lt", "prores-proxy", "prores-4444", "v210",
          "dnxhd-120", "dnxhd-145", "dnxhd-185", "dnxhd-185x", "dnxhd-220", "dnxhd-220x"}},
        {{"export", "--codec=", "v"}, {"v210"}},
        {{"export", "--ident", "ebu-"}, {"ebu-stereo-1k", "ebu-stereo-400", "ebu-5.1"}},
        {{"export", ""}, {"clips", "d.mov", "-"}},
        {{"export", "out.mov", ""}, {}},
        {{"frame", "--out", ""}, {"clips", "a.png"}},
        {{"audio", "--out", ""}, {"clips", "b.wav"}},
        {{"peaks", "--csv", ""}, {"clips", "c.csv"}},
        {{"info", "-o", ""}, {"clips", "a.png"}},
        {{"verify", ""}, {"clips", "a.png", "b.wav", "c.csv", "d.mov", "e.txt"}},
        {{"settings", ""}, {"new", "show", "edit"}},
        {{"audio", "--chunk", ""}, {"random"}},
        {{"peaks", "--rate", ""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {TESTORA_HOST_PATH};
        for (const std::string& word : c.words) {
            // bash splits --option=value at the '='.
            if (word.size() > 1 && word.back() == '=') {
                words.push_back(word.substr(0, word.size() - 1));
                words.push_back("=");
            } else {
                words.push_back(word);
            }
        }
        EXPECT_EQ(AsSet(Complete(words, words.size() - 1, folder.Path())), c.offered)
            << "testora-host " << Joined(c.words);
    }
    // The output named after the cursor chooses the codecs too.
    EXPECT_EQ(AsSet(Complete({TESTORA_HOST_PATH, "export", "--codec", "", "out.nut"}, 3)),
              (Names{"rawvideo", "ffv1"}));
}

TEST(CommandDocsTest, CompletionOffersThePresetsTheProgramLists) {
    const HostResult listed = RunHost({"export", "--list-presets"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    Names presets;
    for (const std::string& line : Split(listed.out, '\n')) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex("^([a-z0-9.-]+): "))) {
            presets.insert(match[1]);
        }
    }
    ASSERT_FALSE(presets.empty()) << listed.out;
    EXPECT_EQ(AsSet(CompleteAfter("export", {"--preset", ""})), presets);
}

}  // namespace
