// The request records of selectors 5, 25 and 49, laid out as a host lays
// them out (sdk/records.h). Each names the fields the module reads; WriteTo
// sets those and leaves every other byte of the record as it is (a pattern,
// guards, input), Bytes gives them on zeros.
#pragma once

#include <array>
#include <cstdint>

#include "sdk/records.h"

namespace hostkit {

// Selector 25.
struct AudioRequest {
    std::int64_t startSample = 0;
    std::uint32_t sampleCount = 0;
    float* const* buffers = nullptr;       // one per channel of the settings
    const void* settingsFirst = nullptr;   // the clip's settings record
    const void* settingsSecond = nullptr;  // read when settingsFirst is null

    void WriteTo(void* record) const;  // record: sdk::audio_request::kSize bytes or more
    std::array<unsigned char, sdk::audio_request::kSize> Bytes() const;
};

// Selector 49.
struct PeakRequest {
    const void* settingsFirst = nullptr;
    const void* settingsSecond = nullptr;
    std::int64_t startSample = 0;  // at the clip's rate
    float peakRate = 0.0f;         // positions per second
    std::int32_t positionCount = 0;
    float* const* maxBuffers = nullptr;
    float* const* minBuffers = nullptr;

    void WriteTo(void* record) const;  // record: sdk::peak_request::kSize bytes or more
    std::array<unsigned char, sdk::peak_request::kSize> Bytes() const;
};

// Selector 5.
struct FrameRequest {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t pixelFormat = 0;
    const void* frameHandle = nullptr;  // a pointer to a pointer to the frame structure

    void WriteTo(void* record) const;  // record: sdk::frame_request::kSize bytes or more
    std::array<unsigned char, sdk::frame_request::kSize> Bytes() const;
};

}  // namespace hostkit
