// Normalised Y, U, V to 8-bit full-range R, G, B with the BT.601 matrix, as
// pictures of frames are shown. Values below black and above white are
// clipped to 0 and 255.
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

// U is Pb and V is Pr; alpha is ignored.
inline std::array<std::uint8_t, 3> ToRgb(const NormalizedPixel& pixel) {
    const double y = pixel.y;
    const double pb = pixel.u;
    const double pr = pixel.v;
    const double r = y + 2.0 * (1.0 - bt601::kKr) * pr;
    const double b = y + 2.0 * (1.0 - bt601::kKb) * pb;
    const double g = (y - bt601::kKr * r - bt601::kKb * b) / bt601::kKg;
    return {ToRgbByte(r), ToRgbByte(g), ToRgbByte(b)};
}

}  // namespace pixwright
