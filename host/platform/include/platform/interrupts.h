// What happens when the user interrupts the program (SIGINT, SIGTERM, SIGHUP;
// Ctrl+C, Ctrl+Break or a closed console on Windows): partial files are
// removed, one line says what was not written, and the program ends by the
// same signal, so its caller sees how it ended. Once the first output is
// being put in place, an interrupt is too late to keep the old file: the
// program then finishes and exits as it would have, saying what it wrote.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Installs the handlers (again: the line changes). line is written on
// stderr when an interrupt comes while no output is being written. Past a
// file-size limit (ulimit -f) writes then fail with EFBIG and are reported
// like a full disk, and writes to a pipe whose reader has gone fail with
// EPIPE, instead of ending the program.
void InstallInterruptHandlers(const std::string& line);

// An output being written: on an interrupt its partial file, if it has one
// (empty: none), is removed and line is written in place of the general
// one. Returns a slot to release once the output is published or
// abandoned; -1 if none is free (the output is then not named or removed).
int WatchOutput(const std::string& line, const std::filesystem::path& partialFile);
void ReleaseOutput(int slot);

// Called as the first output is put in place (renamed or linked over its
// name, or a stream closed): every later interrupt is ignored, so that the
// program's closing words match what is on disk. If an interrupt was taken
// first, its handler is ending the program, and this never returns.
void OutputsCommitting();

}  // namespace platform
