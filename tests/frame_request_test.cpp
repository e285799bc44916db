// Colour-bar frames drawn through the real frame and image libraries.
#include "video/frame_request.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framewell/framewell.h"
#include "hostkit/requests.h"
#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace {

// Bytes of this value mean "not drawn". It can mark pixels because the colours expected below have
// alpha 255, or 1.0f in float, and neither holds a 0x5A byte.
constexpr unsigned char kUntouched = 0x5A;

// One float pixel in memory order. Floats copies raw bytes straight into it, so the member order
// and the 16-byte size must match the frame's layout.
struct Vuya {
    float v, u, y, a;
};

// Owns one library frame from creation to disposal, prefilled so that a test can tell drawn bytes
// from untouched ones. Pixel lookups take picture coordinates; MemoryRow alone takes rows as they
// are stored.
class Frame {
  public:
    // A rowBytes of 0 leaves the stride to the library, so the other methods read the real stride
    // back from the handle instead of using this argument.
    Frame(std::int32_t width, std::int32_t height, std::uint32_t format, std::int32_t rowBytes = 0)
        : mHandle(FW_CreateFrame(width, height, format, rowBytes)) {
        EXPECT_NE(mHandle, nullptr);
        // The fill covers the full stride of each row, not just its pixels, because the padding
        // test looks for the same value there.
        std::memset(FW_GetPixels(mHandle), kUntouched,
                    static_cast<std::size_t>(zeltGetRowbytes(mHandle)) * height);
    }
    ~Frame() { FW_DisposeFrame(mHandle); }

    // Takes size and format from the frame itself, so request and frame agree. The record is a
    // local that lives until the handler has returned its result code.
    std::int32_t Draw() {
        auto request = hostkit::FrameRequest{.width = FW_GetWidth(mHandle),
                                             .height = FW_GetHeight(mHandle),
                                             .pixelFormat = FW_GetPixelFormat(mHandle),
                                             .frameHandle = mHandle}
                           .Bytes();
        return testora::HandleFrameRequest(nullptr, nullptr, request.data());
    }

    const unsigned char* MemoryRow(std::int32_t r) const {
        // The stride is widened before the multiplication, so the offset is not computed in 32
        // bits.
        return static_cast<const unsigned char*>(FW_GetPixels(mHandle)) +
               std::ptrdiff_t{zeltGetRowbytes(mHandle)} * r;
    }
    // Picture coordinates: row 0 is the top.
    const unsigned char* At(std::int32_t x, std::int32_t y) const {
        // Rows are stored bottom-up: in a 486-row frame, picture row 0 is memory row 485 and
        // picture row 485 is memory row 0.
        return MemoryRow(FW_GetHeight(mHandle) - 1 - y) +
               std::ptrdiff_t{x} * FW_BytesPerPixel(FW_GetPixelFormat(mHandle));
    }
    // The pixel as 8-bit codes; float frames are mapped back to codes.
    std::array<int, 4> Codes(std::int32_t x, std::int32_t y) const {
        const unsigned char* p = At(x, y);
        if (FW_GetPixelFormat(mHandle) == sdk::kPixelFormatVuya8) {
            return {p[0], p[1], p[2], p[3]};
        }
        const Vuya f = Floats(x, y);
        // Rounding to the nearest code absorbs small float errors; plain truncation would turn
        // 179.99 into 179.
        return {static_cast<int>(std::lround(pixwright::ChromaCode(f.v))),
                static_cast<int>(std::lround(pixwright::ChromaCode(f.u))),
                static_cast<int>(std::lround(pixwright::LumaCode(f.y))),
                static_cast<int>(std::lround(pixwright::AlphaCode(f.a)))};
    }
    // Meant for float frames only: it reads 16 bytes, which in an 8-bit frame would span four
    // pixels. Copying avoids reading floats through a byte pointer.
    Vuya Floats(std::int32_t x, std::int32_t y) const {
        Vuya f;
        std::memcpy(&f, At(x, y), sizeof f);
        return f;
    }
    // One byte that differs from the fill is enough to count the pixel as drawn.
    bool Untouched(std::int32_t x, std::int32_t y) const {
        const unsigned char* p = At(x, y);
        const int size = FW_BytesPerPixel(FW_GetPixelFormat(mHandle));
        for (int i = 0; i < size; ++i) {
            if (p[i] != kUntouched) {
                return false;
            }
        }
        return true;
    }

  private:
    FW_FrameHandle mHandle;
};

