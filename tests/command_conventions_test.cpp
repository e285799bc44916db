// What every command of testora-host does alike: its messages (the
// program's prefix, its own words, never the parser's), the shared output
// flags (-o, -y, -q), --json errors as an object, help without the parser's
// type and range text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The status expected for every refusal below, whether the cause is a mistyped argument, an output
// that already exists, an input that is missing or empty, or binary output onto a terminal. The
// JSON error object must repeat it as exit_code.
constexpr int kExitUsage = 2;

// Words that only the command-line parser writes: its type names, ranges,
// defaults and hints.
const char* const kParserWords[] = {
    "TEXT",   "FLOAT",  "INT:",         " INT ",     "UINT",     "REQUIRED",     "Excludes:",
    "Needs:", " in [",  "not in range", "Could not", "Run with", "not expected", "is required",
    "FAILED", "Value ", "{tone,ident",  ":FILE",     "POSITIVE", "FINITE",
};

// Looks for each word as a plain, case-sensitive substring, so spaces and colons in the list
// count: "Value " matches "Value x" but not "Values". A help text or message that contains a
// listed word even inside a longer one fails. These are EXPECTs, so every word found is reported
// and the caller carries on.
void ExpectOwnWords(const std::string& text, const std::string& what) {
    for (const char* word : kParserWords) {
        EXPECT_THAT(text, Not(HasSubstr(word))) << what << ":\n" << text;
    }
}

// Used for failure labels. Nothing is quoted, so an argument that holds a space or a newline
// cannot be told apart in the result.
std::string Join(const std::vector<std::string>& words) {
    return boost::algorithm::join(words, " ");
}

// The commands a help text lists under "Subcommands:".
std::vector<std::string> ListedCommands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Subcommands:") {
            inside = true;
        } else if (inside && line.rfind("  ", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, so the condition
            // above is a prefix test. Every line indented by two or more spaces counts as a
            // command, so a description that wrapped onto an indented line of its own would add
            // its first word as a false name.
            std::istringstream words(line);
            std::string name;
            words >> name;
            names.push_back(name);
        } else if (inside) {
            // Any line without the indent closes the section, an empty one included, so that
            // indented lines further down, such as options, are not taken for commands.
            inside = false;
        }
    }
    return names;
}

// Walks the tree of commands through the help texts themselves: each help is checked, and the
// commands it lists are queued to be asked for theirs. A new command is therefore covered without
// being named here, but the total at the end has to be raised.
TEST(CommandConventionsTest, EveryHelpIsInTheProgramsOwnWords) {
    // One entry that is an empty list of words, not an empty queue: it stands for the program
    // itself, so the first run is a bare --help.
    std::vector<std::vector<std::string>> pending = {{}};
    int walked = 0;
    while (!pending.empty()) {
        // A copy, because pop_back destroys the element and the words are still needed to build
        // the deeper commands.
        std::vector<std::string> command = pending.back();
        pending.pop_back();
        std::vector<std::string> arguments = command;
        arguments.push_back("--help");
        const HostResult result = RunHost(arguments);
        // Stops the whole test, since a help that failed gives no reliable list of commands to go
        // on with.
        ASSERT_EQ(result.exitCode, 0) << Join(arguments) << "\n" << result.err;
        ExpectOwnWords(result.out, Join(arguments));
        EXPECT_THAT(result.out, HasSubstr("Usage: testora-host")) << Join(arguments);
        for (const std::string& name : ListedCommands(result.out)) {
            // The full path is kept, not only the last word: "settings" listing "new" queues
            // "settings new", which runs as settings new --help.
            std::vector<std::string> deeper = command;
            deeper.push_back(name);
            pending.push_back(deeper);
        }
        // The total guards the walk itself. If ListedCommands stopped recognising the section,
        // only the program's own help would be checked and the loop would end with a count of 1
        // and no other failure.
        ++walked;
    }
    // The program, nine commands, settings' three.
    EXPECT_EQ(walked, 13);
}

