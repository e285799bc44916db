/*
 * Copies the settings between the host's 32-byte record and SettingsRecord, field by field at
 * fixed offsets, and creates and frees the clip's private copy. Reading and writing mirror each
 * other, so a field added to one has to be added to the other.
 */
#include "entry/settings_record.h"

#include <new>

#include "sdk/record_access.h"

namespace testora {

SettingsRecord ReadSettingsRecord(const void* bytes) {
    using namespace sdk::settings;
    return SettingsRecord{
        .version = sdk::ReadInt32(bytes, kVersion),
        .sampleRate = sdk::ReadFloat(bytes, kSampleRate),
        .channelLayoutKind = sdk::ReadInt32(bytes, kChannelLayoutKind),
        .channelCount = sdk::ReadInt32(bytes, kChannelCount),
        .toneMode = sdk::ReadInt32(bytes, kToneMode),
        .frequency = sdk::ReadFloat(bytes, kFrequency),
        .amplitude = sdk::ReadFloat(bytes, kAmplitude),
        .identificationFormat = sdk::ReadInt32(bytes, kIdentificationFormat),
    };
}

void WriteSettingsRecord(void* bytes, const SettingsRecord& record) {
    using namespace sdk::settings;
    sdk::WriteInt32(bytes, kVersion, record.version);
    sdk::WriteFloat(bytes, kSampleRate, record.sampleRate);
    sdk::WriteInt32(bytes, kChannelLayoutKind, record.channelLayoutKind);
    sdk::WriteInt32(bytes, kChannelCount, record.channelCount);
    sdk::WriteInt32(bytes, kToneMode, record.toneMode);
    sdk::WriteFloat(bytes, kFrequency, record.frequency);
    sdk::WriteFloat(bytes, kAmplitude, record.amplitude);
    sdk::WriteInt32(bytes, kIdentificationFormat, record.identificationFormat);
}

void* NewPrivateSettingsRecord(const SettingsRecord& record) {
    // Throws std::bad_alloc when memory runs out, so the write below does not get a null pointer.
    // The result has to go back through DeletePrivateSettingsRecord.
    void* bytes = ::operator new(sdk::settings::kSize);
    WriteSettingsRecord(bytes, record);
    return bytes;
}

// Pairs with the plain operator new above; a null pointer is ignored.
void DeletePrivateSettingsRecord(void* bytes) {
    ::operator delete(bytes);
}

}  // namespace testora