using Codes = std::array<int, 4>;
constexpr Codes kGrey75 = {128, 128, 180, 255};
constexpr Codes kYellow = {142, 44, 161, 255};
constexpr Codes kBlue = {114, 212, 35, 255};
constexpr Codes kBlack = {128, 128, 16, 255};
// Four percent under black: 16 - 0.04 × 219 = 7.24, stored as 7.
constexpr Codes kBelowBlack = {128, 128, 7, 255};
constexpr Codes kWhite = {128, 128, 235, 255};

struct Probe {
    std::int32_t x;
    std::int32_t y;
    Codes expected;
};

// Probes sit on both sides of an edge, so a shift of one column or row fails: column 273 is still
// grey and 274 is yellow.
TEST(FrameRequestTest, EightBitEdgesAtFullHd) {
    Frame frame(1920, 1080, sdk::kPixelFormatVuya8);
    ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
    // Entry 0 covers columns 0..273 and picture rows 0..711.
    for (const Probe& p : {Probe{0, 0, kGrey75}, Probe{273, 711, kGrey75}, Probe{274, 0, kYellow},
                           Probe{0, 712, kBlue}, Probe{1919, 1079, kBlack}}) {
        EXPECT_EQ(frame.Codes(p.x, p.y), p.expected) << p.x << "," << p.y;
    }
    // Bottom-up: picture row 711 is memory row 368.
    EXPECT_EQ(frame.MemoryRow(368)[2], 180);
    // Memory row 367 is picture row 712, the first blue one; byte 2 of a pixel is its luma.
    EXPECT_EQ(frame.MemoryRow(367)[2], 35);
}

TEST(FrameRequestTest, EightBitPlugeAtStandardDefinition) {
    Frame frame(720, 486, sdk::kPixelFormatVuya8);
    ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
    // Entry 18, below black, spans columns 514..548 of the bottom row.
    for (const Probe& p :
         {Probe{513, 400, kBlack}, Probe{514, 400, kBelowBlack}, Probe{548, 485, kBelowBlack},
          Probe{549, 400, kBlack}, Probe{514, 364, kBelowBlack}, Probe{514, 363, kBlack}}) {
        EXPECT_EQ(frame.Codes(p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

TEST(FrameRequestTest, FloatFrameShowsTheEightBitColoursNormalised) {
    Frame frame(1920, 1080, sdk::kPixelFormatVuyaFloat);
    ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
    const Vuya grey = frame.Floats(10, 10);  // 40% grey
    // The expected value comes from the rounded code 104 (16 + 0.40 × 219 = 103.6), so float
    // frames must carry the 8-bit colour rather than an exact 40%.
    EXPECT_FLOAT_EQ(grey.y, pixwright::NormalizeLuma(104));
    EXPECT_FLOAT_EQ(grey.u, 0.0f);
    EXPECT_FLOAT_EQ(grey.v, 0.0f);
    EXPECT_FLOAT_EQ(grey.a, 1.0f);
    // The -2% PLUGE step lies below black.
    EXPECT_LT(frame.Floats(1150, 1000).y, 0.0f);
    // Luma below 16 has to survive as a negative float: 16 - 0.02 × 219 = 11.62, which reads back
    // as 12.
    EXPECT_EQ(frame.Codes(1150, 1000), (Codes{128, 128, 12, 255}));
    EXPECT_EQ(frame.Codes(100, 650), (Codes{16, 166, 169, 255}));  // 100% cyan
}

TEST(FrameRequestTest, FloatRampRisesColumnByColumn) {
    Frame frame(1920, 1080, sdk::kPixelFormatVuyaFloat);
    ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
    // The ramp spans x0 445 to x1 1473, picture rows 720..809; its last
    // column is drawn over by the white patch.
    const float step = static_cast<float>(1.0 / 1028);
    for (const std::int32_t column : {445, 446, 700, 959, 1472}) {
        for (const std::int32_t row : {720, 765, 809}) {
            const Vuya pixel = frame.Floats(column, row);
            // The comparison is exact, so the expected value is a product with the rounded step;
            // dividing by 1028 could differ in the last bit. Column 445 gives 0, column 959 gives
            // 514/1028, or one half.
            EXPECT_EQ(pixel.y, static_cast<float>(column - 445) * step) << column << "," << row;
            EXPECT_EQ(pixel.v, 0.0f);
            EXPECT_EQ(pixel.u, 0.0f);
            EXPECT_EQ(pixel.a, 1.0f);
        }
    }
    EXPECT_EQ(frame.Floats(1473, 765).y, 1.0f);
    EXPECT_EQ(frame.Codes(444, 765), (Codes{148, 171, 44, 255}));  // +Q
    // The ramp is 0 in column 445, so any other luma here shows that it has not started yet.
    EXPECT_NE(frame.Floats(445, 719).y, 0.0f);                     // the row above
    // The ramp would be about 0.15 in column 600, so full white shows that it has ended.
    EXPECT_EQ(frame.Floats(600, 810).y, 1.0f);                     // the row below
}

// The tables tile the picture: every pixel drawn, at any size.
TEST(FrameRequestTest, EveryPixelIsDrawnAtTinyAndOddSizes) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 7}, {7, 3}, {13, 11}, {641, 359}, {1919, 1079},
    };
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        for (const auto& [width, height] : sizes) {
            Frame frame(width, height, format);
            ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    // Stops at the first gap, since the largest size alone has over two million
                    // pixels.
                    ASSERT_FALSE(frame.Untouched(x, y))
                        << width << "x" << height << " at " << x << "," << y;
                    if (format == sdk::kPixelFormatVuyaFloat) {
                        // A NaN or infinity differs from the fill and would pass as drawn, so it
                        // needs its own check.
                        ASSERT_TRUE(std::isfinite(frame.Floats(x, y).y));
                    }
                }
            }
        }
    }
}

