// Reporting broken preconditions of the dialog code.
#pragma once

namespace testora {

// Reports that expression did not hold in function at line (through the
// host's contract report, breaking into an attached debugger when it asks),
// then raises the host's input-contract error (qelcore::Error, level 0). The
// caller carries on should the error service return.
void CheckInputContract(const char* expression, const char* function, int line);

// Raises the host's invalid-type-conversion error (qelcore::Error, level 1).
void ThrowInvalidTypeConversion();

}  // namespace testora
