/*
 * Formats numbers for messages: plain values, byte counts, frame rates and sample rates. Each
 * function stands alone and keeps no state; the two rate functions share Decimal, which rounds to
 * three places and trims.
 */
#include "cli/units.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace host::cli {
namespace {

// value to at most three decimals, without trailing zeros: 29.97, 48, 44.1.
std::string Decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string digits = text;
    // The point always printed by %.3f stops this loop, so 100.000 becomes 100 and not 1.
    while (digits.back() == '0') {
        digits.pop_back();
    }
    if (digits.back() == '.') {
        digits.pop_back();
    }
    return digits;
}

}  // namespace

std::string NumberText(double value) {
    char text[32];
    // Ten significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string SizeText(std::uintmax_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 kB would print as 1000 kB: it is 1.00 MB.
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[64];
    // The limits sit where rounding would add a digit: 9.996 prints as 10.0, not 10.00. 12345
    // bytes are 12.345 here and print as 12.3 kB.
    std::snprintf(text, sizeof text,
                  value >= 99.95   ? "%.0f %s"
                  : value >= 9.995 ? "%.1f %s"
                                   : "%.2f %s",
                  value, kUnits[unit]);
    return text;
}

std::string FrameRateText(std::int64_t num, std::int64_t den) {
    if (den == 1) {
        return std::to_string(num) + " fps";
    }
    return Decimal(double(num) / double(den)) + " fps (" + std::to_string(num) + "/" +
           std::to_string(den) + ")";
}

std::string SampleRateText(double hertz) {
    if (hertz < 1000.0) {
        return Decimal(hertz) + " Hz";
    }
    return Decimal(hertz / 1000.0) + " kHz";
}

}  // namespace host::cli
