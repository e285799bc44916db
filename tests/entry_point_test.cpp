// The entry point through the loaded module, records laid out byte by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "framewell/framewell.h"
#include "hostkit/requests.h"
#include "loaded_module.h"
#include "record_pattern.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// GoogleTest builds a new fixture for each test, so each starts with a module object of its own.
class EntryPointTest : public ::testing::Test {
  protected:
    LoadedModule mModule;
};

TEST_F(EntryPointTest, SelectorsOutsideTheTableAnswerUnsupportedAndTouchNothing) {
    // Every selector the table does not handle, plus a few outside it.
    std::vector<std::int32_t> selectors = {-1, -1000, 50, 51, 1000, INT32_MIN, INT32_MAX};
    for (std::int32_t s = 0; s < sdk::kSelectorCount; ++s) {
        // The ten selectors the module handles. A selector added to the module must be added here
        // too, or this test goes on demanding the unsupported answer for it.
        switch (s) {
            case 0:
            case 5:
            case 9:
            case 14:
            case 25:
            case 27:
            case 28:
            case 37:
            case 38:
            case 49:
                break;
            default:
                selectors.push_back(s);
        }
    }
    for (const std::int32_t selector : selectors) {
        auto first = PatternRecord(600);
        auto second = PatternRecord(600);
        EXPECT_EQ(mModule(selector, first.data(), second.data()), sdk::kResultUnsupported)
            << "selector " << selector;
        EXPECT_THAT(ChangedBytes(first), IsEmpty()) << "selector " << selector;
        EXPECT_THAT(ChangedBytes(second), IsEmpty()) << "selector " << selector;
        // Null records must give the same answer, so the selector has to be turned down before a
        // record is read.
        EXPECT_EQ(mModule(selector, nullptr, nullptr), sdk::kResultUnsupported);
    }
}

TEST_F(EntryPointTest, InitializeSetsFourFlagsAndLeavesTheRest) {
    // 16 bytes more than the record, so that a write past its end shows up as a broken pattern.
    auto record = PatternRecord(sdk::initialize_record::kSize + 16);
    auto second = PatternRecord(64);
    EXPECT_EQ(mModule(sdk::kSelectorInitialize, record.data(), second.data()),
              sdk::kResultInitialized);
    std::vector<std::size_t> expected;
    // Offset 40 lies between these fields and is not one of them; the loop below requires it to
    // keep its pattern.
    for (const std::size_t field : {28u, 32u, 36u, 44u}) {
        EXPECT_EQ(sdk::ReadInt32(record.data(), field), 1) << "offset " << field;
        for (std::size_t i = 0; i < 4; ++i) {
            expected.push_back(field + i);
        }
    }
    // A pattern byte may already equal the written one; compare the set
    // of bytes that must keep their pattern instead.
    const auto pattern = PatternRecord(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (std::find(expected.begin(), expected.end(), i) == expected.end()) {
            EXPECT_EQ(record[i], pattern[i]) << "offset " << i;
        }
    }
    EXPECT_THAT(ChangedBytes(second), IsEmpty());
}

TEST_F(EntryPointTest, FileTypeWritesTheTypeAndThreeEmptyTexts) {
    auto record = PatternRecord(sdk::file_type_record::kSize + 8);
    // The answer goes into the second record; the first must be null, as the refusal test below
    // shows.
    EXPECT_EQ(mModule(sdk::kSelectorFileType, nullptr, record.data()), sdk::kResultSuccess);
    const unsigned char typeBytes[4] = {0x52, 0x54, 0x53, 0x54};  // 'TSTR'
    EXPECT_EQ(std::memcmp(record.data(), typeBytes, 4), 0);
    EXPECT_EQ(record[12], 0);
    EXPECT_EQ(record[268], 0);
    // The first two texts are emptied by their first byte alone, while the third is cleared over
    // its whole 256 bytes, 300 to 555.
    for (std::size_t i = 300; i < 556; ++i) {
        ASSERT_EQ(record[i], 0) << "offset " << i;
    }
    const auto pattern = PatternRecord(record.size());
    // The gaps between the written fields, ends included; the last, 556 to 563, is the 8 bytes
    // added after the record.
    for (const auto& [first, last] : {std::pair{4, 11}, {13, 267}, {269, 299}, {556, 563}}) {
        for (int i = first; i <= last; ++i) {
            ASSERT_EQ(record[i], pattern[i]) << "offset " << i;
        }
    }
}

