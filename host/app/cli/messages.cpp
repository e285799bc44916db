#include "cli/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <utility>

namespace host::cli {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours each count one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The length of the character at name[i] when a terminal shows it as it
// is: printable ASCII, or a whole UTF-8 sequence of a printable character;
// 0 for a control character or a byte that starts no such sequence.
std::size_t PrintableLength(const std::string& name, std::size_t i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
        return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    }
    const std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > name.size()) {
        return 0;
    }
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(name[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates, code points past Unicode's and the C1
    // controls are no printable character.
    const std::uint32_t least = length == 2 ? 0xA0 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

// A byte as $'...' writes it: \n and the other C escapes, else \NNN in octal.
std::string EscapedByte(unsigned char byte) {
    static constexpr std::pair<unsigned char, const char*> kEscapes[] = {
        {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"},
        {'\r', "\\r"}, {'\t', "\\t"}, {'\v', "\\v"}};
    for (const auto& [c, text] : kEscapes) {
        if (byte == c) {
            return text;
        }
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(byte));
    return text;
}

}  // namespace

void Warn(const std::string& text) {
    std::cerr << kProgram << ": warning: " << text << '\n';
}

std::string Quoted(const std::filesystem::path& path) {
    const std::string name = path.string();
    bool printable = true;
    for (std::size_t i = 0, length = 0; printable && i < name.size(); i += length) {
        length = PrintableLength(name, i);
        printable = length != 0;
    }
    if (printable && name.find('\'') == std::string::npos) {
        return "'" + name + "'";
    }
    if (printable && name.find_first_of("\"$`\\!") == std::string::npos) {
        return "\"" + name + "\"";
    }
    // As a shell reads it back: printable runs in single quotes, a single
    // quote as \', every other byte escaped within $'...'.
    enum class Open { kNone, kSingle, kEscapes } open = Open::kNone;
    std::string quoted;
    const auto enter = [&quoted, &open](Open mode) {
        if (open != mode) {
            quoted += open == Open::kNone ? "" : "'";
            quoted += mode == Open::kSingle ? "'" : mode == Open::kEscapes ? "$'" : "";
            open = mode;
        }
    };
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = PrintableLength(name, i);
        if (name[i] == '\'') {
            enter(Open::kNone);
            quoted += "\\'";
        } else if (length != 0) {
            enter(Open::kSingle);
            quoted.append(name, i, length);
        } else {
            enter(Open::kEscapes);
            quoted += EscapedByte(static_cast<unsigned char>(name[i]));
        }
        i += length != 0 ? length : 1;
    }
    enter(Open::kNone);
    return quoted;
}

std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(typed, candidate);
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // A slip is a couple of edits, fewer in a short name.
    const std::size_t most = std::max<std::size_t>(1, std::min<std::size_t>(2, typed.size() / 3));
    return !best.empty() && bestDistance <= most ? best : std::string();
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::string nearest = NearestName(typed, candidates);
    return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

}  // namespace host::cli
