/*
 * Turns the request structs into the byte records that a module reads. Each WriteTo stores its
 * fields into memory the caller supplies, and each Bytes runs WriteTo over a zeroed array and
 * returns that by value. Pointer fields go in as addresses, so what they point to must outlive the
 * use of the record.
 */
#include "hostkit/requests.h"

#include "sdk/record_access.h"

namespace hostkit {

void AudioRequest::WriteTo(void* record) const {
    using namespace sdk::audio_request;
    sdk::WriteInt64(record, kStartSample, startSample);
    sdk::WriteUInt32(record, kSampleCount, sampleCount);
    sdk::WritePointer(record, kBuffers, buffers);
    // Both settings pointers are written even when null, so a reused record keeps no address from
    // an earlier request.
    sdk::WritePointer(record, kSettingsSecond, settingsSecond);
    sdk::WritePointer(record, kSettingsFirst, settingsFirst);
}

std::array<unsigned char, sdk::audio_request::kSize> AudioRequest::Bytes() const {
    // The braces zero the array; without them, bytes that WriteTo doesn't set would be
    // indeterminate.
    std::array<unsigned char, sdk::audio_request::kSize> record{};
    WriteTo(record.data());
    return record;
}

void PeakRequest::WriteTo(void* record) const {
    using namespace sdk::peak_request;
    sdk::WritePointer(record, kSettingsSecond, settingsSecond);
    sdk::WritePointer(record, kSettingsFirst, settingsFirst);
    sdk::WriteInt64(record, kStartSample, startSample);
    sdk::WriteFloat(record, kPeakRate, peakRate);
    sdk::WriteInt32(record, kPositionCount, positionCount);
    sdk::WritePointer(record, kMaxBuffers, maxBuffers);
    sdk::WritePointer(record, kMinBuffers, minBuffers);
}

std::array<unsigned char, sdk::peak_request::kSize> PeakRequest::Bytes() const {
    std::array<unsigned char, sdk::peak_request::kSize> record{};
    WriteTo(record.data());
    return record;
}

void FrameRequest::WriteTo(void* record) const {
    using namespace sdk::frame_request;
    sdk::WriteInt32(record, kWidth, width);
    sdk::WriteInt32(record, kHeight, height);
    sdk::WriteUInt32(record, kPixelFormat, pixelFormat);
    // Stores the handle itself; neither pointer level is followed here.
    sdk::WritePointer(record, kFrameHandle, frameHandle);
}

std::array<unsigned char, sdk::frame_request::kSize> FrameRequest::Bytes() const {
    std::array<unsigned char, sdk::frame_request::kSize> record{};
    WriteTo(record.data());
    return record;
}

}  // namespace hostkit
