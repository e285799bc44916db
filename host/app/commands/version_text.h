// What testora-host --version says.
#pragma once

#include <filesystem>
#include <string>

namespace host {

// The program's version, the module's version words (read from the file,
// not loaded) and the versions of the libraries in use, as lines of text.
std::string VersionText(const std::filesystem::path& module);

// The lines naming the libraries this build uses, and their versions.
std::string LibraryVersions();

}  // namespace host
