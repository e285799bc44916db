// The module's one exported function.
#pragma once

#include <cstdint>

#include "entry/export.h"

// [host thread, re-entrant] Answers the selector: the trivial ones inline,
// the others through one handler each (entry_point.cpp holds the table).
// Selectors outside the table answer kResultUnsupported and touch nothing.
TESTORA_EXPORT std::int32_t xImportEntry(std::int32_t selector, void* standardParameters,
                                         void* firstRecord, void* secondRecord);
