/*
 * Starts child processes with posix_spawn and gathers their exit code and output, and watches a
 * running child through /proc and waitid. RunHost is RunProgram with testora-host's path. Both
 * output streams go to temporary files, which are read back and unlinked once the child has been
 * waited for; RunHostOnTerminal swaps one of them for a pseudo-terminal that it drains while the
 * child runs. The /proc walk makes IsWritingInto and AwaitWritingInto depend on Linux.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; passing it on gives children the test's own
// environment.
extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

HostCommandLine::HostCommandLine(const std::vector<std::string>& arguments)
    : mStrings{TESTORA_HOST_PATH} {
    mStrings.insert(mStrings.end(), arguments.begin(), arguments.end());
    // Pointers are taken once mStrings is complete: a later insertion could move the strings and
    // leave them dangling.
    for (std::string& s : mStrings) {
        mPointers.push_back(s.data());
    }
    mPointers.push_back(nullptr);
}

bool IsWritingInto(int pid, const std::filesystem::path& directory, std::uintmax_t bytes) {
    // The slash keeps /tmp/ab/x from matching the directory /tmp/a.
    const std::string prefix = directory.string() + "/";
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        struct stat status {};
        // stat goes through the descriptor's /proc entry rather than the link's text, so a file
        // already unlinked or never named is still found and measured.
        if (!error && target.string().rfind(prefix, 0) == 0 &&
            stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::uintmax_t>(status.st_size) >= bytes) {
            return true;
        }
    }
    return false;
}

bool AwaitWritingInto(int pid, const std::filesystem::path& directory, std::uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!IsWritingInto(pid, directory, bytes)) {
        // Checked after the look into /proc, so a child that finished between two polls counts as
        // not writing.
        if (HasEnded(pid) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool HasEnded(int pid) {
    siginfo_t info{};
    // WNOWAIT leaves the exit status for a later waitpid. With WNOHANG, waitid also returns 0
    // while the child runs, and then si_pid stays 0, hence the comparison.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

TerminalResult RunHostOnTerminal(const std::vector<std::string>& arguments, int terminalStream) {
    TerminalResult result{-1, {}, {}};
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        result.other = "no pseudo-terminal";
        return result;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    char otherPath[] = "/tmp/testora-host-other-XXXXXX";
    const int otherFd = mkstemp(otherPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, terminalStream);
    posix_spawn_file_actions_adddup2(
        &actions, otherFd, terminalStream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
    const HostCommandLine commandLine(arguments);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, commandLine.Argv()[0], &actions, nullptr, commandLine.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the slave open, reading the master would never come to an end.
    close(slave);
    close(otherFd);
    char buffer[4096];
    // Read until the program ends and the terminal's last writer is gone.
    for (ssize_t n; spawned == 0 && (n = read(master, buffer, sizeof buffer)) > 0;) {
        result.terminal.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Draining comes before waitpid, as a child blocked on a full terminal would never exit.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    close(master);
    result.other = ReadAll(otherPath);
    unlink(otherPath);
    return result;
}

HostResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& standardInput) {
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    char outPath[] = "/tmp/testora-host-out-XXXXXX";
    char errPath[] = "/tmp/testora-host-err-XXXXXX";
    // Files, unlike pipes, do not fill up, so the parent can wait first and read afterwards.
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    if (!standardInput.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, standardInput.c_str(), O_RDONLY,
                                         0);
    }
    pid_t pid = 0;
    HostResult result{-1, {}, {}};
    // If the spawn fails, exitCode stays -1 and both texts come back empty.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    unlink(outPath);
    unlink(errPath);
    return result;
}

HostResult RunHost(const std::vector<std::string>& arguments,
                   const std::filesystem::path& standardInput) {
    return RunProgram(TESTORA_HOST_PATH, arguments, standardInput);
}
