/*
 * Builds and throws the host's error object. The text is worked out once, in the constructor, so
 * what() just returns a pointer, valid while the error lives.
 */
#include "qelcore/error.h"

#include <utility>

namespace qelcore {
namespace {

// The default text after "=", narrow: what() must not allocate.
std::string DefaultText(const std::string& key) {
    // "$$$/Menu/Open=Open file" gives "Open file"; a key lacking the prefix or the "=" is its own
    // text.
    const auto equals = key.find('=');
    return key.starts_with("$$$/") && equals != std::string::npos ? key.substr(equals + 1) : key;
}

}  // namespace

Error::Error(std::int32_t level, std::string key, std::uint32_t unsignedNumber,
             std::int32_t signedNumber)
    : mLevel(level),
      mKey(std::move(key)),
      mText(DefaultText(mKey)),
      mUnsignedNumber(unsignedNumber),
      mSignedNumber(signedNumber) {}

Error::~Error() = default;

const char* Error::what() const noexcept {
    return mText.c_str();
}

void ThrowError(std::int32_t level, const char* key, std::uint32_t unsignedNumber,
                std::int32_t signedNumber, bool, const ReplacementValue&, const ReplacementValue&,
                const ReplacementValue&, const ReplacementValue&) {
    throw Error(level, key != nullptr ? key : "", unsignedNumber, signedNumber);
}

}  // namespace qelcore
