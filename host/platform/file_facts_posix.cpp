/*
 * Tells what a path or an open stream is from its stat record, and resolves chains of symbolic
 * links one step at a time. Examine and ExamineStream both build their answer in FactsOf, and
 * Examine sees through links. The functions that take an error clear it first, so callers can test
 * it after the call.
 */
#include "platform/file_facts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

FileFacts FactsOf(const struct stat& status) {
    FileFacts facts;
    if (S_ISREG(status.st_mode)) {
        facts.kind = FileKind::kRegular;
    } else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        facts.kind = FileKind::kStream;
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = FileKind::kDirectory;
    } else {
        facts.kind = FileKind::kOther;
    }
    // FIFOs and character devices are both kStream; this flag tells them apart.
    facts.pipe = S_ISFIFO(status.st_mode);
    facts.device = static_cast<std::uint64_t>(status.st_dev);
    facts.inode = static_cast<std::uint64_t>(status.st_ino);
    facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    facts.owner = static_cast<std::uint32_t>(status.st_uid);
    facts.group = static_cast<std::uint32_t>(status.st_gid);
    return facts;
}

// Symbolic links followed in one chain before it counts as a loop, as the
// kernel counts them.
constexpr int kMaxLinks = 40;

}  // namespace

FileFacts Examine(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // A missing file is an answer, not an error: the facts stay at their defaults. A dangling
        // link counts as missing too, since stat follows it.
        if (errno != ENOENT) {
            error.assign(errno, std::generic_category());
        }
        return {};
    }
    return FactsOf(status);
}

FileFacts ExamineStream(std::FILE* stream, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    return FactsOf(status);
}

std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::filesystem::path current = path;
    // Up to 40 links are followed: the 41st pass may find the chain's end, but a 41st link is an
    // error.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;  // not a link (or missing): the chain ends here
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = readlink(current.c_str(), target.data(), target.size());
            if (length < 0) {
                error.assign(errno, std::generic_category());
                return {};
            }
            // readlink cuts a long target without saying so; only a length below the buffer's size
            // proves it whole, hence the extra byte above.
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);  // the link grew meanwhile
        }
        const std::filesystem::path next(target);
        // A relative target starts from the link's own directory: /a/b pointing to c leads to
        // /a/c.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

}  // namespace platform
