/*
 * Builds the hidden name, in the final file's own folder, under which a file is written first.
 */
#include "partial_name.h"

#include <atomic>
#include <string>

namespace platform {
namespace {

// The longest file name the file systems take.
constexpr std::size_t kNameMax = 255;

}  // namespace

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::filesystem::path PartialNameBeside(const std::filesystem::path& finalPath, long processId) {
    using Text = std::filesystem::path::string_type;
    // Shared by all calls and atomic, so that two threads do not draw the same number.
    static std::atomic<unsigned> counter{0};
    const Text suffix = std::filesystem::path("." + std::to_string(processId) + "-" +
                                              std::to_string(counter++) + ".partial")
                            .native();
    Text stem = finalPath.filename().native();
    // One character is for the leading dot. The suffix ".1234-0.partial" has 15, which leaves 239
    // for the stem: 1 + 239 + 15 = 255.
    const std::size_t room = kNameMax - 1 - suffix.size();
    if (stem.size() > room) {
        stem.resize(room);
    }
    return FolderOf(finalPath) / (std::filesystem::path(".").native() + stem + suffix);
}

}  // namespace platform
