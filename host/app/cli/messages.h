// How testora-host speaks: one prefix, one style (cli/parse_failure.h words
// what its command-line parser found wrong). Most of the program includes
// this header, so it leaves out the parser's, which costs seconds to compile
// in every file that includes it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host::cli {

inline constexpr const char* kProgram = "testora-host";
// The help's group of old option names, kept for a release.
inline constexpr const char* kOldNamesGroup = "Old names, kept for this release";

// "testora-host: warning: TEXT" on standard error.
void Warn(const std::string& text);

// A name as every message and closing line shows it, quoted as coreutils
// quotes names, so that a shell reads it back and one name is one line:
// 'out.wav'; "it's" for a name with a single quote; a name with a control
// character or a byte that is not UTF-8 in the shell's $'...' escapes,
// 'a'$'\n''b.wav'.
std::string Quoted(const std::filesystem::path& path);

// The candidate nearest to typed by edits (a letter added, dropped,
// changed or two swapped), when it is near enough to be a slip of the
// fingers; empty otherwise.
std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates);

// " (did you mean NAME?)", or empty when nothing is near.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace host::cli
