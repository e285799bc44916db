// testora-host when the system lets it down: outputs it cannot write, a disk
// that fills (a file-size limit on the child stands in for one), an interrupt
// in the middle of a long write. Each time: a clear message, a non-zero exit,
// nothing left under the final name, no partial file, and any file that was
// there before unchanged.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"
#include "sdk/records.h"

namespace {

using ::testing::HasSubstr;

struct Outcome {
    int exitCode = -1;  // -1 unless it exited
    int signal = 0;     // the signal that ended it, or 0
    std::string err;
};

// How the child is run.
struct Conditions {
    rlim_t fileSizeLimit;   // RLIMIT_FSIZE in bytes, or 0 for none
    bool interrupt;         // SIGINT once the output is being written
    bool readOnly = false;  // the output directory on a read-only mount
};
constexpr Conditions kNormal{0, false};
constexpr Conditions kReadOnly{0, false, true};
constexpr rlim_t kDiskFull = 4096;

// What the child says when it cannot mount (no privilege, no namespaces).
constexpr const char* kCannotMount = "no read-only mount here\n";

// In the child: the directory mounted over by a read-only copy of itself,
// in a mount namespace of the child's own, which goes when it exits.
bool MountReadOnly(const std::filesystem::path& directory) {
    const char* path = directory.c_str();
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(path, path, nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs testora-host with the arguments under the conditions. The child keeps
// the default action for SIGXFSZ, as under a user's shell. Its stderr is a
// pipe, which no file-size limit cuts short.
Outcome RunHostUnder(const std::vector<std::string>& arguments, const Conditions& conditions,
                     const std::filesystem::path& outputDirectory) {
    const HostCommandLine commandLine(arguments);
    int errPipe[2];
    if (pipe(errPipe) != 0) {
        return {};
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[0]);
        close(errPipe[1]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        signal(SIGXFSZ, SIG_DFL);
        if (conditions.readOnly && !MountReadOnly(outputDirectory)) {
            (void)!write(STDERR_FILENO, kCannotMount, std::strlen(kCannotMount));
            _exit(127);
        }
        if (conditions.fileSizeLimit != 0) {
            const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(commandLine.Argv()[0], commandLine.Argv());
        _exit(127);
    }
    close(errPipe[1]);
    Outcome outcome;
    std::thread reader([&outcome, fd = errPipe[0]] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            outcome.err.append(buffer, static_cast<std::size_t>(n));
        }
    });
    if (conditions.interrupt) {
        // Bounded wait: the test fails below if no write ever starts.
        AwaitWritingInto(pid, outputDirectory, 65536);
        kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    close(errPipe[0]);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// The files of a directory, by name, with their contents.
std::map<std::string, std::string> Contents(const ScratchDirectory& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.Files()) {
        files[name] = ReadFile(dir / name);
    }
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, contents] : files) {
        names.push_back(name);
    }
    return names;
}

constexpr sdk::SettingsBytes kDefaultSettings = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3B, 0x47, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00};

struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;  // "DIR/" at the start of an argument is the scratch dir
    Conditions conditions;
    int exitCode;  // expected; 0 means "ended by SIGINT"
    const char* message;
};

void RunCase(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // A file that was there before must survive every failure unchanged, and
    // a plain file stands where a directory is expected.
    { std::ofstream(dir / "earlier.png") << "an earlier picture"; }
    { std::ofstream(dir / "earlier.mov") << "an earlier clip"; }
    { std::ofstream(dir / "plain") << "not a directory"; }
    // Stored settings: the default record, and two files that are not one.
    const std::string settings(reinterpret_cast<const char*>(kDefaultSettings.data()),
                               kDefaultSettings.size());
    { std::ofstream(dir / "settings.bin", std::ios::binary) << settings; }
    { std::ofstream(dir / "short.bin", std::ios::binary) << settings.substr(0, 31); }
    { std::ofstream(dir / "long.bin", std::ios::binary) << settings << '\0'; }
    const auto before = Contents(dir);

    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) {
        arguments.push_back(a.rfind("DIR/", 0) == 0 ? dir / a.substr(4) : a);
    }
    const Outcome outcome = RunHostUnder(arguments, c.conditions, dir.Path());
    if (outcome.err == kCannotMount) {
        GTEST_SKIP() << "the test cannot mount a read-only file system here";
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(outcome.signal, SIGINT) << outcome.err;
    } else {
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(c.message));
        // Messages name the output as the user gave it, not the hidden
        // partial file beside it.
        EXPECT_THAT(outcome.err, ::testing::Not(HasSubstr(".partial")));
    }
    const auto after = Contents(dir);
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after == before) << "a file that was there before changed";
}

