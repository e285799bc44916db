/*
 * Describes a clip to the host from a settings record assembled out of defaults, stored settings
 * or the host's sample rate. The record is copied into a private allocation handed to the host,
 * and the same values then fill the duration, channel count and rate of the description, so both
 * agree.
 */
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

// The value is narrowed to the width of the target field, so neighbouring bytes are left alone;
// any width other than 1 or 2 is written as four bytes.
void WriteFixedAnswer(void* record, const sdk::clip_description::FixedAnswer& answer) {
    switch (answer.width) {
        case 1:
            sdk::WriteByte(record, answer.offset, static_cast<std::uint8_t>(answer.value));
            break;
        case 2:
            sdk::WriteUInt16(record, answer.offset, static_cast<std::uint16_t>(answer.value));
            break;
        default:
            sdk::WriteUInt32(record, answer.offset, answer.value);
            break;
    }
}

}  // namespace

// At 48000 Hz this gives 240000 samples; at 11025.5 Hz the product 55127.5 is cut to 55127.
std::int64_t ClipDurationSamples(float sampleRate) {
    const float samples = sampleRate * sdk::clip_description::kDurationSeconds;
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
    // The layout is recomputed from the channel count even for a stored record, so a stored layout
    // kind is not relied on.
    settings.channelLayoutKind = sdk::settings::DeriveChannelLayoutKind(settings.channelCount);

    void* privateRecord = nullptr;
    try {
        // The allocation comes before the first write, which is why running out of memory leaves
        // the description untouched.
        privateRecord = NewPrivateSettingsRecord(settings);
    } catch (const std::bad_alloc&) {
        return sdk::kResultOutOfMemory;
    }
    sdk::WritePointer(clipDescription, kPrivateData, privateRecord);

    for (const FixedAnswer& answer : kFixedAnswers) {
        WriteFixedAnswer(clipDescription, answer);
    }
    sdk::WriteInt64(clipDescription, kDuration, ClipDurationSamples(settings.sampleRate));
    sdk::WriteInt32(clipDescription, kChannelCount, settings.channelCount);
    sdk::WriteFloat(clipDescription, kSampleRate, settings.sampleRate);
    return sdk::kResultSuccess;
}

}  // namespace testora
