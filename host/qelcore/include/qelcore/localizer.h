// Texts in the user's language.
#pragma once

#include <string>
#include <string_view>

namespace qelcore {

#pragma GCC visibility push(default)

// Texts are written as keys: "$$$/" then a path of words separated by
// slashes, then "=" and the default English text. Only English is shipped,
// so every key answers its default text.
class Localizer {
  public:
    // [any thread] The process's localiser.
    static const Localizer& Get();

    // [any thread] The text for key: the part after the first "=" of a key
    // that starts with "$$$/"; any other text is answered as it stands.
    std::u16string GetLocalizedString(std::string_view key) const;
};

#pragma GCC visibility pop

}  // namespace qelcore
