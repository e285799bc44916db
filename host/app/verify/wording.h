// The report's numbers in its sentences.
#pragma once

#include <cstdio>
#include <string>

namespace host::verify {

// format (a printf format of up to three doubles) with a, b and c: one
// sentence of the report, cut at 255 characters.
inline std::string Printf(const char* format, double a, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace host::verify
