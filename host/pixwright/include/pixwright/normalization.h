// How 8-bit video-range V, U, Y, A codes map to normalised floats: black is
// Y 0.0, white Y 1.0, neutral chroma 0.0, opaque A 1.0. Codes outside the
// video range (the below-black PLUGE steps) map outside 0..1 and are kept.
#pragma once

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
