// The oscillator's inner loop, in a portable form and a form for processors
// with 256-bit vectors (AVX2 and FMA), chosen at run time.
#pragma once

#include <cstdint>

namespace testora {

// out[i] = float(sin(phase_i) × gain) for i in 0 .. count-1, where phase_0
// = phase and phase_{i+1} = phase_i + increment, summed one after the other
// in double precision. The wide form takes the same phases and a vector
// double sine, at the same cost for any phase: its floats are those of the
// portable form or one unit in the last place from them.
void SineRunPortable(double phase, double increment, double gain, float* out, std::int64_t count);
void SineRunWide(double phase, double increment, double gain, float* out, std::int64_t count);

// Whether this processor runs the wide form (checked once); false where the
// build has no wide form, and SineRunWide is then the portable form.
bool HasWideSine();

// The form this processor runs.
void SineRun(double phase, double increment, double gain, float* out, std::int64_t count);

}  // namespace testora