// Mistakes on every command: the prefix, the program's words, what to type.
TEST(CommandConventionsTest, MistakesAreSaidInOneStyle) {
    ScratchDirectory dir;
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    // Each entry pairs a command line with a fragment its message must contain; the rest of the
    // wording is free to change. Outputs are named inside the scratch directory so that a command
    // which wrote one despite the mistake is noticed after the loop.
    const Case cases[] = {
        {{"frme"}, "did you mean frame?"},
        {{"settings", "shwo", "x"}, "did you mean show?"},
        {{"frame", "--sise", "640x480"}, "did you mean --size?"},
        {{"export", "--duratoin", "3"}, "did you mean --duration?"},
        {{"audio", "--ovewrite"}, "did you mean --overwrite?"},
        {{"describe", "--modul", "x"}, "did you mean --module?"},
        {{"list", "--jsn"}, "did you mean --json?"},
        {{"info", "--jsno"}, "did you mean --json?"},
        {{"peaks", "--wdth", "300"}, "did you mean --width?"},
        {{"verify", "x.mov", "--stream-vdeo", "0"}, "did you mean --stream-video?"},
        {{"settings", "edit", "x", "--uii", "qt"}, "did you mean --ui?"},
        {{"describe", "--mode", "tonee"},
         "expected tone or ident, not 'tonee' (did you mean tone?)"},
        {{"audio", "--seconds", "0", "-o", dir / "a.wav"}, "--seconds"},
        {{"audio", "--seconds", "abc", "-o", dir / "a.wav"}, "HH:MM:SS"},
        {{"audio"}, "audio needs --out"},
        {{"audio", "--out"}, "--out needs a value"},
        {{"audio", "--count", "5", "--seconds", "1", "-o", dir / "a.wav"}, "not both"},
        {{"describe", "--amplitude-db", "3"}, "from -300 to 0, not '3'"},
        {{"describe", "--frequency", "x"}, "a frequency in Hz from 1 to"},
        {{"export", dir / "a.mov", "--duration", "00:00:3x"}, "a timecode HH:MM:SS:FF"},
        {{"export", dir / "a.mov", "-o", dir / "b.mov"}, "not both"},
        {{"frame", "--row-bytes", "x", "-o", dir / "f.png"}, "a row stride"},
        {{"peaks", "--peak-rate", "0", "--csv", dir / "p.csv"}, "peak positions per second"},
        {{"verify", "--stream-audio", "-1", "x.mov"}, "a stream index"},
        {{"verify", "--expect-duration", "-1", "x.mov"}, "a duration in seconds"},
        {{"verify", "--expect-frequency", "0", "x.mov"}, "a frequency in Hz"},
        {{"verify", "--expect-level-dbfs", "x", "x.mov"}, "a level in dBFS from -200 to 0"},
        {{"verify", "--expect-channels", "65", "x.mov"}, "a channel count"},
        {{"verify", "--expect-signal", "blitz", "x.mov"}, "(did you mean blits?)"},
        {{"settings", "edit", "x.set", "--list-controls", "--ui", "qt"}, "--list-controls"},
        {{"settings", "new", "--channels", "3", dir / "s.bin"}, "expected 1, 2 or 6"},
        {{"frame", "3"}, "unexpected argument '3'"},
        {{"frame", "--size", "16x16", "-o", dir / "f.jpg"}, "name it .png, .tif, .tiff or .dpx"},
        {{"peaks", "--peak-rate", "1", "-o", dir / "p.tif"}, "would be written as PNG"},
        {{"info", "-o", dir / "b.bmp"}, "would be written as PNG"},
        {{"audio", "-o", dir / "a.ogg"}, "name it .wav, .w64, .rf64, .flac, .aif, .aiff or .caf"},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        const std::string what = Join(c.arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << what << "\n" << result.err;
        EXPECT_THAT(result.err, StartsWith("testora-host: ")) << what;
        EXPECT_THAT(result.err, HasSubstr(c.said)) << what << ":\n" << result.err;
        // Exactly one newline means the message is a single line, with no usage text or second
        // complaint after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        ExpectOwnWords(result.err, what);
    }
    // A refused command must not leave even an empty or partial output behind.
    EXPECT_THAT(dir.Files(), IsEmpty());
}

// The output flags of every command that writes: -o names the output, an
// existing one is kept unless -y, and -q leaves out the closing line.
TEST(CommandConventionsTest, OutputFlagsMeanTheSameOnEveryCommand) {
    ScratchDirectory dir;
    struct Case {
        std::vector<std::string> arguments;  // -o OUT follows
        std::string out;
    };
    // Each output has its own name, so the first run of every case finds nothing in its way and
    // the later runs meet the file that run wrote.
    const Case cases[] = {
        {{"frame", "--size", "64x48"}, "f.png"},
        {{"export", "--size", "64x48", "--frames", "2"}, "e.mov"},
        {{"audio", "--count", "100"}, "a.wav"},
        {{"peaks", "--peak-rate", "10"}, "p.png"},
        {{"info"}, "b.png"},
        {{"settings", "new"}, "s.bin"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / c.out;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", out});
        const std::string what = Join(arguments);

        HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << what << "\n" << result.err;
        // The two streams are joined because the name may be reported on either one.
        EXPECT_THAT(result.out + result.err, HasSubstr("'" + out + "'")) << what;
        // Taken after the first run, to show that the refused second run leaves the file alone.
        const auto written = std::filesystem::last_write_time(out);

        result = RunHost(arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << what;
        EXPECT_THAT(result.err, HasSubstr("exists; give -y (--overwrite) to replace it")) << what;
        EXPECT_EQ(std::filesystem::last_write_time(out), written) << what;

        // Both spellings are run against the file that is already there, and with -q a successful
        // run must leave standard error empty too.
        for (const char* overwrite : {"-y", "--overwrite"}) {
            std::vector<std::string> again = arguments;
            again.insert(again.end(), {overwrite, "-q"});
            result = RunHost(again);
            EXPECT_EQ(result.exitCode, 0) << what << " " << overwrite << "\n" << result.err;
            if (c.arguments.front() != "info") {  // info's description is its output
                EXPECT_THAT(result.out, IsEmpty()) << what;
            }
            EXPECT_THAT(result.err, IsEmpty()) << what;
        }
    }
}

// A name is shown quoted and escaped as coreutils shows it, in the closing
// line and in messages alike: a newline in it does not split the line.
TEST(CommandConventionsTest, NamesWithControlCharactersStayOnOneLine) {
    ScratchDirectory dir;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"frame", "--size", "64x48"}, ".png"},
        {{"export", "--size", "64x48", "--frames", "2"}, ".mkv"},
        {{"audio", "--count", "100"}, ".wav"},
        {{"settings", "new"}, ".bin"},
    };
    for (const auto& [command, extension] : cases) {
        const std::string out = dir / ("a\n" + command.front() + extension);
        // For frame this gives '.../a'$'\n''frame.png': the quote closes, the newline is written
        // as the escape $'\n', and the quote opens again. The scratch directory's path is put in
        // as it is, so it must not hold characters that would need escaping themselves.
        const std::string shown =
            "'" + (dir / "a") + "'$'\\n''" + command.front() + extension + "'";
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"-o", out});
        const std::string what = Join(arguments);
        // The order matters: the first run creates the file that makes the second one fail.
        for (const int exitCode : {0, kExitUsage}) {  // written, then refused as it exists
            const HostResult result = RunHost(arguments);
            EXPECT_EQ(result.exitCode, exitCode) << what << "\n" << result.err;
            const std::string said = result.out + result.err;
            EXPECT_THAT(said, HasSubstr(shown)) << what;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << what << ":\n" << said;
        }
    }
}

