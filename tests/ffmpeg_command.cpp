/*
 * Spawns ffmpeg, found through the PATH, with a fixed set of leading options, waits for it to end
 * and reduces its exit status to a bool.
 */
#include "ffmpeg_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool RunFfmpeg(std::vector<std::string> arguments, const std::string& log) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-v",
                                         log.empty() ? "error" : "info", "-y"});
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    // posix_spawnp finds the end of argv by this null pointer; the other entries point into
    // arguments, which must not change from here on.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
