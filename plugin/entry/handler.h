// The signature every selector handler shares.
#pragma once

#include <cstdint>

namespace testora {

// (standard parameters, first record, second record) -> result code.
// [host thread] The records belong to the host and are valid for the call
// only; xImportEntry returns the result unchanged.
using Handler = std::int32_t (*)(void* standardParameters, void* firstRecord, void* secondRecord);

}  // namespace testora