// With --json a failure is a JSON object on standard output too, and
// whatever JSON a command prints carries its schema version.
TEST(CommandConventionsTest, JsonCommandsPrintErrorsAsObjects) {
    ScratchDirectory dir;
    const std::string missing = dir / "missing.bin";
    // The first two fail on their arguments, the others on a file that is never created, so both
    // kinds of failure have to produce the object.
    const std::vector<std::string> failing[] = {
        {"describe", "--json", "--frequency", "0"},
        {"describe", "--json", "--bogus"},
        {"list", "--json", missing},
        {"info", "--json", missing},
        {"settings", "show", "--json", missing},
        {"verify", "--json", missing},
    };
    for (const auto& arguments : failing) {
        const HostResult result = RunHost(arguments);
        const std::string what = Join(arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << what;
        EXPECT_THAT(result.err, StartsWith("testora-host: ")) << what;
        // With exceptions turned off, text that is not JSON gives a discarded value, which
        // is_object() below rejects, so the failure shows what was printed.
        const auto json = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << what << ":\n" << result.out;
        EXPECT_EQ(json.value("schema_version", 0), 1) << what;
        EXPECT_EQ(json["error"].value("exit_code", 0), kExitUsage) << what;
        // The JSON message is the line on standard error without the program's prefix and the
        // final newline, so the two cannot drift apart.
        EXPECT_EQ("testora-host: " + json["error"].value("message", "") + "\n", result.err) << what;
    }
    // A name that is not UTF-8 is said with its byte escaped, as a shell
    // reads it back, on standard error and in the JSON alike.
    const HostResult result = RunHost({"verify", "--json", dir / "bad\xb9name.mov"});
    EXPECT_EQ(result.exitCode, kExitUsage) << result.err;
    // Byte b9 in hexadecimal is 271 in octal (2 * 64 + 7 * 8 + 1 = 185), written as a shell escape
    // between two quoted parts.
    EXPECT_THAT(result.err, HasSubstr("bad'$'\\271''name.mov"));
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << result.out;
    EXPECT_EQ("testora-host: " + json["error"].value("message", "") + "\n", result.err);
}

// - is standard input for what a command reads.
TEST(CommandConventionsTest, DashReadsStandardInput) {
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    ASSERT_EQ(RunHost({"settings", "new", file, "--channels", "6"}).exitCode, 0);
    // The second argument of RunHost is the file given as standard input.
    const HostResult shown = RunHost({"settings", "show", "-"}, file);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("channelCount          6"));
    const HostResult described = RunHost({"describe", "--settings", "-", "--json"}, file);
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_EQ(nlohmann::json::parse(described.out)["clip"]["channel_count"], 6);
    // Empty input must be refused with its size, not read as default settings.
    const HostResult empty = RunHost({"settings", "show", "-"}, "/dev/null");
    EXPECT_EQ(empty.exitCode, kExitUsage);
    EXPECT_THAT(empty.err, HasSubstr("standard input are 0 bytes"));
}

