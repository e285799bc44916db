#include "audio/sine_runs.h"

#include <cmath>

namespace testora {

void SineRunPortable(double phase, double increment, double gain, float* out, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(std::sin(phase) * gain);
        phase += increment;
    }
}

#if defined(TESTORA_WIDE_SINE)
bool HasWideSine() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}
#else
// Built without the wide form (another processor, or no vector sine in the
// C library): the portable form stands in for it.
bool HasWideSine() {
    return false;
}

void SineRunWide(double phase, double increment, double gain, float* out, std::int64_t count) {
    SineRunPortable(phase, increment, gain, out, count);
}
#endif

void SineRun(double phase, double increment, double gain, float* out, std::int64_t count) {
    if (HasWideSine()) {
        SineRunWide(phase, increment, gain, out, count);
    } else {
        SineRunPortable(phase, increment, gain, out, count);
    }
}

}  // namespace testora
