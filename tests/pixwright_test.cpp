// The image library's colour fill, on its own.
#include "pixwright/pixwright.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"

namespace {

// Fills rectangles through PW_FillWithColor and checks the buffer byte by byte. The first test
// presets a buffer to one value, works out the pixel it expects, and lets Inside decide for each
// byte whether it must hold the colour or the preset. The second passes arguments that must be
// refused, and checks the returned code and that the buffer is unchanged.
constexpr unsigned char kUntouched = 0x5A;
// No component equals kUntouched (0x5A, 90), so a byte the fill missed cannot pass for a filled
// one.
constexpr std::array<unsigned char, 4> kColor = {198, 184, 84, 255};  // magenta

// A buffer with room around the rectangle: every byte outside it must stay.
struct Canvas {
    std::vector<unsigned char> bytes;
    std::size_t offset;
    std::ptrdiff_t stride;
};

// Dividing the distance from the first pixel by the stride gives the row, and the remainder gives
// the byte within it. For the 15x3 case (offset 4, row 60 bytes, stride 72), index 64 is row 0,
// byte 60, which is padding; index 76 is row 1, byte 0, which is inside.
bool Inside(std::size_t index, const Canvas& canvas, std::size_t rowSize, std::int32_t height) {
    // The subtraction below is unsigned and would wrap to a huge number for bytes in front of the
    // rectangle.
    if (index < canvas.offset) {
        return false;
    }
    const std::size_t relative = index - canvas.offset;
    const std::size_t row = relative / canvas.stride;
    return row < std::size_t(height) && relative % canvas.stride < rowSize;
}

// Small fills go through the cache, large ones are streamed; both must
// write exactly the rectangle, from any start and with any stride.
TEST(PixwrightTest, FillsExactlyTheRectangle) {
    struct Case {
        std::uint32_t destFormat;
        std::int32_t width;
        std::int32_t height;
        std::size_t offset;  // start of the rectangle in the buffer
        std::ptrdiff_t padding;
    };
    const Case cases[] = {
        {sdk::kFillFormatVuya8, 1, 1, 0, 0},
        {sdk::kFillFormatVuya8, 15, 3, 4, 12},
        {sdk::kFillFormatVuya8, 1000, 400, 0, 0},   // streamed, aligned
        {sdk::kFillFormatVuya8, 1001, 400, 4, 60},  // streamed, ragged edges
        {sdk::kFillFormatVuya8, 999, 400, 8, 4},    // stride not a line: cached
        {sdk::kFillFormatVuya8, 1000, 400, 1, 0},   // start off the pixel grid
        {sdk::kFillFormatVuyaFloat, 3, 2, 16, 16},
        {sdk::kFillFormatVuyaFloat, 300, 300, 16, 64},  // streamed
        {sdk::kFillFormatVuyaFloat, 301, 300, 48, 0},   // streamed, ragged edges
    };
    for (const Case& c : cases) {
        const std::size_t pixelBytes = c.destFormat == sdk::kFillFormatVuya8 ? 4 : 16;
        const std::size_t rowSize = pixelBytes * c.width;
        Canvas canvas{{}, c.offset, std::ptrdiff_t(rowSize) + c.padding};
        // The 64 extra bytes catch writes past the last row. Only the size of canvas.bytes is used
        // below; the fill itself goes into storage.
        canvas.bytes.assign(c.offset + canvas.stride * c.height + 64, kUntouched);
        // Keep the buffer's base on a line boundary so the offsets mean what they say.
        std::vector<unsigned char> storage(canvas.bytes.size() + 64, kUntouched);
        // Adding 63 before the division rounds the address up to the next multiple of 64. That
        // moves it by at most 63 bytes, which the 64 added to storage cover.
        auto* base = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(storage.data()) + 63) / 64 * 64);
        ASSERT_EQ(PW_FillWithColor(base + c.offset, std::int32_t(canvas.stride), c.width, c.height,
                                   c.destFormat, kColor.data(), sdk::kFillFormatVuya8),
                  kPW_Success);
        std::array<unsigned char, 16> expected{};
        if (pixelBytes == 4) {
            std::memcpy(expected.data(), kColor.data(), 4);
        } else {
            // A float destination still gets a byte colour, so the expected pixel comes from the
            // library's own normalising functions: the first two components as chroma, the third
            // as luma, the last as alpha.
            const float vuya[4] = {
                pixwright::NormalizeChroma(kColor[0]), pixwright::NormalizeChroma(kColor[1]),
                pixwright::NormalizeLuma(kColor[2]), pixwright::NormalizeAlpha(kColor[3])};
            std::memcpy(expected.data(), vuya, 16);
        }
        for (std::size_t i = 0; i < canvas.bytes.size(); ++i) {
            const unsigned char byte = base[i];
            if (Inside(i, canvas, rowSize, c.height)) {
                // The remainder by the stride is the byte within the row, and the second remainder
                // is the byte within the pixel. With stride 72 and 4-byte pixels, distance 74
                // gives 2, the luma byte.
                ASSERT_EQ(byte, expected[(i - c.offset) % canvas.stride % pixelBytes])
                    << c.width << "x" << c.height << " byte " << i;
            } else {
                ASSERT_EQ(byte, kUntouched) << c.width << "x" << c.height << " byte " << i;
            }
        }
    }
}

TEST(PixwrightTest, RefusesBadArgumentsWithoutWriting) {
    std::array<unsigned char, 256> buffer;
    buffer.fill(kUntouched);
    struct Case {
        void* dest;
        std::int32_t width;
        std::int32_t height;
        std::uint32_t destFormat;
        const void* color;
        std::uint32_t colorFormat;
        std::int32_t expected;
    };
    // The float format is accepted as a destination in the first test, but a float colour must be
    // refused for a byte destination.
    const float floatColor[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    const Case cases[] = {
        {nullptr, 4, 4, sdk::kFillFormatVuya8, kColor.data(), sdk::kFillFormatVuya8,
         kPW_BadArgument},
        {buffer.data(), 4, 4, sdk::kFillFormatVuya8, nullptr, sdk::kFillFormatVuya8,
         kPW_BadArgument},
        {buffer.data(), 0, 4, sdk::kFillFormatVuya8, kColor.data(), sdk::kFillFormatVuya8,
         kPW_BadArgument},
        {buffer.data(), 4, -1, sdk::kFillFormatVuya8, kColor.data(), sdk::kFillFormatVuya8,
         kPW_BadArgument},
        {buffer.data(), 4, 4, 1234, kColor.data(), sdk::kFillFormatVuya8, kPW_UnsupportedFormat},
        {buffer.data(), 4, 4, sdk::kFillFormatVuya8, kColor.data(), 1234, kPW_UnsupportedFormat},
        {buffer.data(), 4, 4, sdk::kFillFormatVuya8, floatColor, sdk::kFillFormatVuyaFloat,
         kPW_UnsupportedFormat},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            PW_FillWithColor(c.dest, 16, c.width, c.height, c.destFormat, c.color, c.colorFormat),
            c.expected);
    }
    // One look after all the calls is enough, because a write by one of them would still be there.
    for (const unsigned char byte : buffer) {
        ASSERT_EQ(byte, kUntouched);
    }
}

}  // namespace
