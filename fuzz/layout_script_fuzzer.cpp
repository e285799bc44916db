// Layout scripts as any text at all: the parser answers with a layout or a
// PlimoError that says where, and a layout that parses builds into a dialog
// (without showing it) or is refused with an error, never anything worse.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "qelplimo/plimo_parser.h"
#include "qelplimo/ui_plimo.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qelplimo::PlimoLayout layout;
    try {
        layout = qelplimo::ParsePlimoText(text);
    } catch (const qelplimo::PlimoError& e) {
        Check(e.Line() >= 1 && e.Column() >= 1);
        Check(std::string_view(e.what()).starts_with("line "));
        return 0;
    }
    // Layout names are ASCII, as the parser accepts them.
    const std::u16string name(layout.name.begin(), layout.name.end());
    qelplimo::UI_Plimo dialog(name, nullptr, nullptr);
    std::istringstream script{std::string(text)};
    try {
        dialog.ParsePlimoScript(script, true);
    } catch (const std::exception&) {
        // Attributes of the wrong type or value for their node: refused.
    }
    return 0;
}
