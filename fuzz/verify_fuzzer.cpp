// testora-host verify on any file at all: the input is the file's bytes,
// whole or cut short, read through FFmpeg's demuxers and decoders and
// measured against the module's bars and signals.
//
// Every file gets a report or a usage error (a file that cannot be read),
// never a crash or a read outside what was decoded; the report must print as
// text and as JSON. The seeds are clips testora-host export and audio wrote
// (tiny sizes, a fraction of a second), one of them cut short.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "cli/json_output.h"
#include "host_error.h"
#include "module/module_session.h"
#include "verify/verify_clip.h"
#include "verify/verify_report.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One anonymous in-memory file for every input, reached by its /proc path.
int MediaFile() {
    static const int fd = memfd_create("media", MFD_CLOEXEC);
    Check(fd >= 0);
    return fd;
}

const host::ModuleSession& Session() {
    static host::ModuleSession* const session = [] {
        auto* s = new host::ModuleSession(TESTORA_MODULE_PATH);
        s->Start();
        return s;
    }();
    return *session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = MediaFile();
    Check(ftruncate(fd, 0) == 0);
    Check(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const host::verify::VerifyReport report =
            host::verify::VerifyClip(Session(), path, host::verify::StreamChoice{});
        Check(!host::verify::ReportText(report).empty());
        // As the command prints it: text from the file that is not UTF-8
        // is replaced, not thrown over.
        std::ostringstream json;
        host::cli::PrintJson(json, host::verify::ReportJson(report));
        Check(!json.str().empty());
    } catch (const host::UsageError&) {
        // A file FFmpeg cannot open or that holds no stream it can decode.
    }
    return 0;
}
