// How names appear in testora-host's messages and closing lines: quoted as
// coreutils quotes them, so that whatever bytes a name holds it is one
// line, and a shell given it back reads the same name.
#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"

namespace {

TEST(CliMessagesTest, NamesAreQuotedAsAShellReadsThemBack) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"a plain name", "out.wav", "'out.wav'"},
        {"spaces and shell words", "my clip $1 `x`.mov", "'my clip $1 `x`.mov'"},
        {"the empty name", "", "''"},
        {"UTF-8 passes as it is", "t\xC3\xA9st \xE2\x82\xAC.wav", "'t\xC3\xA9st \xE2\x82\xAC.wav'"},
        {"a single quote", "it's.wav", "\"it's.wav\""},
        {"a single quote beside a character double quotes change", "it's $5.wav",
         "'it'\\''s $5.wav'"},
        {"a newline", "a\nb.wav", "'a'$'\\n''b.wav'"},
        {"a run of control characters", "a\t\r\x01z", "'a'$'\\t\\r\\001''z'"},
        {"a control character first and last",
         "\x1B"
         "x\x7F",
         "$'\\033''x'$'\\177'"},
        {"a byte that starts no UTF-8", "x\xFFy.png", "'x'$'\\377''y.png'"},
        {"a sequence cut short", "x\xC3", "'x'$'\\303'"},
        {"an overlong form", "\xC0\xAF", "$'\\300\\257'"},
        {"a surrogate", "\xED\xA0\x80", "$'\\355\\240\\200'"},
        {"a C1 control in UTF-8", "\xC2\x85", "$'\\302\\205'"},
        {"a quote among escapes", "'\n'", "\\'$'\\n'\\'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::cli::Quoted(c.name), c.shown) << c.what;
    }
}

}  // namespace
