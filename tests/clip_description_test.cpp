// Selector 37 through the loaded module, and the allocation that can fail.
#include "entry/clip_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <vector>

#include "loaded_module.h"
#include "record_pattern.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

// The whole program's allocator, made to fail on demand: the module loaded
// into this process allocates through it too.
namespace {
bool gFailAllocations = false;
}  // namespace

// The replacement pairs malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (gFailAllocations) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace sdk::clip_description;
using ::testing::IsEmpty;

const std::vector<unsigned char> kDefaultRecord = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3B, 0x47, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00,
};

class ClipDescriptionTest : public ::testing::Test {
  protected:
    // A description record as a host sends it: its own bytes a pattern, the
    // host rate and the stored settings pointer filled in.
    std::vector<unsigned char> Request(float hostRate, const void* stored) {
        auto record = PatternRecord(kSize + 16);
        sdk::WriteFloat(record.data(), kSampleRate, hostRate);
        sdk::WritePointer(record.data(), kStoredSettings, stored);
        return record;
    }

    std::vector<unsigned char> PrivateRecord(const std::vector<unsigned char>& record) {
        const auto* bytes =
            static_cast<const unsigned char*>(sdk::ReadPointer(record.data(), kPrivateData));
        return std::vector<unsigned char>(bytes, bytes + sdk::settings::kSize);
    }

    void Dispose(const std::vector<unsigned char>& record) {
        EXPECT_EQ(
            mModule(sdk::kSelectorDispose, nullptr, sdk::ReadPointer(record.data(), kPrivateData)),
            sdk::kResultSuccess);
    }

    LoadedModule mModule;
};

TEST_F(ClipDescriptionTest, WithoutStoredSettingsTheClipIsTheDefaultAtTheHostRate) {
    auto record = Request(48000.0f, nullptr);
    const auto before = record;
    ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, record.data()), sdk::kResultSuccess);
    EXPECT_EQ(PrivateRecord(record), kDefaultRecord);
    EXPECT_EQ(sdk::ReadInt32(record.data(), kChannelCount), 2);
    EXPECT_EQ(sdk::ReadFloat(record.data(), kSampleRate), 48000.0f);
    EXPECT_EQ(sdk::ReadInt64(record.data(), kDuration), 240000);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(sdk::ReadField<std::uint16_t>(record.data(), 12), 24);
    EXPECT_EQ(record[22], 5);
    EXPECT_EQ(record[31], 1);
    EXPECT_EQ(record[32], 2);
    EXPECT_EQ(sdk::ReadInt32(record.data(), 182), 6);
    // Every byte outside the written fields is the host's.
    std::set<std::size_t> written = {0, 1, 12, 13, 22, 31, 32};
    for (const auto& [offset, width] :
         {std::pair{174, 4}, {178, 4}, {182, 4}, {186, 8}, {198, 8}}) {
        for (int i = 0; i < width; ++i) {
            written.insert(std::size_t(offset + i));
        }
    }
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (!written.contains(i)) {
            ASSERT_EQ(record[i], before[i]) << "offset " << i;
        }
    }
    Dispose(record);
}

TEST_F(ClipDescriptionTest, DurationIsFiveSecondsAtTheRate) {
    struct Case {
        float rate;
        std::int64_t duration;
    };
    const Case cases[] = {
        {48000.0f, 240000},
        {44100.0f, 220500},
        {29.97f, 149},
        {0.1f, 0},
        {0.0f, 0},
        {-48000.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int64_t>::max()},
        {2.0e18f, std::numeric_limits<std::int64_t>::max()},  // 1e19 samples
        {1.0e18f, static_cast<std::int64_t>(1.0e18f * 5.0f)},
    };
    for (const Case& c : cases) {
        auto record = Request(c.rate, nullptr);
        ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, record.data()),
                  sdk::kResultSuccess);
        EXPECT_EQ(sdk::ReadInt64(record.data(), kDuration), c.duration) << c.rate;
        const float recordRate = sdk::ReadFloat(PrivateRecord(record).data(), 4);
        EXPECT_EQ(std::memcmp(&recordRate, &c.rate, 4), 0) << c.rate;
        Dispose(record);
    }
}

