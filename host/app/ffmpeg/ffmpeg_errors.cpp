/*
 * Replaces FFmpeg's log output with a single remembered line and joins that line to the text of an
 * error code. The log callback fills gLastLogError, and ExplainFfmpegError takes it and empties
 * it, both under gLogMutex. CheckFfmpeg turns a negative result into an exception through the same
 * path.
 */
#include "ffmpeg/ffmpeg_errors.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "host_error.h"

namespace host {
namespace {

// Encoders log from their own threads.
std::mutex gLogMutex;
std::string gLastLogError;

extern "C" void KeepLastError(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's levels grow as messages matter less, so fatal and panic messages pass this test as
    // well.
    if (level > AV_LOG_ERROR) {
        return;
    }
    char line[512];
    int printPrefix = 0;  // no "[encoder @ address]"
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text = line;
    // A message of nothing but white space ends up empty and so leaves the slot free for the next
    // error.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    // The first error since the last explanation says why; later ones
    // (ff_frame_thread_encoder_init failed) say only that it failed.
    const std::lock_guard lock(gLogMutex);
    if (gLastLogError.empty()) {
        gLastLogError = text;
    }
}

}  // namespace

void CaptureFfmpegLog() {
    // A static local is initialised once even when threads race here, so the callback is installed
    // a single time.
    static const bool installed = [] {
        av_log_set_callback(&KeepLastError);
        return true;
    }();
    (void)installed;
}

std::string ExplainFfmpegError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    std::string message = text;
    std::string detail;
    {
        const std::lock_guard lock(gLogMutex);
        detail = std::exchange(gLastLogError, {});
    }
    if (!detail.empty()) {
        message += " (" + detail + ")";
    }
    return message;
}

void CheckFfmpeg(int result, const std::string& what) {
    if (result < 0) {
        throw HostError(what + ": " + ExplainFfmpegError(result));
    }
}

}  // namespace host
