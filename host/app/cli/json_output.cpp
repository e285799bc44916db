/*
 * Turns numbers into short JSON values and prints a command's result, noting in a process-wide
 * flag that output was made.
 */
#include "cli/json_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host::cli {
namespace {

bool gPrinted = false;

// Reading the rounded decimal back gives the double nearest to it, which prints in the same short
// form: 2.34567 to two places becomes 2.35.
nlohmann::json FromText(const char* text) {
    return nlohmann::json(std::strtod(text, nullptr));
}

}  // namespace

nlohmann::json Rounded(double value, int digits) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return FromText(text);
}

nlohmann::json RoundedTo(double value, int decimals) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // Fixed notation can need 309 digits before the point for the largest double.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return FromText(text);
}

void PrintJson(std::ostream& out, nlohmann::json object) {
    if (object.is_object()) {
        object["schema_version"] = kSchemaVersion;
    }
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw.
    out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out.flush();
    gPrinted = true;
}

bool JsonPrinted() {
    return gPrinted;
}

nlohmann::json ErrorObject(int exitCode, const std::string& message) {
    return {{"schema_version", kSchemaVersion},
            {"error", {{"exit_code", exitCode}, {"message", message}}}};
}

}  // namespace host::cli