TEST_F(ClipDescriptionTest, StoredSettingsAreCopiedWithTheLayoutKindDerived) {
    namespace settings = sdk::settings;
    struct Case {
        std::int32_t channelCount;
        std::int32_t storedKind;
        std::int32_t derivedKind;
    };
    const Case cases[] = {
        {6, settings::kChannelLayoutMono, settings::kChannelLayoutSurround},
        {2, settings::kChannelLayoutSurround, settings::kChannelLayoutStereo},
        {1, settings::kChannelLayoutStereo, settings::kChannelLayoutMono},
        {4, settings::kChannelLayoutSurround, settings::kChannelLayoutMono},
        {0, 0, settings::kChannelLayoutMono},
        {-6, settings::kChannelLayoutSurround, settings::kChannelLayoutMono},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> stored(settings::kSize);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            stored[i] = static_cast<unsigned char>(0x40 + i);
        }
        sdk::WriteFloat(stored.data(), settings::kSampleRate, 44100.0f);
        sdk::WriteInt32(stored.data(), settings::kChannelLayoutKind, c.storedKind);
        sdk::WriteInt32(stored.data(), settings::kChannelCount, c.channelCount);
        const auto storedBefore = stored;
        auto record = Request(96000.0f, stored.data());
        ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, record.data()),
                  sdk::kResultSuccess);
        EXPECT_EQ(stored, storedBefore) << "the stored record is only read";
        auto expected = stored;
        sdk::WriteInt32(expected.data(), settings::kChannelLayoutKind, c.derivedKind);
        EXPECT_EQ(PrivateRecord(record), expected) << c.channelCount;
        EXPECT_EQ(sdk::ReadInt32(record.data(), kChannelCount), c.channelCount);
        EXPECT_EQ(sdk::ReadFloat(record.data(), kSampleRate), 44100.0f);
        EXPECT_EQ(sdk::ReadInt64(record.data(), kDuration), 220500);
        Dispose(record);
    }
}

TEST_F(ClipDescriptionTest, EachCallCreatesItsOwnRecord) {
    auto first = Request(48000.0f, nullptr);
    auto second = Request(48000.0f, nullptr);
    ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, first.data()), sdk::kResultSuccess);
    ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, second.data()), sdk::kResultSuccess);
    EXPECT_NE(sdk::ReadPointer(first.data(), kPrivateData),
              sdk::ReadPointer(second.data(), kPrivateData));
    Dispose(first);
    Dispose(second);
}

TEST_F(ClipDescriptionTest, MissingRecordIsRefused) {
    EXPECT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, nullptr), sdk::kResultUnsupported);
}

// Without memory for the record the host gets an error and its record
// stays as it was: no pointer to a record that does not exist.
TEST_F(ClipDescriptionTest, FailedAllocationWritesNothing) {
    // A DLL has its own allocator (the runtime is linked into it), which the
    // test's replacement cannot reach: through the module only where
    // libraries share one.
#if defined(_WIN32)
    for (const bool throughTheModule : {false}) {
#else
    for (const bool throughTheModule : {false, true}) {
#endif
        auto record = Request(48000.0f, nullptr);
        gFailAllocations = true;
        const std::int32_t result =
            throughTheModule
                ? mModule(sdk::kSelectorClipDescription, nullptr, record.data())
                : testora::HandleClipDescriptionRequest(nullptr, nullptr, record.data());
        gFailAllocations = false;
        EXPECT_EQ(result, sdk::kResultOutOfMemory);
        EXPECT_EQ(record, Request(48000.0f, nullptr));
    }
}

}  // namespace
