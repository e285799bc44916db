// Running testora-host from a test and collecting what it said.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct HostResult {
    int exitCode;  // -1 if it did not exit normally
    std::string out;
    std::string err;
};

// testora-host's path and the arguments, as exec takes them: Argv() points
// into the object, and ends with a null pointer.
class HostCommandLine {
  public:
    explicit HostCommandLine(const std::vector<std::string>& arguments);
    HostCommandLine(const HostCommandLine&) = delete;
    HostCommandLine& operator=(const HostCommandLine&) = delete;
    char* const* Argv() const { return mPointers.data(); }

  private:
    std::vector<std::string> mStrings;
    std::vector<char*> mPointers;
};

// Runs testora-host with the arguments (not through a shell), its standard
// input the file standardInput when one is named.
HostResult RunHost(const std::vector<std::string>& arguments,
                   const std::filesystem::path& standardInput = {});

// Runs program, found on PATH unless it names a folder, as RunHost runs
// testora-host. POSIX builds only.
HostResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& standardInput = {});

// Whether process pid holds open, for writing, a file in directory of at
// least bytes (named or not yet named): its output is under way.
bool IsWritingInto(int pid, const std::filesystem::path& directory, std::uintmax_t bytes);
// Polls until process pid is writing into directory as IsWritingInto says,
// has ended, or a minute has passed; whether it is writing.
bool AwaitWritingInto(int pid, const std::filesystem::path& directory, std::uintmax_t bytes);
// Whether process pid has ended, without collecting it.
bool HasEnded(int pid);

// testora-host run with one of its standard streams, terminalStream
// (STDOUT_FILENO or STDERR_FILENO), on a new pseudo-terminal. POSIX builds
// only.
struct TerminalResult {
    int exitCode;          // -1 if it did not exit normally
    std::string terminal;  // what it wrote onto the terminal, until it ended
    std::string other;     // what it wrote on the other stream
};
TerminalResult RunHostOnTerminal(const std::vector<std::string>& arguments, int terminalStream);
