// Result codes of xImportEntry.
#pragma once

#include <cstdint>

namespace sdk {

inline constexpr std::int32_t kResultSuccess = 0;
// Selector not in the table, an unsupported pixel format, or a record the
// selector needs is missing.
inline constexpr std::int32_t kResultUnsupported = 3;
// Audio or peak request without a settings record.
inline constexpr std::int32_t kResultNoSettings = 5;
// The clip description could not allocate the clip's settings record.
inline constexpr std::int32_t kResultOutOfMemory = 1;
// The fixed answer of selector 28.
inline constexpr std::int32_t kResultFixedAnswer = 100;
// Selectors 14 and 27 when a first record is present, or the second is missing.
inline constexpr std::int32_t kResultRefused = 301;
// The fixed answer of selector 0 after its flags are set.
inline constexpr std::int32_t kResultInitialized = 400;

}  // namespace sdk
