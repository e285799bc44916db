/*
 * Cuts the default text out of a localisation key and returns it as UTF-16; the one shared
 * instance holds no data.
 */
#include "qelcore/localizer.h"

#include "qelcore/ascii_to_utf16.h"

namespace qelcore {

const Localizer& Localizer::Get() {
    static const Localizer localizer;
    return localizer;
}

std::u16string Localizer::GetLocalizedString(std::string_view key) const {
    std::string_view text = key;
    if (key.starts_with("$$$/")) {
        if (const auto equals = key.find('='); equals != std::string_view::npos) {
            // A prefixed key without "=" is answered whole, prefix included.
            text = key.substr(equals + 1);
        }
    }
    return AsciiToUTF16(text.data(), text.size());
}

}  // namespace qelcore
