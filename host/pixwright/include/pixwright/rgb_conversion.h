// Normalised Y, U, V to full-range R, G, B with the BT.601 matrix, as
// pictures of frames are shown: as levels from 0 to 1, or as 8-bit codes.
// Values below black and above white are clipped to 0 and to full scale.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "pixwright/normalization.h"

namespace pixwright {

namespace bt601 {
// Luma weights of R and B; G's is what remains.
inline constexpr double kKr = 0.299;
inline constexpr double kKb = 0.114;
inline constexpr double kKg = 1.0 - kKr - kKb;
}  // namespace bt601

inline std::uint8_t ToRgbByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// R, G, B from 0 to 1, unclipped. U is Pb and V is Pr; alpha is ignored.
inline std::array<double, 3> ToRgbLevels(const NormalizedPixel& pixel) {
    const double y = pixel.y;
    const double pb = pixel.u;
    const double pr = pixel.v;
    const double r = y + 2.0 * (1.0 - bt601::kKr) * pr;
    const double b = y + 2.0 * (1.0 - bt601::kKb) * pb;
    const double g = (y - bt601::kKr * r - bt601::kKb * b) / bt601::kKg;
    return {r, g, b};
}

// A level as a code of fullScale + 1 steps (255 for 8 bits, 1023 for 10),
// clipped.
inline std::uint16_t ToRgbCode(double level, int fullScale) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(level, 0.0, 1.0) * fullScale));
}

inline std::array<std::uint8_t, 3> ToRgb(const NormalizedPixel& pixel) {
    const auto [r, g, b] = ToRgbLevels(pixel);
    return {ToRgbByte(r), ToRgbByte(g), ToRgbByte(b)};
}

}  // namespace pixwright
