// Built for processors with AVX2 and FMA; called only where HasWideSine()
// holds.
#include <immintrin.h>

#include <algorithm>

#include "audio/sine_runs.h"

// The C library's vector math: four double sines at once (AVX2).
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace testora {
namespace {

// pi as the sum of three doubles, to about 1e-49.
constexpr double kPi1 = 3.141592653589793;        // 0x400921fb54442d18
constexpr double kPi2 = 1.2246467991473532e-16;   // 0x3ca1a62633145c07
constexpr double kPi3 = -2.9947698097183397e-33;  // 0xb92f1976b7ed8fbc
constexpr double kInversePi = 0.3183098861837907;
// Below this every phase is a multiple of pi's last bit, so that phase - k
// x kPi1 is exact.
constexpr double kLargestReduced = 0x1p52;

// sin(x) for four phases. The library's vector sine is quick only for
// arguments up to some millions, and the phase of a long run grows past
// that; so the phase is first brought to [-pi/2, pi/2] as x - k pi with a
// three-part pi (exact in its first step, one rounding in each of the
// others), and the sign follows k's parity.
__m256d Sine(__m256d x) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d reduce = _mm256_cmp_pd(magnitude, _mm256_set1_pd(kLargestReduced), _CMP_LT_OQ);
    const __m256d k =
        _mm256_and_pd(reduce, _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(kInversePi)),
                                              _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kPi1), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kPi2), r);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kPi3), r);
    // k's lowest bit, as the last mantissa bit of k + 1.5 x 2^52, moved to
    // the sign.
    const __m256i parity =
        _mm256_slli_epi64(_mm256_castpd_si256(_mm256_add_pd(k, _mm256_set1_pd(0x1.8p52))), 63);
    return _mm256_xor_pd(_ZGVdN4v_sin(r), _mm256_castsi256_pd(parity));
}

}  // namespace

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
                _mm256_cvtpd_ps(_mm256_mul_pd(Sine(_mm256_load_pd(phases + i)), gains));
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
