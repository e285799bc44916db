// Widening ASCII text.
#pragma once

#include <cstddef>
#include <string>

namespace qelcore {

#pragma GCC visibility push(default)

// [any thread] The first length bytes of text as UTF-16, one code unit per
// byte. Bytes above 0x7F are not ASCII and become U+FFFD.
std::u16string AsciiToUTF16(const char* text, std::size_t length);

#pragma GCC visibility pop

}  // namespace qelcore
