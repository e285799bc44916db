// Every command that writes a file treats its output path alike: new files,
// existing files, links, devices, FIFOs, standard output, folders, long
// names and outputs that are also inputs; and a killed run leaves nothing.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

// POSIX leaves this declaration to the program. Both direct posix_spawn calls below pass it on, so
// the host runs with the test's own environment.
extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// The exit code expected for each refused output path, which sets a refusal apart from a success
// (0) and from the -1 that RunHostIntoPipe reports for a run that did not exit normally.
constexpr int kExitUsage = 2;

// Reads in binary so the bytes come back unchanged. A file that cannot be opened reads as an empty
// string, so a check that the contents are not empty also fails when the file was never made.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One command that writes one file, its output given as OUT.
struct Writer {
    const char* name;
    // Only a word that is exactly "OUT" is replaced, so the flag "--out" beside it stays as it is.
    std::vector<std::string> arguments;  // "OUT" stands for the output
    const char* extension;               // what the output's name ends in
    bool streams;                        // can write into a pipe
    // Whether "-" is written, where it is not as any pipe (export: "-" is
    // NUT, which streams, whatever the extension the other cases use).
    std::optional<bool> standardOutputStreams = std::nullopt;
    // The override wins where it is set, otherwise a pipe is a pipe. The .mov export has streams
    // false and the override true, so it must refuse a FIFO yet write to "-". The .nut export has
    // no override and falls back to streams, which is true.
    bool StreamsToStandardOutput() const { return standardOutputStreams.value_or(streams); }
};

// The table that drives the big test: a command added here goes through every kind of output
// below. Export appears twice because its extension decides whether it can write into a pipe.
const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"frame --out", {"frame", "--size", "64x36", "--out", "OUT"}, ".png", true},
        {"frame --raw", {"frame", "--size", "64x36", "--raw", "OUT"}, ".raw", true},
        {"audio", {"audio", "--seconds", "0.1", "--out", "OUT"}, ".wav", true},
        {"peaks --out",
         {"peaks", "--peak-rate", "200", "--seconds", "0.5", "--width", "200", "--out", "OUT"},
         ".png",
         true},
        {"peaks --csv",
         {"peaks", "--peak-rate", "200", "--seconds", "0.5", "--csv", "OUT"},
         ".csv",
         true},
        {"info --bitmap", {"info", "--bitmap", "OUT"}, ".png", true},
        {"settings new", {"settings", "new", "OUT"}, ".set", true},
        {"export", {"export", "OUT", "--duration", "0.2", "--size", "64x36"}, ".mov", false, true},
        {"export .nut", {"export", "OUT", "--duration", "0.2", "--size", "64x36"}, ".nut", true},
    };
    return writers;
}