TEST(FrameRequestTest, StridePaddingIsLeftAlone) {
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const std::int32_t width = 101;
        // Adds 36 spare bytes to each row: 101 × 4 + 36 = 440 in 8-bit, 101 × 16 + 36 = 1652 in
        // float.
        const std::int32_t rowBytes = width * FW_BytesPerPixel(format) + 36;
        Frame frame(width, 57, format, rowBytes);
        ASSERT_EQ(frame.Draw(), sdk::kResultSuccess);
        for (std::int32_t r = 0; r < 57; ++r) {
            const unsigned char* padding = frame.MemoryRow(r) + width * FW_BytesPerPixel(format);
            for (int i = 0; i < 36; ++i) {
                ASSERT_EQ(padding[i], kUntouched) << "row " << r << " byte " << i;
            }
        }
    }
}

#if !defined(_WIN32)
// Row offsets past 2 GiB: a frame whose stride is nearly 2 GiB, in
// reserved address space that only the drawn pixels touch (mmap without
// reserving swap; the Windows build does without this case).
TEST(FrameRequestTest, AddressesBeyondTwoGibibytes) {
    const std::int32_t width = 16;
    const std::int32_t height = 3;
    // The largest multiple of 64 an int32 holds, 2147483584. Memory row 2 then starts at
    // 4294967168, which would wrap to -128 in 32-bit arithmetic.
    const std::int32_t rowBytes = std::numeric_limits<std::int32_t>::max() / 64 * 64;
    const std::size_t bytes = std::size_t(rowBytes) * height;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);

    // The frame record is filled in by hand so that its pixels can point into the mapping.
    std::array<unsigned char, sdk::frame::kSize> structure{};
    sdk::WriteInt32(structure.data(), sdk::frame::kWidth, width);
    sdk::WriteInt32(structure.data(), sdk::frame::kHeight, height);
    sdk::WriteInt32(structure.data(), sdk::frame::kRowBytes, rowBytes);
    sdk::WriteUInt32(structure.data(), sdk::frame::kPixelFormat, sdk::kPixelFormatVuya8);
    sdk::WritePointer(structure.data(), sdk::frame::kPixels, memory);
    // A frame handle is a pointer to a pointer to the record, so this variable and the record must
    // both outlive the call.
    void* structurePointer = structure.data();

    auto request = hostkit::FrameRequest{.width = width,
                                         .height = height,
                                         .pixelFormat = sdk::kPixelFormatVuya8,
                                         .frameHandle = &structurePointer}
                       .Bytes();
    // A non-fatal check, so that the mapping is still released after a failure.
    EXPECT_EQ(testora::HandleFrameRequest(nullptr, nullptr, request.data()), sdk::kResultSuccess);

    // Picture row 0 (the bars) is memory row 2, 4 GiB in.
    const auto* top = static_cast<const unsigned char*>(memory) + std::ptrdiff_t{rowBytes} * 2;
    // Anonymous mappings start as zeros, so 180 can only have been written by the draw.
    EXPECT_EQ(top[2], 180);
    munmap(memory, bytes);
}
#endif

}  // namespace
