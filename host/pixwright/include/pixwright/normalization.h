// How 8-bit video-range V, U, Y, A codes map to normalised floats: black is
// Y 0.0, white Y 1.0, neutral chroma 0.0, opaque A 1.0. Codes outside the
// video range (the below-black PLUGE steps) map outside 0..1 and are kept.
#pragma once

#include <cstdint>
#include <span>

namespace pixwright {

inline constexpr float kLumaBlack = 16.0f;
inline constexpr float kLumaRange = 219.0f;
inline constexpr float kChromaZero = 128.0f;
inline constexpr float kChromaRange = 224.0f;
inline constexpr float kAlphaRange = 255.0f;

inline float NormalizeLuma(float code) {
    return (code - kLumaBlack) / kLumaRange;
}
inline float NormalizeChroma(float code) {
    return (code - kChromaZero) / kChromaRange;
}
inline float NormalizeAlpha(float code) {
    return code / kAlphaRange;
}

// A pixel of either frame format as normalised floats, in the frames' order.
struct NormalizedPixel {
    float v;
    float u;
    float y;
    float a;
};
static_assert(sizeof(NormalizedPixel) == 16, "the layout of one float V, U, Y, A pixel");

// Four 8-bit codes V, U, Y, A.
inline NormalizedPixel NormalizePixel(std::span<const std::uint8_t, 4> code) {
    return NormalizedPixel{NormalizeChroma(code[0]), NormalizeChroma(code[1]),
                           NormalizeLuma(code[2]), NormalizeAlpha(code[3])};
}

// The inverses, onto the 8-bit code scale (not rounded).
inline double LumaCode(double normalized) {
    return normalized * kLumaRange + kLumaBlack;
}
inline double ChromaCode(double normalized) {
    return normalized * kChromaRange + kChromaZero;
}
inline double AlphaCode(double normalized) {
    return normalized * kAlphaRange;
}

}  // namespace pixwright