TEST_F(EntryPointTest, PixelFormatWritesTheEightBitFormatAtOffsetEight) {
    auto record = PatternRecord(16);
    EXPECT_EQ(mModule(sdk::kSelectorPixelFormat, nullptr, record.data()), sdk::kResultSuccess);
    EXPECT_THAT(std::vector(record.begin() + 8, record.begin() + 12),
                ElementsAre(0x76, 0x75, 0x79, 0x78));
    // Checks that the changes lie within the field rather than that they fill it: a pattern byte
    // that happens to equal the written one is not listed as changed.
    auto changed = ChangedBytes(record);
    for (const std::size_t offset : changed) {
        EXPECT_TRUE(offset >= 8 && offset < 12) << "offset " << offset;
    }
}

TEST_F(EntryPointTest, FileTypeAndPixelFormatRefuseAFirstRecord) {
    for (const std::int32_t selector : {sdk::kSelectorFileType, sdk::kSelectorPixelFormat}) {
        auto first = PatternRecord(600);
        auto second = PatternRecord(600);
        EXPECT_EQ(mModule(selector, first.data(), second.data()), sdk::kResultRefused);
        EXPECT_THAT(ChangedBytes(first), IsEmpty());
        EXPECT_THAT(ChangedBytes(second), IsEmpty());
    }
}

// A host that forgets a record gets a refusal, not a crash.
TEST_F(EntryPointTest, MissingRecordsAreAnsweredWithoutTouchingMemory) {
    struct Case {
        std::int32_t selector;
        std::int32_t expected;
    };
    // The answer depends on the selector: the two that insist on a null first record say refused,
    // the other two unsupported.
    for (const Case c : {Case{sdk::kSelectorInitialize, sdk::kResultUnsupported},
                         Case{sdk::kSelectorFileType, sdk::kResultRefused},
                         Case{sdk::kSelectorPixelFormat, sdk::kResultRefused},
                         Case{sdk::kSelectorFrameRequest, sdk::kResultUnsupported}}) {
        EXPECT_EQ(mModule(c.selector, nullptr, nullptr), c.expected) << "selector " << c.selector;
    }
}

TEST_F(EntryPointTest, FixedAnswerAndDisposeOfNothing) {
    EXPECT_EQ(mModule(sdk::kSelectorFixedAnswer, nullptr, nullptr), sdk::kResultFixedAnswer);
    EXPECT_EQ(mModule(sdk::kSelectorDispose, nullptr, nullptr), sdk::kResultSuccess);
}

// Selector 5 through the module, with a frame from the host's frame library.
class FrameRequestProtocolTest : public EntryPointTest {
  protected:
    std::vector<unsigned char> Request(std::int32_t width, std::int32_t height,
                                       std::uint32_t format, FW_FrameHandle frame) {
        // Starts from the pattern and writes the host's fields over it, so bytes the host does not
        // set hold pattern values rather than convenient zeros.
        auto request = PatternRecord(sdk::frame_request::kSize);
        hostkit::FrameRequest{
            .width = width, .height = height, .pixelFormat = format, .frameHandle = frame}
            .WriteTo(request.data());
        return request;
    }
};

