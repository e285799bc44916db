/*
 * Builds the text that names the program, the module and the libraries in use. The module's
 * version words are read from its file, and a file that cannot be read gives its reason on that
 * line while the rest still follows. The library versions are asked of the libraries at run time,
 * so they are those of the loaded copies.
 */
#include "version_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <sndfile.h>

#include <QtGlobal>
#include <sstream>

#include "plugin_description.h"

namespace host {
namespace {

// FFmpeg packs a version as major, minor and micro: 0x3D0364 gives 61.3.100.
std::string LibraryVersion(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::string VersionText(const std::filesystem::path& module) {
    std::ostringstream out;
    out << "testora-host " << TESTORA_VERSION << '\n';
    std::string reason;
    const auto description = DescribePluginFile(module, reason);
    if (description) {
        out << "module '" << module.string() << "':";
        // Paired with versions by index, so versions may hold no more entries than there are keys.
        const char* const keys[] = {"ePVR", "eSVR", "eVER"};
        for (std::size_t v = 0; v < description->versions.size(); ++v) {
            // The dash stays for a version the module lacks.
            char word[16] = "-";
            if (description->versions[v]) {
                std::snprintf(word, sizeof word, "0x%08X", *description->versions[v]);
            }
            out << ' ' << keys[v] << ' ' << word;
        }
        out << '\n';
    } else {
        out << "module '" << module.string() << "': cannot be read (" << reason << ")\n";
    }
    out << "FFmpeg " << av_version_info() << " (libavformat " << LibraryVersion(avformat_version())
        << ", libavcodec " << LibraryVersion(avcodec_version()) << ", libavutil "
        << LibraryVersion(avutil_version()) << ")\n";
    out << "Qt " << qVersion() << '\n';
    out << sf_version_string() << '\n';
    return out.str();
}

}  // namespace host
