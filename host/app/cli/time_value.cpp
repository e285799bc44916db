/*
 * Turns the text of a time option into seconds, or refuses it. ClockSeconds splits at the colons,
 * folds the leading whole-number fields together in base 60 and leaves the last field, the one
 * that may have a fraction, to Decimal. HasTimecodeShape looks at the layout alone, and TimeCheck
 * joins both into a command-line validator. A text that doesn't fit comes back as nullopt or
 * false, not as an exception.
 */
#include "cli/time_value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace host::cli {
namespace {

bool Digits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Digits, optionally with one point and more digits: "30", "29.5", ".5".
std::optional<double> Decimal(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // from_chars alone would also take "-1", "1e5" or "inf", so every character is checked first.
    // "5." and ".5" pass; a lone "." and an empty text do not.
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !Digits(whole)) ||
        (point != std::string::npos && !fraction.empty() && !Digits(fraction))) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> ClockSeconds(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t colon; (colon = text.find(':', begin)) != std::string::npos;
         begin = colon + 1) {
        fields.push_back(text.substr(begin, colon - begin));
    }
    fields.push_back(text.substr(begin));
    if (fields.size() > 3) {
        return std::nullopt;
    }
    double seconds = 0.0;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        // At most nine digits keeps stoi within an int. The first field may pass 59, so "90:00" is
        // 5400 seconds; a middle field may not.
        if (!Digits(fields[i]) || fields[i].size() > 9 || (i > 0 && std::stoi(fields[i]) > 59)) {
            return std::nullopt;
        }
        seconds = seconds * 60.0 + std::stod(fields[i]);
    }
    const auto last = Decimal(fields.back());
    // A lone field has no upper limit: "90" is fine, "1:90" is not.
    if (!last || (fields.size() > 1 && *last >= 60.0)) {
        return std::nullopt;
    }
    // "1:02:03.5" gives 1, then 62 from the loop, and 62 * 60 + 3.5 = 3723.5 here.
    return seconds * 60.0 + *last;
}

bool HasTimecodeShape(const std::string& text) {
    return text.size() == 11 && text[2] == ':' && text[5] == ':' &&
           (text[8] == ':' || text[8] == ';') && Digits(text.substr(0, 2)) &&
           Digits(text.substr(3, 2)) && Digits(text.substr(6, 2)) && Digits(text.substr(9, 2));
}

CLI::Validator TimeCheck(const std::string& what, bool timecodes) {
    return CLI::Validator(
        [=](std::string& text) {
            // CLI11 reads an empty string as accepted and any other as the error. The optional is
            // tested for presence, so a time of 0 passes.
            if (ClockSeconds(text) || (timecodes && HasTimecodeShape(text))) {
                return std::string();
            }
            return "expected " + what + " as seconds (30, 2.5) or HH:MM:SS[.frac]" +
                   (timecodes ? std::string(", or a timecode HH:MM:SS:FF") : std::string()) +
                   ", not '" + text + "'";
        },
        "");
}

}  // namespace host::cli