TEST_F(FrameRequestProtocolTest, DrawsWithoutWritingTheRequest) {
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        FW_FrameHandle frame = FW_CreateFrame(64, 48, format, 0);
        auto request = Request(64, 48, format, frame);
        const auto before = request;
        EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.data()),
                  sdk::kResultSuccess);
        EXPECT_EQ(request, before);
        // The top-left pixel is the first bar: 75% white, Y code 180.
        const auto* top = static_cast<unsigned char*>(FW_GetPixels(frame)) +
                          std::ptrdiff_t{zeltGetRowbytes(frame)} * 47;
        // Rows are stored bottom up, so the top of a 48-line frame is row 47. Y is the third
        // component of a pixel: byte 2 in the 8-bit layout, byte offset 8 in the float one. The
        // two formats start with different bars, hence 180 (75% white) and (104 - 16) / 219 =
        // 0.4018 (40% grey).
        if (format == sdk::kPixelFormatVuya8) {
            EXPECT_EQ(top[2], 180);
        } else {
            float y;
            std::memcpy(&y, top + 8, sizeof y);
            EXPECT_FLOAT_EQ(y, (104.0f - 16.0f) / 219.0f);  // 40% grey
        }
        FW_DisposeFrame(frame);
    }
}

TEST_F(FrameRequestProtocolTest, RefusalsLeaveTheFrameAsItWas) {
    FW_FrameHandle frame = FW_CreateFrame(16, 8, sdk::kPixelFormatVuya8, 0);
    auto* pixels = static_cast<unsigned char*>(FW_GetPixels(frame));
    // Marks the 16 x 8 pixels at 4 bytes each; the loop at the end compares the same bytes after
    // the five refused requests.
    std::memset(pixels, 0x5A, 16 * 8 * 4);
    struct Case {
        const char* name;
        std::uint32_t format;
        bool nullHandle;
    };
    for (const Case c :
         {Case{"unknown format", 0x41424344, false}, Case{"float code on another layout", 0, false},
          Case{"null handle", sdk::kPixelFormatVuya8, true}}) {
        auto request = Request(16, 8, c.format, c.nullHandle ? nullptr : frame);
        EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.data()),
                  sdk::kResultUnsupported)
            << c.name;
    }
    // A handle whose structure pointer is null, and a structure without pixels.
    void* nullStructure = nullptr;
    // A frame handle points to a pointer to the structure, so the address of a null pointer is
    // itself a non-null handle with nothing behind it.
    auto request = Request(16, 8, sdk::kPixelFormatVuya8, &nullStructure);
    EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.data()),
              sdk::kResultUnsupported);
    unsigned char structure[sdk::frame::kSize] = {};
    void* structurePointer = structure;
    request = Request(16, 8, sdk::kPixelFormatVuya8, &structurePointer);
    EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.data()),
              sdk::kResultUnsupported);

    for (int i = 0; i < 16 * 8 * 4; ++i) {
        ASSERT_EQ(pixels[i], 0x5A) << "byte " << i;
    }
    FW_DisposeFrame(frame);
}

TEST_F(FrameRequestProtocolTest, EmptyAndNegativeSizesDrawNothing) {
    FW_FrameHandle frame = FW_CreateFrame(16, 8, sdk::kPixelFormatVuyaFloat, 0);
    auto* pixels = static_cast<unsigned char*>(FW_GetPixels(frame));
    // 16 bytes a pixel here: four floats.
    std::memset(pixels, 0x5A, 16 * 8 * 16);
    // An empty size counts as success with nothing to draw, not as a refusal. INT32_MIN is there
    // because its negation does not fit in an int32, and two negative sizes must not multiply into
    // a positive pixel count.
    for (const auto& [width, height] :
         {std::pair{0, 8}, {16, 0}, {-16, 8}, {16, -8}, {INT32_MIN, INT32_MIN}}) {
        auto request = Request(width, height, sdk::kPixelFormatVuyaFloat, frame);
        EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.data()), sdk::kResultSuccess)
            << width << "x" << height;
    }
    for (int i = 0; i < 16 * 8 * 16; ++i) {
        ASSERT_EQ(pixels[i], 0x5A) << "byte " << i;
    }
    FW_DisposeFrame(frame);
}

}  // namespace