// Binary output onto a terminal is refused, on every command that writes
// it; text may go there.
TEST(CommandConventionsTest, BinaryIsNotWrittenOntoATerminal) {
    const std::vector<std::string> binary[] = {
        {"export", "-", "--size", "16x16", "--frames", "1"},
        {"audio", "-o", "-", "--count", "10"},
        {"frame", "--size", "16x16", "-o", "-"},
        {"frame", "--size", "16x16", "--raw", "-"},
        {"settings", "new", "-"},
        {"peaks", "--peak-rate", "10", "-o", "-"},
        {"info", "-o", "-"},
    };
    for (const auto& arguments : binary) {
        // Only standard output is put on the terminal here; the message on standard error comes
        // back in other.
        const TerminalResult result = RunHostOnTerminal(arguments, STDOUT_FILENO);
        EXPECT_EQ(result.exitCode, kExitUsage) << Join(arguments);
        EXPECT_THAT(result.other, HasSubstr("testora-host: standard output is a terminal"))
            << Join(arguments);
    }
    // The counterpart: peaks, refused above for its picture, may write CSV to the same terminal,
    // so the refusal depends on the kind of output and not on the dash.
    const TerminalResult text =
        RunHostOnTerminal({"peaks", "--peak-rate", "10", "--csv", "-"}, STDOUT_FILENO);
    EXPECT_EQ(text.exitCode, 0) << text.other;
    EXPECT_THAT(text.terminal, HasSubstr("time_s,"));
}

// The version flag is given with no command, while -h follows one and must print that command's
// own options.
TEST(CommandConventionsTest, ShortFlagsForHelpAndVersion) {
    const HostResult help = RunHost({"audio", "-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("-o,--out FILE"));
    const HostResult version = RunHost({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, StartsWith("testora-host "));
}

// A renamed flag keeps working for a release, and says its new name.
TEST(CommandConventionsTest, OldNamesWorkAndSayTheNewOnes) {
    ScratchDirectory dir;
    // The old flag must still do its work: the run succeeds with a warning on standard error, and
    // the CSV is written.
    const HostResult result =
        RunHost({"peaks", "--rate", "10", "--seconds", "1", "--csv", dir / "p.csv"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("testora-host: warning: --rate is now --peak-rate"));
    EXPECT_TRUE(std::filesystem::exists(dir / "p.csv"));
}

}  // namespace
