// Which system and processor a module file's code is for, read from its
// headers without loading it, and whether this program can load it.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// [any thread] Empty when the file is a module this program's loader takes:
// an ELF file for this processor and word size (Linux), or a PE file for
// this processor (Windows). Otherwise what it is instead, in words: "it is
// built for AArch64 (ELF, 64-bit); this program loads x86-64 modules", "it
// is a Windows module (PE, x86-64); this program loads Linux modules".
// Files that are neither, or whose headers are cut short, are left to the
// resource reader's words (empty here).
std::string ForeignMachine(const std::filesystem::path& path);

}  // namespace platform
