// JSON as every command prints it: snake_case keys, numbers rounded to the
// precision they carry, a schema_version key, and with --json an error is
// an object on standard output as well as a message on standard error.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace host::cli {

// Raised when a key or a value's meaning changes in a way that breaks a
// reader of the earlier output.
inline constexpr int kSchemaVersion = 1;

// value rounded to digits significant digits (a float's 24 bits carry 7),
// so that 0.3f prints as 0.3, not 0.30000001192092896. NaN and infinities
// are null.
nlohmann::json Rounded(double value, int digits = 7);
// value rounded to decimals places after the point.
nlohmann::json RoundedTo(double value, int decimals);

// Prints object with schema_version on out (two-space indent, one object
// per run), and remembers that the run printed its JSON.
void PrintJson(std::ostream& out, nlohmann::json object);
// Whether PrintJson has printed.
bool JsonPrinted();

// {"schema_version": 1, "error": {"exit_code": N, "message": "..."}}.
nlohmann::json ErrorObject(int exitCode, const std::string& message);

}  // namespace host::cli
