#include "audio/sine_runs.h"

#include <cmath>

namespace testora {

void SineRunPortable(double phase, double increment, double gain, float* out, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(std::sin(phase) * gain);
        phase += increment;
    }
}

bool HasWideSine() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}

void SineRun(double phase, double increment, double gain, float* out, std::int64_t count) {
    if (HasWideSine()) {
        SineRunWide(phase, increment, gain, out, count);
    } else {
        SineRunPortable(phase, increment, gain, out, count);
    }
}

}  // namespace testora
