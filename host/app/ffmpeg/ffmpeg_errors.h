// FFmpeg's failures as testora-host reports them.
#pragma once

#include <string>

namespace host {

// Routes FFmpeg's log away from the terminal (it would break the progress
// line), keeping only the first error since the last ExplainFfmpegError. Idempotent;
// call before using the libraries.
void CaptureFfmpegLog();

// An FFmpeg error code as text, with the first error FFmpeg logged since the
// last call (which says which setting was refused), if any. [any thread]
std::string ExplainFfmpegError(int error);

// HostError "what: explanation" when result is an FFmpeg error (negative).
void CheckFfmpeg(int result, const std::string& what);

}  // namespace host
