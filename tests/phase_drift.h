// How far two renderings of one tone may differ when their runs start at
// different sample indices.
#pragma once

// The oscillator measures phase in 2 pi rounded to a float, which exceeds 2
// pi by this much: within a run the tone drifts from the true sine by it on
// every whole cycle, and each run starts afresh from its own index. Two runs
// of the same tone thus differ by up to amplitude x cycles x this (plus
// rounding).
inline constexpr double kAngleExcess = 6.2831854820251465 - 6.283185307179586;

inline float DriftTolerance(float amplitude, double cycles) {
    return static_cast<float>(amplitude * cycles * kAngleExcess + 1e-7);
}
