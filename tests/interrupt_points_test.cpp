// testora-host interrupted (SIGINT, SIGTERM, SIGHUP) at many points of a run
// that replaces an earlier file: before the new file is in place the old one
// stays and the last line says the new one was not written; once it is in
// place the command finishes, says what it wrote and exits 0. What it says
// always matches what is on disk, and nothing is left beside the file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr const char* kEarlier = "an earlier file";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// When the signal is sent.
struct Point {
    enum Kind {
        kAfter,           // this long after the start
        kWriting,         // once the new file holds this many bytes
        kAfterTheCommit,  // once the new file is in place, the closing line not yet out
    } kind;
    double value;  // a fraction of an uninterrupted run's time, or bytes
    std::string Name() const {
        switch (kind) {
            case kAfter:
                return "after " + std::to_string(value) + " of a run";
            case kWriting:
                return "once " + std::to_string(value) + " bytes are written";
            case kAfterTheCommit:
                return "after the commit";
        }
        return {};
    }
};

struct Outcome {
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Runs testora-host over the earlier file at output; signalNumber 0 sends
// none. Standard output is a pipe; for kAfterTheCommit it is filled first,
// so that the closing line waits until the signal has been sent.
Outcome Run(const std::vector<std::string>& arguments, const std::string& output,
            const std::filesystem::path& dir, int signalNumber, const Point& point,
            Clock::duration runTime) {
    const HostCommandLine commandLine(arguments);
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return {};
    }
    if (point.kind == Point::kAfterTheCommit) {
        fcntl(outPipe[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(outPipe[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(outPipe[1], F_SETFL, 0);
    }
    const ino_t earlier = InodeOf(output);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            signal(s, SIG_DFL);
        }
        execv(commandLine.Argv()[0], commandLine.Argv());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome outcome;
    std::thread errReader([&outcome, fd = errPipe[0]] { outcome.err = ReadAll(fd); });
    std::thread outReader;
    if (point.kind != Point::kAfterTheCommit) {
        outReader = std::thread([&outcome, fd = outPipe[0]] { outcome.out = ReadAll(fd); });
    }
    if (signalNumber != 0) {
        // Until the point or the end of the run: a point never reached
        // shows in the checks below.
        const auto waiting = [pid, deadline = start + std::chrono::seconds(30)] {
            return !HasEnded(pid) && Clock::now() < deadline;
        };
        switch (point.kind) {
            case Point::kAfter:
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(runTime * point.value));
                break;
            case Point::kWriting:
                AwaitWritingInto(pid, dir, static_cast<std::uintmax_t>(point.value));
                break;
            case Point::kAfterTheCommit:
                while (InodeOf(output) == earlier && waiting()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                break;
        }
        kill(pid, signalNumber);
    }
    if (point.kind == Point::kAfterTheCommit) {
        // Lets the closing line out: the filler, then what the command said.
        outcome.out = ReadAll(outPipe[0]);
    } else {
        outReader.join();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    errReader.join();
    close(outPipe[0]);
    close(errPipe[0]);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

struct Target {
    const char* name;                    // the output's file name
    std::vector<std::string> arguments;  // OUT stands for the output's path
};

// Runs target at every point with every signal; what it said must match
// the disk.
void CheckEveryPoint(const Target& target) {
    ScratchDirectory dir;
    const std::string output = dir / target.name;
    std::vector<std::string> arguments;
    for (const std::string& a : target.arguments) {
        arguments.push_back(a == "OUT" ? output : a);
    }
    const auto reset = [&] {
        std::ofstream(output, std::ios::binary | std::ios::trunc) << kEarlier;
    };

    reset();
    const auto start = Clock::now();
    const Outcome whole = Run(arguments, output, dir.Path(), 0, {Point::kAfter, 0}, {});
    const Clock::duration runTime = Clock::now() - start;
    ASSERT_EQ(whole.exitCode, 0) << target.name << ": " << whole.err;
    // Containers may stamp each file (MXF's identifiers): a whole new file
    // is told by its size.
    const std::size_t written = ReadFile(output).size();

    const Point points[] = {
        {Point::kAfter, 0.0},   {Point::kAfter, 0.3},        {Point::kAfter, 0.7},
        {Point::kWriting, 1.0}, {Point::kAfterTheCommit, 0},
    };
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(target.name) + ", " + strsignal(signalNumber) + " " +
                         point.Name());
            reset();
            const Outcome o = Run(arguments, output, dir.Path(), signalNumber, point, runTime);
            const std::string now = ReadFile(output);
            if (o.exitCode == 0) {
                // Finished (the signal came late, or after the commit): the
                // new file is in place and the command says so.
                EXPECT_TRUE(now != kEarlier && now.size() == written) << now.size() << " bytes";
                EXPECT_THAT(o.out, HasSubstr("wrote "));
                EXPECT_THAT(o.err, Not(HasSubstr("interrupted")));
            } else {
                // Stopped by the signal: the earlier file is as it was, and
                // any line said that the new one was not written.
                EXPECT_EQ(o.signal, signalNumber) << o.exitCode << ": " << o.err;
                EXPECT_TRUE(now == kEarlier) << now.size() << " bytes";
                EXPECT_EQ(o.out.find("wrote "), std::string::npos);
                if (!o.err.empty()) {
                    EXPECT_THAT(o.err, ::testing::AnyOf(HasSubstr("was not written"),
                                                        ::testing::EndsWith("interrupted\n")));
                }
                EXPECT_NE(point.kind, Point::kAfterTheCommit) << "stopped after the commit";
            }
            EXPECT_THAT(dir.Files(), ElementsAre(target.name));
        }
    }
}

TEST(InterruptPointsTest, WhatTheCommandSaysIsWhatIsOnDisk) {
    const std::vector<std::string> clip = {"--overwrite", "--duration", "0.4", "--size",
                                           "256x144",     "--fps",      "25"};
    const auto exportTo = [&clip](std::string codec) {
        std::vector<std::string> arguments = {"export", "OUT", "--codec", std::move(codec)};
        arguments.insert(arguments.end(), clip.begin(), clip.end());
        return arguments;
    };
    const Target targets[] = {
        {"tone.wav", {"audio", "--out", "OUT", "--overwrite", "--seconds", "2"}},
        {"clip.mov", exportTo("prores-hq")},
        {"clip.mxf", exportTo("dnxhr-hqx")},
        {"clip.mkv", exportTo("ffv1")},
        {"clip.nut", exportTo("rawvideo")},
    };
    // The targets run side by side, each in a folder of its own.
    std::vector<std::future<void>> runs;
    for (const Target& target : targets) {
        runs.push_back(std::async(std::launch::async, [&target] { CheckEveryPoint(target); }));
    }
    for (auto& run : runs) {
        run.get();
    }
}

}  // namespace
