// Bulk work on runs of 32-bit float samples: copy, scale, clear.
//
// [any thread] A run is a pointer and a length of at most kMaxSamplesPerRun
// floats (its byte count fits a signed 32-bit value). Each operation checks
// its pointers first, then the length, and answers a status; on a bad call
// it touches no memory. Source and destination are the same run or do not
// overlap.
#pragma once

#include <cstdint>

namespace testora {

inline constexpr std::int32_t kSamplesOk = 0;
inline constexpr std::int32_t kSamplesBadLength = -6;    // length 0, negative or above the range
inline constexpr std::int32_t kSamplesNullPointer = -8;  // tested before the length

inline constexpr std::int32_t kMaxSamplesPerRun = 536870911;

// destination[i] = source[i], bit for bit.
std::int32_t CopySamples(const float* source, float* destination, std::int32_t length);
// destination[i] = source[i] * factor in single precision. A factor equal
// to 1.0 copies (NaN payloads kept); one equal to 0.0 (either sign) clears
// the destination to +0.0 without reading the source.
std::int32_t ScaleSamples(const float* source, float factor, float* destination,
                          std::int32_t length);
// Every float of the run set to +0.0.
std::int32_t ZeroSamples(float* destination, std::int32_t length);

// The same for any count of samples: runs of at most maxRun (default the
// primitives' range), one after the other. A count of 0 or less does nothing.
void CopySampleSpan(const float* source, float* destination, std::int64_t count,
                    std::int64_t maxRun = kMaxSamplesPerRun);
void ScaleSampleSpan(const float* source, float factor, float* destination, std::int64_t count,
                     std::int64_t maxRun = kMaxSamplesPerRun);
void ZeroSampleSpan(float* destination, std::int64_t count,
                    std::int64_t maxRun = kMaxSamplesPerRun);

}  // namespace testora
