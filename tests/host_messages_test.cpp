// What testora-host says when something is wrong: what happened and what to
// do, in its own words, never a library's bare text.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kExitUsage = 2;

TEST(HostMessagesTest, UsageMistakesAreNamedWithWhatToDo) {
    ScratchDirectory dir;
    const std::string truncated = dir / "truncated.so";
    {
        std::ifstream in(TESTORA_MODULE_PATH, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {{"bogus"}, {"'bogus' is not a command", "frame, export", "--help"}},
        {{}, {"a command is needed", "frame, export"}},
        {{"settings", "bogus"}, {"'bogus' is not a command of testora-host settings", "new, show"}},
        {{"settings"}, {"a command is needed after 'testora-host settings'"}},
        {{"frame", "--row-bytes", "-1", "--out", dir / "f.png"},
         {"--row-bytes", "a row stride is 0 (the least) or a number of bytes, not -1"}},
        {{"--module", truncated, "describe"}, {"is damaged", "plugins folder"}},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        const std::string what = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << what;
        for (const std::string& said : c.said) {
            EXPECT_THAT(result.err, HasSubstr(said)) << what;
        }
        EXPECT_LT(result.err.size(), 300u) << what << ": " << result.err;
        EXPECT_THAT(result.err, Not(HasSubstr("A subcommand is required"))) << what;
        EXPECT_THAT(result.err, Not(HasSubstr("libpixwright"))) << what;
    }
}

// A bare name is the file in the working directory, as for every other
// file on the command line; the loader does not search for it.
TEST(HostMessagesTest, ABareModuleNameIsTheFileHere) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TESTORA_MODULE_PATH).parent_path());
    const std::string name = std::filesystem::path(TESTORA_MODULE_PATH).filename().string();
    const HostResult result = RunHost({"--module", name, "describe"});
    std::filesystem::current_path(before);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("clip:"));
}

TEST(HostMessagesTest, VersionNamesTheProgramTheModuleAndTheLibraries) {
    const HostResult result = RunHost({"--module", TESTORA_MODULE_PATH, "--version"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* part :
         {"testora-host ", "ePVR 0x", "eVER 0x", "FFmpeg ", "libavformat ", "Qt 6", "libsndfile"}) {
        EXPECT_THAT(result.out, HasSubstr(part));
    }
}

// An interrupt says what was not written, and the program ends by the
// signal, so its caller sees how it ended.
TEST(HostMessagesTest, AnInterruptSaysWhatWasNotWritten) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        ScratchDirectory dir;
        const std::string err = dir / "err.txt";
        const HostCommandLine commandLine(
            {"audio", "--channels", "6", "--seconds", "3600", "--out", dir / "long.wav"});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, commandLine.Argv()[0], &actions, nullptr, commandLine.Argv(),
                              environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!IsWritingInto(pid, dir.Path(), 1 << 16) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, signalNumber);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber);
        std::ifstream in(err);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        EXPECT_THAT(said, HasSubstr("interrupted; '" + (dir / "long.wav") + "' was not written"));
        EXPECT_FALSE(std::filesystem::exists(dir / "long.wav"));
    }
}

}  // namespace
