// The sample rates the identification signals are held to, with their
// ticks per sample.
#pragma once

#include <cstdint>

struct SampleRate {
    const char* name;
    std::int64_t ticksPerSample;
};

inline constexpr SampleRate kIdentificationRates[] = {
    {"48000 Hz", 5292000},
    {"44100 Hz", 5760000},
    {"22050 Hz", 11520000},
    {"11025 Hz", 23040000},
};
