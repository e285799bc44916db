// The versions of the libraries this build of testora-host uses.
#if TESTORA_WITH_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#endif
#if TESTORA_WITH_SNDFILE
#include <sndfile.h>
#endif
#if TESTORA_WITH_QT
#include "commands/qt_presenter_library.h"
#include "host_error.h"
#endif
#include <sstream>

#include "commands/version_text.h"

namespace host {
namespace {

// Builds the version report as text: a line each for FFmpeg, Qt and libsndfile where compiled in,
// then one line naming what was left out. The helper unpacks the integers FFmpeg's libraries
// return, with the major number from bit 16 up and a byte each for minor and micro, so 0x3C1F66
// reads 60.31.102.
[[maybe_unused]] std::string LibraryVersion(unsigned version) {
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

}  // namespace

std::string LibraryVersions() {
    std::ostringstream out;
#if TESTORA_WITH_FFMPEG
    out << "FFmpeg " << av_version_info() << " (libavformat " << LibraryVersion(avformat_version())
        << ", libavcodec " << LibraryVersion(avcodec_version()) << ", libavutil "
        << LibraryVersion(avutil_version()) << ")\n";
#endif
#if TESTORA_WITH_QT
    // Qt's version comes from a library loaded at run time, so a failed load becomes the text of
    // the Qt line and the rest of the report still prints.
    try {
        const std::string version = QtVersion();
        out << "Qt " << version << '\n';
    } catch (const HostError& e) {
        out << "Qt: " << e.what() << '\n';
    }
#endif
#if TESTORA_WITH_SNDFILE
    out << sf_version_string() << '\n';
#endif
#if !TESTORA_WITH_FFMPEG || !TESTORA_WITH_QT || !TESTORA_WITH_SNDFILE || !TESTORA_WITH_CAIRO
    out << "built without:";
#if !TESTORA_WITH_CAIRO
    out << " cairo";
#endif
#if !TESTORA_WITH_FFMPEG
    out << " FFmpeg FFTW";
#endif
#if !TESTORA_WITH_SNDFILE
    out << " libsndfile";
#endif
#if !TESTORA_WITH_QT
    out << " Qt";
#endif
    out << '\n';
#endif
    return out.str();
}

}  // namespace host
