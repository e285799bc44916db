#include "entry/settings_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using testora::SettingsRecord;

TEST(SettingsRecordTest, DefaultRecordIsTheStoredThirtyTwoBytes) {
    const std::array<unsigned char, 32> expected = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3B, 0x47, 0x02, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00,
    };
    std::array<unsigned char, 32> bytes{};
    testora::WriteSettingsRecord(bytes.data(), testora::DefaultSettingsRecord());
    EXPECT_EQ(bytes, expected);
    // The struct's own layout is the stored one too.
    const SettingsRecord record = testora::DefaultSettingsRecord();
    EXPECT_EQ(std::memcmp(&record, expected.data(), 32), 0);
}

TEST(SettingsRecordTest, ChannelLayoutKindFollowsTheChannelCount) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, 1}, {2, 2}, {6, 3}, {0, 1}, {4, 1}, {8, 1}, {-2, 1}, {INT32_MAX, 1},
    };
    for (const auto& [count, kind] : cases) {
        EXPECT_EQ(sdk::settings::DeriveChannelLayoutKind(count), kind) << "count " << count;
    }
}

// Whatever the host stored comes back bit for bit: nothing is clamped,
// corrected or canonicalised, NaN payloads included.
TEST(SettingsRecordTest, ReadAndWriteKeepEveryBit) {
    std::array<unsigned char, 32> stored;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored[i] = static_cast<unsigned char>(0xF7 - 13 * i);
    }
    stored[4] = 0x01;  // a signalling-NaN-like pattern in sampleRate
    stored[7] = 0x7F;
    stored[6] = 0x80;
    std::array<unsigned char, 32> copy{};
    testora::WriteSettingsRecord(copy.data(), testora::ReadSettingsRecord(stored.data()));
    EXPECT_EQ(copy, stored);
}

TEST(SettingsRecordTest, PrivateRecordHoldsItsCopy) {
    SettingsRecord record = testora::DefaultSettingsRecord();
    record.channelCount = 6;
    void* bytes = testora::NewPrivateSettingsRecord(record);
    EXPECT_EQ(testora::ReadSettingsRecord(bytes).channelCount, 6);
    testora::DeletePrivateSettingsRecord(bytes);
}

}  // namespace
