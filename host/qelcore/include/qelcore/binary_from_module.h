// A module's resources as byte vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelcore {

// [any thread] Fills bytes with the resource (name and type matched without
// regard to case) of the module whose handle is given; leaves bytes empty when
// there is none or the file is damaged. The result says whether the resource
// was found. The module's file is read, not its memory: the resources are
// not loaded with it.
bool GetBinaryFromModule(void* moduleHandle, const std::u16string& resourceName,
                         const std::u16string& resourceType, std::vector<std::uint8_t>& bytes);

}  // namespace qelcore
