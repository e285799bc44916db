// The host's error service: errors raised by key, caught by type.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace qelcore {

#pragma GCC visibility push(default)

// The level a raiser gives an error; what a host does with each is its own.
inline constexpr std::int32_t kErrorLevelContract = 0;    // a broken precondition
inline constexpr std::int32_t kErrorLevelConversion = 1;  // an invalid type conversion

// A value to put into the placeholders of an error's text; default
// constructed, it fills nothing.
class ReplacementValue {
  public:
    ReplacementValue() = default;
    explicit ReplacementValue(std::u16string text) : mText(std::move(text)), mEmpty(false) {}
    bool IsEmpty() const { return mEmpty; }
    const std::u16string& Text() const { return mText; }

  private:
    std::u16string mText;
    bool mEmpty = true;
};

// What ThrowError raises. Hosts catch it by this type and report the level,
// the key (what() is its default text) and the two numbers.
class Error : public std::exception {
  public:
    Error(std::int32_t level, std::string key, std::uint32_t unsignedNumber,
          std::int32_t signedNumber);
    ~Error() override;

    std::int32_t Level() const { return mLevel; }
    const std::string& Key() const { return mKey; }
    std::uint32_t UnsignedNumber() const { return mUnsignedNumber; }
    std::int32_t SignedNumber() const { return mSignedNumber; }
    // The key's default text, as the localiser gives it.
    const char* what() const noexcept override;

  private:
    std::int32_t mLevel;
    std::string mKey;
    std::string mText;
    std::uint32_t mUnsignedNumber;
    std::int32_t mSignedNumber;
};

// [any thread] Raises Error with the level, the key (a localisation key,
// see Localizer) and the two numbers. Callers are written to carry on should
// it return; this implementation always throws. report asks the host to show
// the error to the user, which it does when it catches it.
void ThrowError(std::int32_t level, const char* key, std::uint32_t unsignedNumber,
                std::int32_t signedNumber, bool report, const ReplacementValue& value1,
                const ReplacementValue& value2, const ReplacementValue& value3,
                const ReplacementValue& value4);

#pragma GCC visibility pop

}  // namespace qelcore
