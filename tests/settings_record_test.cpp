/*
 * Pins the 32-byte settings record at the byte level, where one wrong bit would break what a host
 * has already stored. Records pass through the write and read functions and are compared as raw
 * bytes, so layout, defaults and copying are checked without trusting the struct's own fields. The
 * channel layout rule and the heap copy behind a private record are checked beside them.
 */
#include "entry/settings_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "sdk/records.h"

namespace {

using testora::SettingsRecord;

TEST(SettingsRecordTest, DefaultRecordIsTheStoredThirtyTwoBytes) {
    const sdk::SettingsBytes expected = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3B, 0x47, 0x02, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00,
    };
    sdk::SettingsBytes bytes{};
    testora::WriteSettingsRecord(bytes.data(), testora::DefaultSettingsRecord());
    EXPECT_EQ(bytes, expected);
    // The struct's own layout is the stored one too.
    const SettingsRecord record = testora::DefaultSettingsRecord();
    // Comparing the object itself catches padding or a reordered field, which a field-by-field
    // writer would hide.
    EXPECT_EQ(std::memcmp(&record, expected.data(), expected.size()), 0);
}

TEST(SettingsRecordTest, ChannelLayoutKindFollowsTheChannelCount) {
    using namespace sdk::settings;
    // Only the exact counts 1, 2 and 6 are told apart; zero, negative and other counts fall back
    // to mono.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, kChannelLayoutMono},  {2, kChannelLayoutStereo},       {6, kChannelLayoutSurround},
        {0, kChannelLayoutMono},  {4, kChannelLayoutMono},         {8, kChannelLayoutMono},
        {-2, kChannelLayoutMono}, {INT32_MAX, kChannelLayoutMono},
    };
    for (const auto& [count, kind] : cases) {
        EXPECT_EQ(sdk::settings::DeriveChannelLayoutKind(count), kind) << "count " << count;
    }
}

// Whatever the host stored comes back bit for bit: nothing is clamped,
// corrected or canonicalised, NaN payloads included.
TEST(SettingsRecordTest, ReadAndWriteKeepEveryBit) {
    sdk::SettingsBytes stored;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The step 13 is odd, so all 32 bytes differ and swapped fields show up. The subtraction
        // wraps and the cast keeps the low byte: index 19 gives 0x00, index 20 gives 0xF3.
        stored[i] = static_cast<unsigned char>(0xF7 - 13 * i);
    }
    // Byte 5 keeps 0xB6 from the loop, so the little-endian word is 0x7F80B601: exponent all ones,
    // quiet bit clear.
    stored[4] = 0x01;  // a signalling-NaN-like pattern in sampleRate
    stored[7] = 0x7F;
    stored[6] = 0x80;
    sdk::SettingsBytes copy{};
    testora::WriteSettingsRecord(copy.data(), testora::ReadSettingsRecord(stored.data()));
    EXPECT_EQ(copy, stored);
}

TEST(SettingsRecordTest, PrivateRecordHoldsItsCopy) {
    SettingsRecord record = testora::DefaultSettingsRecord();
    record.channelCount = 6;
    void* bytes = testora::NewPrivateSettingsRecord(record);
    EXPECT_EQ(testora::ReadSettingsRecord(bytes).channelCount, 6);
    // The caller owns the record and must hand it back here.
    testora::DeletePrivateSettingsRecord(bytes);
}

}  // namespace
