#include "entry/clip_description.h"

#include <cmath>
#include <limits>
#include <new>

#include "entry/settings_record.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace testora {
namespace {

constexpr float kClipSeconds = 5.0f;

}  // namespace

std::int64_t ClipDurationSamples(float sampleRate) {
    const float samples = sampleRate * kClipSeconds;
    if (!(samples > 0.0f)) {
        return 0;  // NaN, zero or negative
    }
    // 2^63 is the first float past the 64-bit range.
    if (samples >= 0x1p63f) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(samples);
}

std::int32_t HandleClipDescriptionRequest(void*, void*, void* clipDescription) {
    using namespace sdk::clip_description;
    if (clipDescription == nullptr) {
        return sdk::kResultUnsupported;
    }
    SettingsRecord settings = DefaultSettingsRecord();
    if (const void* stored = sdk::ReadPointer(clipDescription, kStoredSettings);
        stored != nullptr) {
        settings = ReadSettingsRecord(stored);
    } else {
        settings.sampleRate = sdk::ReadFloat(clipDescription, kSampleRate);
    }
    settings.channelLayoutKind = DeriveChannelLayoutKind(settings.channelCount);

    void* privateRecord = nullptr;
    try {
        privateRecord = NewPrivateSettingsRecord(settings);
    } catch (const std::bad_alloc&) {
        return sdk::kResultOutOfMemory;
    }
    sdk::WritePointer(clipDescription, kPrivateData, privateRecord);

    sdk::WriteUInt16(clipDescription, kConstant31, 0x0201);
    sdk::WriteUInt16(clipDescription, kConstant0, 0x0101);
    sdk::WriteByte(clipDescription, kConstant22, 5);
    sdk::WriteUInt16(clipDescription, kConstant12, 24);
    sdk::WriteInt64(clipDescription, kDuration, ClipDurationSamples(settings.sampleRate));
    sdk::WriteInt32(clipDescription, kChannelCount, settings.channelCount);
    sdk::WriteInt32(clipDescription, kConstant182, 6);
    sdk::WriteFloat(clipDescription, kSampleRate, settings.sampleRate);
    return sdk::kResultSuccess;
}

}  // namespace testora
