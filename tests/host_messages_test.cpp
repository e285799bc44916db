// What testora-host says when something is wrong: what happened and what to
// do, in its own words, never a library's bare text.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

namespace {

// Runs testora-host with standard output on fd (or as it is, for -1),
// standard error collected; returns once it is running.
pid_t Spawn(const std::vector<std::string>& arguments, int outFd, const std::string& errFile) {
    const HostCommandLine commandLine(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, commandLine.Argv()[0], &actions, nullptr, commandLine.Argv(), environ) !=
        0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// A reader that stops reading (head -c, a player that quits) ends the
// export with a word and exit 1, not silently by SIGPIPE.
TEST(HostMessagesTest, AReaderThatLeavesIsNamed) {
    ScratchDirectory dir;
    const std::string fifo = dir / "clip.nut";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& out : {std::string("-"), fifo}) {
        SCOPED_TRACE(out);
        const std::vector<std::string> arguments = {"export",     out,  "--size", "64x36",
                                                    "--duration", "20", "--quiet"};
        int pipeFds[2] = {-1, -1};
        int readEnd = -1;
        pid_t pid = -1;
        if (out == "-") {
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);  // the reading end stays here
            pid = Spawn(arguments, pipeFds[1], dir / "err.txt");
            close(pipeFds[1]);
            readEnd = pipeFds[0];
        } else {
            pid = Spawn(arguments, -1, dir / "err.txt");
            readEnd = open(fifo.c_str(), O_RDONLY);  // waits for the writer
        }
        ASSERT_GT(pid, 0);
        char some[1000];
        EXPECT_GT(read(readEnd, some, sizeof some), 0);
        close(readEnd);
        EXPECT_EQ(ExitCodeOf(pid), 1);
        const std::string said = ReadText(dir / "err.txt");
        EXPECT_THAT(said, HasSubstr("its reader closed it, after "));
        EXPECT_THAT(said, HasSubstr(" of 500 frames were sent"));
    }
}

// FIFOs are told by what they are, before they are opened (which waits for
// a reader): a clip that needs seeking is refused at once, and a settings
// file in a FIFO is read and written whole.
TEST(HostMessagesTest, FifosAreToldBeforeTheyAreOpened) {
    ScratchDirectory dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string ext : {".mov", ".mxf", ".mp4"}) {
        const std::string named = dir / ("clip" + ext);
        std::filesystem::create_symlink(fifo, named);
        const HostResult result = RunHost({"export", named});
        EXPECT_EQ(result.exitCode, kExitUsage) << ext;
        EXPECT_THAT(result.err, HasSubstr("it is a pipe")) << ext;
    }

    // The dialog's OK turns the steady tone into the identification signal.
    const std::string defaults = dir / "defaults.bin";
    ASSERT_EQ(RunHost({"settings", "new", defaults}).exitCode, 0);
    const std::string stored = ReadText(defaults);
    std::string edited;
    std::thread peer([&] {
        std::ofstream(fifo, std::ios::binary) << stored;  // waits for the reader
        std::ifstream in(fifo, std::ios::binary);         // waits for the writer
        edited.assign(std::istreambuf_iterator<char>(in), {});
    });
    const HostResult result = RunHost({"settings", "edit", fifo, "--ui", "script", "--script",
                                       "click identifyChannelsBtn; press okButton"});
    peer.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(edited.size(), 32u);
    EXPECT_EQ(edited[16], 1) << "the tone mode";
}
