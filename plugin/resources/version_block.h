// The module file's version block, in the Windows version-resource layout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testora {

// major, minor, patch, build
using FileVersion = std::array<std::uint16_t, 4>;

// A version block: the fixed file information (file and product version,
// a library) and the strings of language 0409, code page 04b0, among them
// ProductName "Testora" and FileVersion "major.minor.patch.build".
std::vector<std::uint8_t> MakeVersionBlock(const FileVersion& version);

}  // namespace testora
