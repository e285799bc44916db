#include "audio/sample_buffers.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace testora {
namespace {

// The processor class selects one of seven implementations of each
// operation. It is 0, the portable one, on every processor; the other
// entries are kept for tuned versions and run the portable one meanwhile.
constexpr std::int32_t kProcessorClass = 0;
constexpr std::size_t kProcessorClasses = 7;

std::int32_t CheckRun(std::int32_t length) {
    return (length <= 0 || length > kMaxSamplesPerRun) ? kSamplesBadLength : kSamplesOk;
}

// The library copy and fill stream aligned 16-byte (and wider) steps with
// the odd bytes before and after handled singly.
std::int32_t PortableCopySamples(const float* source, float* destination, std::int32_t length) {
    if (source == nullptr || destination == nullptr) {
        return kSamplesNullPointer;
    }
    if (const std::int32_t status = CheckRun(length); status != kSamplesOk) {
        return status;
    }
    if (source != destination) {
        std::memcpy(destination, source, sizeof(float) * static_cast<std::size_t>(length));
    }
    return kSamplesOk;
}

std::int32_t PortableZeroSamples(float* destination, std::int32_t length) {
    if (destination == nullptr) {
        return kSamplesNullPointer;
    }
    if (const std::int32_t status = CheckRun(length); status != kSamplesOk) {
        return status;
    }
    std::memset(destination, 0, sizeof(float) * static_cast<std::size_t>(length));
    return kSamplesOk;
}

std::int32_t PortableScaleSamples(const float* source, float factor, float* destination,
                                  std::int32_t length) {
    if (source == nullptr || destination == nullptr) {
        return kSamplesNullPointer;
    }
    if (const std::int32_t status = CheckRun(length); status != kSamplesOk) {
        return status;
    }
    if (factor == 1.0f) {
        return CopySamples(source, destination, length);
    }
    if (factor == 0.0f) {
        return ZeroSamples(destination, length);
    }
    // Element access through memcpy: a host's buffer need not be aligned to
    // a float, and the compiler still widens the loop.
    const auto* in = reinterpret_cast<const unsigned char*>(source);
    auto* out = reinterpret_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
        float sample;
        std::memcpy(&sample, in + i * sizeof sample, sizeof sample);
        sample *= factor;
        std::memcpy(out + i * sizeof sample, &sample, sizeof sample);
    }
    return kSamplesOk;
}

using CopyFunction = std::int32_t (*)(const float*, float*, std::int32_t);
using ScaleFunction = std::int32_t (*)(const float*, float, float*, std::int32_t);
using ZeroFunction = std::int32_t (*)(float*, std::int32_t);

template <typename Function>
constexpr std::array<Function, kProcessorClasses> AllPortable(Function portable) {
    std::array<Function, kProcessorClasses> table{};
    table.fill(portable);
    return table;
}

constexpr auto kCopyTable = AllPortable<CopyFunction>(&PortableCopySamples);
constexpr auto kScaleTable = AllPortable<ScaleFunction>(&PortableScaleSamples);
constexpr auto kZeroTable = AllPortable<ZeroFunction>(&PortableZeroSamples);

// Calls run(offset, length) over [0, count) in runs of at most maxRun.
template <typename Run>
void InRuns(std::int64_t count, std::int64_t maxRun, Run run) {
    assert(maxRun > 0);
    for (std::int64_t offset = 0; offset < count; offset += maxRun) {
        run(offset, static_cast<std::int32_t>(std::min(maxRun, count - offset)));
    }
}

}  // namespace

std::int32_t CopySamples(const float* source, float* destination, std::int32_t length) {
    return kCopyTable[kProcessorClass](source, destination, length);
}

std::int32_t ScaleSamples(const float* source, float factor, float* destination,
                          std::int32_t length) {
    return kScaleTable[kProcessorClass](source, factor, destination, length);
}

std::int32_t ZeroSamples(float* destination, std::int32_t length) {
    return kZeroTable[kProcessorClass](destination, length);
}

void CopySampleSpan(const float* source, float* destination, std::int64_t count,
                    std::int64_t maxRun) {
    InRuns(count, maxRun, [&](std::int64_t offset, std::int32_t length) {
        CopySamples(source + offset, destination + offset, length);
    });
}

void ScaleSampleSpan(const float* source, float factor, float* destination, std::int64_t count,
                     std::int64_t maxRun) {
    InRuns(count, maxRun, [&](std::int64_t offset, std::int32_t length) {
        ScaleSamples(source + offset, factor, destination + offset, length);
    });
}

void ZeroSampleSpan(float* destination, std::int64_t count, std::int64_t maxRun) {
    InRuns(count, maxRun, [&](std::int64_t offset, std::int32_t length) {
        ZeroSamples(destination + offset, length);
    });
}

}  // namespace testora
