// The versions of the libraries the Linux build of testora-host uses.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <sndfile.h>

#include <QtGlobal>
#include <sstream>

#include "version_text.h"

namespace host {
namespace {

// FFmpeg packs a version into one integer, with minor and micro in the low two bytes: 0x3D1364
// reads as 61.19.100.
std::string LibraryVersion(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

// The numbers come from calls into the libraries, not from header macros, so they describe the
// libraries loaded at run time.
std::string LibraryVersions() {
    std::ostringstream out;
    out << "FFmpeg " << av_version_info() << " (libavformat " << LibraryVersion(avformat_version())
        << ", libavcodec " << LibraryVersion(avcodec_version()) << ", libavutil "
        << LibraryVersion(avutil_version()) << ")\n";
    out << "Qt " << qVersion() << '\n';
    out << sf_version_string() << '\n';
    return out.str();
}

}  // namespace host
