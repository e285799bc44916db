// The ffmpeg command line, for tests that make damaged copies of clips.
#pragma once

#include <string>
#include <vector>

// Runs ffmpeg quietly (no prompt, errors only, files replaced) with the
// arguments, or with what it logs at the info level written to log; true
// when it succeeded.
bool RunFfmpeg(std::vector<std::string> arguments, const std::string& log = "");