TEST(HostFaultsTest, FramesThatCannotBeWritten) {
    const FaultCase cases[] = {
        {"a directory no one may create files in",
         {"frame", "--out", "/proc/self/bars.png"},
         {},
         2,
         "cannot write"},
        {"a parent that is a plain file",
         {"frame", "--out", "DIR/plain/bars.png"},
         {},
         2,
         "cannot write"},
        {"the disk fills while the PNG is written",
         {"frame", "--out", "DIR/bars.png"},
         {kDiskFull, false},
         1,
         "bars.png': File too large"},
        {"the disk fills while the raw frame is written",
         {"frame", "--raw", "DIR/bars.raw"},
         {kDiskFull, false},
         1,
         "cannot write"},
        {"the disk fills replacing an earlier file",
         {"frame", "--out", "DIR/earlier.png", "--overwrite"},
         {kDiskFull, false},
         1,
         "cannot write"},
        {"the second of two outputs fills the disk",
         {"frame", "--size", "64x64", "--out", "DIR/small.png", "--raw", "DIR/bars.raw"},
         {8192, false},
         1,
         "cannot write"},
    };
    for (const FaultCase& c : cases) {
        RunCase(c);
    }
}

TEST(HostFaultsTest, ExportsThatCannotBeFinished) {
    const FaultCase cases[] = {
        {"a directory no one may create files in",
         {"export", "/proc/self/clip.mov", "--quiet"},
         kNormal,
         2,
         "cannot write"},
        {"the disk fills while a .mov is written",
         {"export", "DIR/clip.mov", "--duration", "2", "--size", "320x240", "--quiet"},
         {kDiskFull, false},
         1,
         "clip.mov': File too large"},
        {"the disk fills while a .mkv is written",
         {"export", "DIR/clip.mkv", "--duration", "2", "--size", "320x240", "--quiet"},
         {kDiskFull, false},
         1,
         "clip.mkv': File too large"},
        {"the disk fills replacing an earlier clip",
         {"export", "DIR/earlier.mov", "--duration", "2", "--size", "320x240", "--quiet",
          "--overwrite"},
         {kDiskFull, false},
         1,
         "earlier.mov': File too large"},
        {"interrupted half-way",
         {"export", "DIR/clip.mkv", "--duration", "600", "--size", "320x240", "--quiet"},
         {0, true},
         0,
         ""},
    };
    for (const FaultCase& c : cases) {
        RunCase(c);
    }
}

}  // namespace

TEST(HostFaultsTest, AudioThatCannotBeWritten) {
    const FaultCase cases[] = {
        {"a directory no one may create files in",
         {"audio", "--out", "/proc/self/tone.wav", "--seconds", "1"},
         kNormal,
         2,
         "cannot write"},
        {"the disk fills while the WAV is written",
         {"audio", "--out", "DIR/tone.wav", "--seconds", "1"},
         {kDiskFull, false},
         1,
         "File too large"},
        {"the disk fills while the peaks are written",
         {"peaks", "--peak-rate", "1000", "--csv", "DIR/peaks.csv"},
         {kDiskFull, false},
         1,
         "cannot write"},
        {"peaks into a parent that is a plain file",
         {"peaks", "--peak-rate", "100", "--out", "DIR/plain/peaks.png"},
         kNormal,
         2,
         "cannot write"},
        {"interrupted half-way",
         {"audio", "--out", "DIR/tone.wav", "--seconds", "600"},
         {0, true},
         0,
         ""},
    };
    for (const FaultCase& c : cases) {
        RunCase(c);
    }
}

