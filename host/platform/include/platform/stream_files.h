// Outputs written as they are: character devices, FIFOs, standard output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

// Opens an existing file for writing without creating or truncating it.
// Null with error set on failure.
std::FILE* OpenExistingForWriting(const std::filesystem::path& path, std::error_code& error);

// A second stream on the file stream writes to (on a duplicate
// descriptor): closing either leaves the other open. Null with error set on
// failure.
std::FILE* DuplicateStream(std::FILE* stream, std::error_code& error);

// Whether the stream's file can be sought in (a pipe cannot).
bool IsSeekable(std::FILE* stream);

// Whether the stream writes into a pipe or FIFO whose reading end has been
// closed, so that every write fails (EPIPE; SIGPIPE is ignored, see
// platform/interrupts.h). Always false on Windows, which cannot ask this of
// a pipe's writing end.
bool ReaderHasGone(std::FILE* stream);

// A name that opens the file behind an open stream again, for libraries
// that open files by name.
std::filesystem::path NameOfOpenStream(std::FILE* stream);

// Standard input, output and error carry bytes as they are: no line-end
// translation where the C library would make one (Windows' text mode), so
// that a program's output is the same bytes everywhere.
void UseBinaryStandardStreams();

}  // namespace platform
