// The property list through which a host registers the module without
// loading it.
#pragma once

#include <cstdint>
#include <vector>

namespace testora {

// The 290 bytes: kind, localised name, match name, category, the entry
// point's name for the two Windows architectures and the three version words.
std::vector<std::uint8_t> MakePropertyList();

// The two six-byte markers: IMPT (00 00 and the clip's file-type code) and
// TYPE (00 00 and 'IMPT' reversed).
std::vector<std::uint8_t> MakeImporterMarker();
std::vector<std::uint8_t> MakeTypeMarker();

}  // namespace testora
