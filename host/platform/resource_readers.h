// The readers behind ReadModuleResources, one per kind of module file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "module_file.h"
#include "platform/module_resources.h"

namespace platform {

// An ELF file's resource section, its container parsed (not on Windows,
// which has no ELF reader).
std::optional<std::vector<ModuleResource>> ReadElfResources(const ModuleFile& file,
                                                            std::string& error);

// Whether every segment the loader maps lies inside an ELF file (true for a
// file that is not ELF). The loader maps a file cut short past its end, and
// the first touch of those pages kills the process.
bool ElfSegmentsLieInsideTheFile(const ModuleFile& file, std::string& error);

// A PE file's resource directory.
std::optional<std::vector<ModuleResource>> ReadPeResources(const ModuleFile& file,
                                                           std::string& error);

// The resources in a container as the resource tool packs it.
std::optional<std::vector<ModuleResource>> ParseContainer(const std::vector<std::uint8_t>& bytes,
                                                          std::string& error);

}  // namespace platform