// Builds a fresh argument list and leaves the table entry unchanged. For the audio writer with out
// "a.wav" and extra "--overwrite" it gives: audio --seconds 0.1 --out a.wav --overwrite.
std::vector<std::string> Arguments(const Writer& writer, const std::string& out,
                                   std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments;
    for (const std::string& word : writer.arguments) {
        arguments.push_back(word == "OUT" ? out : word);
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Runs testora-host with its standard output on a pipe, read as it writes.
HostResult RunHostIntoPipe(const std::vector<std::string>& arguments) {
    const HostCommandLine commandLine(arguments);
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return {-1, {}, "no pipe"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child drops its copies of the read ends, so the parent alone holds them.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    HostResult result{-1, {}, {}};
    const bool spawned = posix_spawn(&pid, commandLine.Argv()[0], &actions, nullptr,
                                     commandLine.Argv(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends before reading. While it held them the pipes would
    // never reach end of file, and the loop below would wait in poll for ever.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained together. Reading one to its end first could hang: the host would
    // block on the other once that pipe was full, and so never close the first. A failed spawn
    // skips the loop and keeps the exit code at -1.
    while (spawned && open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN, because a closed write end may be reported as
            // POLLHUP alone. The read then returns 0 and ends that stream.
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    // poll passes over negative descriptors, so a finished stream no longer wakes
                    // the loop. The real descriptor is still in out[0] or err[0] and is closed
                    // after the loop.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    close(out[0]);
    close(err[0]);
    if (spawned) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A host ended by a signal has no exit code and is reported as -1, which matches neither 0
        // nor kExitUsage.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// Reads a FIFO until the writer is done, as another program would.
class FifoReader {
  public:
    // O_NONBLOCK lets the open return before there is a writer. A blocking open would wait here
    // for one, and the test starts the host only after this constructor returns.
    explicit FifoReader(const std::string& path)
        : mDescriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK)), mThread([this] { Read(); }) {}
    // Joins the thread even when a test leaves early, since destroying a joinable std::thread ends
    // the program.
    ~FifoReader() { Finish(); }
    // Called once the writer has ended; returns everything it wrote.
    const std::string& Finish() {
        // The flag is set before the join, because the thread leaves its loop only after seeing
        // it. A second call, such as the destructor's, finds nothing to join. The returned
        // reference lasts as long as the reader.
        mWriterDone = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        return mBytes;
    }

  private:
    void Read() {
        // Without a writer the read answers 0 at once, so the loop runs until
        // told the writer has ended and nothing more comes.
        for (;;) {
            // The flag is taken before the read, not after. If it was already set and the read
            // still finds nothing, the FIFO is drained. Checked after the read, it could miss
            // bytes written between an empty read and the writer's end.
            const bool lastRound = mWriterDone.load();
            char buffer[65536];
            const ssize_t n = read(mDescriptor, buffer, sizeof buffer);
            if (n > 0) {
                mBytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (lastRound) {
                break;
            }
            // Reached both when there is no writer (0) and when a writer is connected but has sent
            // nothing yet (-1). The short sleep keeps the wait from using a whole processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(mDescriptor);
    }

    int mDescriptor;
    std::string mBytes;
    std::atomic<bool> mWriterDone{false};
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the descriptor, the bytes and the flag, which must exist by then.
    std::thread mThread;
};

bool IsCharacterDevice(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a node that was replaced by a link to a device does not
    // pass.
    return lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool IsFifo(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

unsigned ModeOf(const std::string& path) {
    struct stat status {};
    // Keeps the permission bits and drops the file type. stat follows links, and a path that
    // cannot be read gives 0.
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The closing line, on standard output or (when that carries the output)
// standard error.
bool NamesOutput(const HostResult& result) {
    return result.out.find("wrote ") != std::string::npos ||
           result.err.find("wrote ") != std::string::npos;
}

TEST(OutputPathsTest, EveryCommandTreatsEveryKindOfOutputAlike) {
    const bool root = geteuid() == 0;
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const std::string ext = writer.extension;
        const std::string old = "old contents";

        {
            SCOPED_TRACE("a new file");
            ScratchDirectory dir;
            const HostResult result = RunHost(Arguments(writer, dir / ("new" + ext)));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_FALSE(Contents(dir / ("new" + ext)).empty());
            EXPECT_TRUE(NamesOutput(result)) << result.out;
            EXPECT_THAT(dir.Files(), UnorderedElementsAreArray({"new" + ext}));
        }
        {
            SCOPED_TRACE("an existing file, without and with --overwrite");
            ScratchDirectory dir;
            const std::string path = dir / ("old" + ext);
            std::ofstream(path) << old;
            // An unusual mode, so that a file made afresh under a common umask shows up: with 022
            // it would have 0644, not 0604.
            chmod(path.c_str(), 0604);
            HostResult result = RunHost(Arguments(writer, path));
            EXPECT_EQ(result.exitCode, kExitUsage);
            EXPECT_THAT(result.err, HasSubstr("--overwrite"));
            EXPECT_EQ(Contents(path), old);
            result = RunHost(Arguments(writer, path, {"--overwrite"}));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(Contents(path), old);
            EXPECT_EQ(ModeOf(path), 0604u);
            EXPECT_THAT(dir.Files(), UnorderedElementsAreArray({"old" + ext}));
        }
        {
            SCOPED_TRACE("a link to a file, and a dangling link");
            ScratchDirectory dir;
            std::filesystem::create_directory(dir / "real");
            std::ofstream(dir / ("real/file" + ext)) << old;
            // The target is relative to the folder the link lies in, so it leads to real/file
            // inside the scratch directory.
            std::filesystem::create_symlink("real/file" + ext, dir / ("link" + ext));
            std::filesystem::create_symlink("real/later" + ext, dir / ("dangling" + ext));
            HostResult result = RunHost(Arguments(writer, dir / ("link" + ext), {"--overwrite"}));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(std::filesystem::is_symlink(dir / ("link" + ext)));
            EXPECT_NE(Contents(dir / ("real/file" + ext)), old);
            result = RunHost(Arguments(writer, dir / ("dangling" + ext)));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(std::filesystem::is_symlink(dir / ("dangling" + ext)));
            EXPECT_FALSE(Contents(dir / ("real/later" + ext)).empty());
            const std::filesystem::directory_iterator real(dir.Path() / "real");
            // Exactly the old file and the one made through the dangling link: a temporary file
            // left beside the targets would make it three.
            EXPECT_EQ(std::distance(real, std::filesystem::directory_iterator{}), 2);
        }
        {
            // A node of its own, like the system's null device: a faulty
            // build replaces this one, never the system's.
            SCOPED_TRACE("a character device");
            ScratchDirectory dir;
            const std::string node = dir / ("null" + ext);
            // Making a device node needs privileges, so without them this case is passed over
            // quietly. No --overwrite is given, although the node already exists.
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
                const HostResult result = RunHost(Arguments(writer, node));
                EXPECT_EQ(result.exitCode, 0) << result.err;
                EXPECT_TRUE(IsCharacterDevice(node));
                EXPECT_THAT(dir.Files(), UnorderedElementsAreArray({"null" + ext}));
            }
        }
        {
            SCOPED_TRACE("a FIFO another program reads");
            ScratchDirectory dir;
            const std::string fifo = dir / ("fifo" + ext);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            FifoReader reader(fifo);
            const HostResult result = RunHost(Arguments(writer, fifo));
            const std::string& bytes = reader.Finish();
            if (writer.streams) {
                EXPECT_EQ(result.exitCode, 0) << result.err;
                EXPECT_FALSE(bytes.empty());
            } else {
                EXPECT_EQ(result.exitCode, kExitUsage);
                EXPECT_THAT(result.err, HasSubstr("pipe"));
            }
            EXPECT_TRUE(IsFifo(fifo));
            EXPECT_THAT(dir.Files(), UnorderedElementsAreArray({"fifo" + ext}));
        }
        {
            SCOPED_TRACE("standard output, a pipe");
            const HostResult result = RunHostIntoPipe(Arguments(writer, "-"));
            if (writer.StreamsToStandardOutput()) {
                EXPECT_EQ(result.exitCode, 0) << result.err;
                EXPECT_FALSE(result.out.empty());
                // The closing line must not mix with the output's own bytes, so it has to move to
                // standard error.
                EXPECT_THAT(result.out, ::testing::Not(HasSubstr("wrote ")));
                EXPECT_THAT(result.err, HasSubstr("wrote standard output"));
            } else {
                EXPECT_EQ(result.exitCode, kExitUsage);
                EXPECT_TRUE(result.out.empty());
            }
        }
        {
            SCOPED_TRACE("a folder, and a folder that cannot be written");
            ScratchDirectory dir;
            std::filesystem::create_directory(dir / ("folder" + ext));
            // With --overwrite given, the refusal must come from the path being a folder and not
            // merely from its existing.
            HostResult result = RunHost(Arguments(writer, dir / ("folder" + ext), {"--overwrite"}));
            EXPECT_EQ(result.exitCode, kExitUsage);
            EXPECT_THAT(result.err, HasSubstr("directory"));
            EXPECT_TRUE(std::filesystem::is_directory(dir / ("folder" + ext)));
            // The superuser writes anywhere: only others see the refusal.
            if (!root) {
                std::filesystem::create_directory(dir / "locked");
                // Reading and searching stay allowed, so the path resolves and only creating the
                // new file fails.
                chmod((dir / "locked").c_str(), 0555);
                result = RunHost(Arguments(writer, dir / ("locked/out" + ext)));
                EXPECT_EQ(result.exitCode, kExitUsage);
                EXPECT_THAT(result.err, HasSubstr("Permission denied"));
                chmod((dir / "locked").c_str(), 0755);
            }
        }
        {
            // Too long for a hidden name beside it: 250 bytes.
            SCOPED_TRACE("a long name");
            ScratchDirectory dir;
            // With ".png" this is 246 letters and 4 bytes of extension. File systems commonly
            // allow 255 bytes in a name, which leaves 5 for anything added to it.
            const std::string name = std::string(250 - ext.size(), 'n') + ext;
            HostResult result = RunHost(Arguments(writer, dir / name));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            result = RunHost(Arguments(writer, dir / name, {"--overwrite"}));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_FALSE(Contents(dir / name).empty());
            EXPECT_THAT(dir.Files(), UnorderedElementsAreArray({name}));
        }
        {
            // The module the command loads, named as the output.
            SCOPED_TRACE("an output that is an input");
            ScratchDirectory dir;
            const std::string module = dir / ("module" + ext);
            std::filesystem::copy_file(TESTORA_MODULE_PATH, module);
            std::vector<std::string> arguments = {"--module", module};
            const auto rest = Arguments(writer, module, {"--overwrite"});
            // The module option goes in front of the command word, so the writer's arguments
            // follow it in their usual order.
            arguments.insert(arguments.end(), rest.begin(), rest.end());
            const HostResult result = RunHost(arguments);
            EXPECT_EQ(result.exitCode, kExitUsage);
            EXPECT_THAT(result.err, HasSubstr("reads"));
            EXPECT_EQ(Contents(module), Contents(TESTORA_MODULE_PATH));
        }
    }
}

// The settings file a command plays is one of its inputs too.
TEST(OutputPathsTest, TheSettingsFilePlayedIsNeverTheOutput) {
    ScratchDirectory dir;
    const std::string settings = dir / "s.set";
    ASSERT_EQ(RunHost({"settings", "new", settings}).exitCode, 0);
    const std::string stored = Contents(settings);
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"audio", "--seconds", "0.1", "--settings", settings, "--out", settings},
             {"peaks", "--peak-rate", "200", "--seconds", "0.5", "--settings", settings, "--csv",
              settings},
         }) {
        const HostResult result = RunHost(arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << arguments[0];
        EXPECT_EQ(Contents(settings), stored);
    }
}

// Where new files are written unnamed until complete, a run that is killed
// (no handler can remove anything) leaves no trace.
TEST(OutputPathsTest, AKilledRunLeavesNothingBehind) {
    ScratchDirectory dir;
    // O_TMPFILE takes a folder and opens a file without a name in it. The probe asks whether this
    // file system can do that, and closing it frees the file again.
    const int probe = open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "this file system has no unnamed files";
    }
    close(probe);
    const HostCommandLine commandLine(
        {"audio", "--channels", "6", "--seconds", "3600", "--out", dir / "long.wav"});
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, commandLine.Argv()[0], nullptr, nullptr, commandLine.Argv(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The kill must land while output is being written, or an empty folder would prove nothing.
    // The loop asks every 5 ms for up to 60 seconds, and the check after it tells success from a
    // timeout.
    while (!IsWritingInto(pid, dir.Path(), 1 << 20) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(IsWritingInto(pid, dir.Path(), 1 << 20));
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting first makes sure the process is gone and its descriptors are closed before the
    // folder is listed. The status then shows that the signal ended the run, not that it finished
    // by itself.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(dir.Files().empty());
}

}  // namespace
