/*
 * Widens bytes through unsigned char, so that 0xE9 compares as 233 and not as a negative number
 * where char is signed.
 */
#include "qelcore/ascii_to_utf16.h"

namespace qelcore {

std::u16string AsciiToUTF16(const char* text, std::size_t length) {
    std::u16string wide;
    wide.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        wide.push_back(byte < 0x80 ? char16_t{byte} : u'\uFFFD');
    }
    return wide;
}

}  // namespace qelcore
