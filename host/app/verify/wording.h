// The report's numbers in its sentences.
#pragma once

#include <cmath>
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

// value to the nearest multiple of step (0.01, 0.001, 0.1, 1e-4): the
// nearest double to it, so that JSON prints -12.04, not -12.040000000000001.
inline double Rounded(double value, double step) {
    const double perUnit = std::round(1.0 / step);
    return perUnit >= 1.0 && std::abs(perUnit * step - 1.0) < 1e-9
               ? std::round(value * perUnit) / perUnit
               : std::round(value / step) * step;
}

}  // namespace host::verify
