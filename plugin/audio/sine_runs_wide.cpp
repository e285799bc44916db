// Built for processors with AVX2; called only where HasWideSine() holds.
#include <immintrin.h>

#include <algorithm>

#include "audio/sine_runs.h"

// The C library's vector math: four double sines at once (AVX2).
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace testora {

void SineRunWide(double phase, double increment, double gain, float* out, std::int64_t count) {
    constexpr std::int64_t kLanes = 4;
    constexpr std::int64_t kBlock = 512;
    const __m256d gains = _mm256_set1_pd(gain);
    alignas(32) double phases[kBlock];
    for (std::int64_t done = 0; done < count; done += kBlock) {
        const std::int64_t n = std::min(kBlock, count - done);
        // The same running sum as the portable loop, one add at a time,
        // kept apart from the sines so that they do not wait on it.
        for (std::int64_t i = 0; i < n; ++i) {
            phases[i] = phase;
            phase += increment;
        }
        // The last vector's spare lanes repeat the last phase: every
        // sample's value depends on its phase alone, not on where the run
        // ends.
        const std::int64_t padded = (n + kLanes - 1) / kLanes * kLanes;
        std::fill(phases + n, phases + padded, phases[n - 1]);
        float* block = out + done;
        for (std::int64_t i = 0; i < padded; i += kLanes) {
            const __m128 samples =
                _mm256_cvtpd_ps(_mm256_mul_pd(_ZGVdN4v_sin(_mm256_load_pd(phases + i)), gains));
            if (n - i >= kLanes) {
                _mm_storeu_ps(block + i, samples);
            } else {
                alignas(16) float last[kLanes];
                _mm_store_ps(last, samples);
                std::copy(last, last + (n - i), block + i);
            }
        }
    }
}

}  // namespace testora
