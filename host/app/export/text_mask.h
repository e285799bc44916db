// Lines of text for the marks burnt into frames, drawn once with cairo in
// DejaVu Sans Mono (fontconfig finds it; the package fonts-dejavu-core).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Coverage of a line of text, 0 (background) to 255 (text), rows top first.
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
    std::uint8_t At(int x, int y) const {
        return coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)];
    }
};

// text (UTF-8) on one line height pixels high, the font sized to fill it,
// as wide as the text's advance. UsageError where this build has no cairo.
TextMask RenderText(const std::string& text, int height);

}  // namespace host