TEST(HostFaultsTest, SettingsFilesThatAreNotSettings) {
    const std::vector<std::string> edit = {"settings", "edit", "--ui", "script", "--script"};
    const auto with = [](std::vector<std::string> first, std::vector<std::string> rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const std::vector<std::string> exportClip = {"export", "DIR/clip.mov", "--quiet", "--duration",
                                                 "0.2",    "--size",       "64x64"};
    const FaultCase cases[] = {
        {"show a truncated file", {"settings", "show", "DIR/short.bin"}, kNormal, 2, "32"},
        {"show a file too long", {"settings", "show", "DIR/long.bin"}, kNormal, 2, "32"},
        {"show a file that cannot be read", {"settings", "show", "DIR/"}, kNormal, 2, "read"},
        {"edit a truncated file", with(edit, {"press okButton", "DIR/short.bin"}), kNormal, 2,
         "32"},
        {"edit a file too long", with(edit, {"press okButton", "DIR/long.bin"}), kNormal, 2, "32"},
        {"edit with actions the dialog cannot do",
         with(edit, {"set frequencyHotTextNumber 440; press nothing", "DIR/settings.bin"}), kNormal,
         2, "nothing"},
        {"edit, the disk full as the file is written back",
         with(edit, {"set frequencyHotTextNumber 440; press okButton", "DIR/settings.bin"}),
         {16, false},
         1,
         "cannot write"},
        {"new over a file, the disk full",
         {"settings", "new", "DIR/settings.bin", "--overwrite"},
         {16, false},
         1,
         "cannot write"},
        {"export with a truncated file", with(exportClip, {"--settings", "DIR/short.bin"}), kNormal,
         2, "32"},
        {"export with a file too long", with(exportClip, {"--settings", "DIR/long.bin"}), kNormal,
         2, "32"},
        {"export with a file that cannot be read", with(exportClip, {"--settings", "DIR/"}),
         kNormal, 2, "settings"},
        {"describe with a truncated file",
         {"describe", "--settings", "DIR/short.bin"},
         kNormal,
         2,
         "32"},
        {"audio with a file too long",
         {"audio", "--out", "DIR/tone.wav", "--settings", "DIR/long.bin"},
         kNormal,
         2,
         "32"},
        {"peaks with a file that cannot be read",
         {"peaks", "--peak-rate", "100", "--csv", "DIR/peaks.csv", "--settings", "DIR/"},
         kNormal,
         2,
         "settings"},
    };
    for (const FaultCase& c : cases) {
        RunCase(c);
    }
}

// A read-only file system is the system's failure, as a full disk is: exit
// 1, its reason, and what was there kept.
TEST(HostFaultsTest, AReadOnlyFileSystemIsTheSystems) {
    const FaultCase cases[] = {
        {"a new picture",
         {"frame", "--out", "DIR/bars.png"},
         kReadOnly,
         1,
         "bars.png': Read-only file system"},
        {"replacing an earlier clip",
         {"export", "DIR/earlier.mov", "--duration", "0.2", "--size", "64x64", "--quiet",
          "--overwrite"},
         kReadOnly,
         1,
         "earlier.mov': Read-only file system"},
        {"a new WAV",
         {"audio", "--out", "DIR/tone.wav", "--seconds", "0.2"},
         kReadOnly,
         1,
         "tone.wav': Read-only file system"},
        {"new settings",
         {"settings", "new", "DIR/new.bin"},
         kReadOnly,
         1,
         "new.bin': Read-only file system"},
        {"edited settings written back",
         {"settings", "edit", "--ui", "script", "--script",
          "set frequencyHotTextNumber 440; press okButton", "DIR/settings.bin"},
         kReadOnly,
         1,
         "settings.bin': Read-only file system"},
    };
    for (const FaultCase& c : cases) {
        RunCase(c);
    }
}

// Failures whose reason is the system's: a device that is full, a loop of
// symbolic links. Each message names the file as the user did and says
// why, with the system's words.
TEST(HostFaultsTest, TheSystemsReasonIsSaid) {
    ScratchDirectory dir;
    for (const char* name : {"full.mov", "full.mkv", "full.png", "full.wav", "full.csv"}) {
        std::filesystem::create_symlink("/dev/full", dir / name);
    }
    std::filesystem::create_symlink(dir / "loop.b", dir / "loop.a");
    std::filesystem::create_symlink(dir / "loop.a", dir / "loop.b");
    const std::vector<std::string> shortClip = {"--duration", "0.2", "--size", "64x64", "-q"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const std::string full = ": No space left on device";
    const std::string loop = "cannot read 'DIR/loop.a': Too many levels of symbolic links";
    struct Case {
        std::vector<std::string> arguments;  // "DIR/" as in FaultCase
        int exitCode;
        std::string message;  // "DIR/" is the scratch directory
    };
    const Case cases[] = {
        {with({"export", "DIR/full.mov"}, shortClip), 1, "cannot write 'DIR/full.mov'" + full},
        {with({"export", "DIR/full.mkv"}, shortClip), 1, "cannot write 'DIR/full.mkv'" + full},
        {{"frame", "--out", "DIR/full.png", "--size", "64x64"},
         1,
         "cannot write 'DIR/full.png'" + full},
        {{"frame", "--raw", "/dev/full", "--size", "64x64"}, 1, "cannot write '/dev/full'" + full},
        {{"audio", "--out", "DIR/full.wav", "--seconds", "0.2"},
         1,
         "cannot write 'DIR/full.wav'" + full},
        {{"peaks", "--peak-rate", "1000", "--csv", "DIR/full.csv"},
         1,
         "cannot write 'DIR/full.csv'" + full},
        {{"describe", "--settings", "DIR/loop.a"}, 2, loop},
        {with({"export", "DIR/clip.mov", "--settings", "DIR/loop.a"}, shortClip), 2, loop},
        {with({"export", "DIR/clip.mov", "--preset-file", "DIR/loop.a"}, shortClip), 2, loop},
        {{"settings", "show", "DIR/loop.a"}, 2, loop.substr(std::strlen("cannot read "))},
        {{"list", "DIR/loop.a"}, 2, loop},
        {{"--module", "DIR/loop.a", "describe"}, 2, loop},
    };
    const auto inDir = [&dir](std::string text) {
        for (std::size_t at = text.find("DIR/"); at != std::string::npos;
             at = text.find("DIR/", at)) {
            text.replace(at, 3, dir.Path().string());
            at += dir.Path().string().size();
        }
        return text;
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) {
            arguments.push_back(inDir(a));
        }
        const HostResult result = RunHost(arguments);
        const std::string what = ::testing::PrintToString(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << what << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(inDir(c.message))) << what;
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr("System error"))) << what;
    }
    EXPECT_EQ(dir.Files().size(), 7u) << "a failed command left a file behind";
}
