// The amplitude control works in decibels, the settings in linear amplitude.
#pragma once

#include <math.h>

namespace testora {

// Amplitudes below this (zero and negative ones too) show as -300 dB.
inline constexpr float kAmplitudeFloor = 1e-15f;

// 20 log10(amplitude) in single precision, the amplitude raised to the floor
// first; NaN stays NaN.
inline float AmplitudeToDecibels(float amplitude) {
    if (amplitude < kAmplitudeFloor) {
        amplitude = kAmplitudeFloor;
    }
    return log10f(amplitude) * 20.0f;
}

// 10 ^ (dB / 20) in single precision, from the control's value.
inline float DecibelsToAmplitude(double decibels) {
    return powf(10.0f, static_cast<float>(decibels) / 20.0f);
}

}  // namespace testora
