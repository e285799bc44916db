// Module frames to 10-bit planes: the codes, the row order, chroma siting.
#include "module/frame_planes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "output/frame_image.h"
#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"

namespace {

using ::testing::ElementsAre;

TEST(FramePlanesTest, EightBitCodesScaleByFour) {
    struct Case {
        std::uint8_t code;
        std::uint16_t tenBit;
    };
    for (const Case c : {Case{16, 64},    // black
                         Case{235, 940},  // white
                         Case{7, 28},     // below black (PLUGE)
                         Case{128, 512},  // neutral chroma
                         Case{240, 960},  // chroma maximum
                         Case{0, 0}, Case{255, 1020}}) {
        EXPECT_EQ(host::TenBitFromCode(c.code), c.tenBit) << int(c.code);
    }
}

TEST(FramePlanesTest, FloatsMapBackToTheCodesTheyCameFrom) {
    for (int code = 0; code <= 255; ++code) {
        EXPECT_EQ(host::TenBitFromLuma(pixwright::NormalizeLuma(float(code))), code * 4) << code;
        EXPECT_EQ(host::TenBitFromChroma(pixwright::NormalizeChroma(float(code))), code * 4)
            << code;
    }
}

TEST(FramePlanesTest, FloatsBetweenCodesRoundAndClampToTenBits) {
    struct Case {
        float value;
        std::uint16_t luma;
        std::uint16_t chroma;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{0.5f, 502, 960},    // ramp middle: 125.5 x 4; chroma 240 x 4
                         Case{-0.01f, 55, 503},   // just below black / neutral
                         Case{1.05f, 984, 1023},  // above white; chroma past the top
                         Case{-1.0f, 0, 0},       // far below: clamped
                         Case{nan, 0, 0}}) {
        EXPECT_EQ(host::TenBitFromLuma(c.value), c.luma) << c.value;
        EXPECT_EQ(host::TenBitFromChroma(c.value), c.chroma) << c.value;
    }
}

// A 3 x 2 frame, padded rows, each pixel distinct: V = 10 x + 100 y + 1,
// U = V + 2, Y = V + 4 (picture row y, 0 at the top).
host::FrameBuffer TestFrame(std::uint32_t format) {
    const int bytesPerPixel = format == sdk::kPixelFormatVuya8 ? 4 : 16;
    host::FrameBuffer frame(3, 2, format, 3 * bytesPerPixel + 8);
    auto* pixels = static_cast<unsigned char*>(FW_GetPixels(frame.Handle()));
    for (int y = 0; y < 2; ++y) {
        unsigned char* row = pixels + frame.RowBytes() * (1 - y);  // bottom-up
        for (int x = 0; x < 3; ++x) {
            const int v = 10 * x + 100 * y + 1;
            const int codes[4] = {v, v + 2, v + 4, 255};
            for (int k = 0; k < 4; ++k) {
                if (format == sdk::kPixelFormatVuya8) {
                    row[4 * x + k] = static_cast<unsigned char>(codes[k]);
                } else {
                    const float value = k == 2   ? pixwright::NormalizeLuma(float(codes[k]))
                                        : k == 3 ? 1.0f
                                                 : pixwright::NormalizeChroma(float(codes[k]));
                    std::memcpy(row + 16 * x + 4 * k, &value, sizeof value);
                }
            }
        }
    }
    return frame;
}

TEST(FramePlanesTest, FramesBecomeTopDownPlanesInBothSamplings) {
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const host::FrameBuffer frame = TestFrame(format);
        // Strides wider than a row: the padding must stay untouched.
        std::vector<std::uint16_t> y(2 * 4, 7);
        std::vector<std::uint16_t> cb(2 * 4, 7);
        std::vector<std::uint16_t> cr(2 * 4, 7);
        host::ConvertToPlanes(
            frame, {{y.data(), 4}, {cb.data(), 4}, {cr.data(), 4}, host::ChromaSampling::k444});
        EXPECT_THAT(y, ElementsAre(20, 60, 100, 7, 420, 460, 500, 7)) << format;
        EXPECT_THAT(cb, ElementsAre(12, 52, 92, 7, 412, 452, 492, 7)) << format;
        EXPECT_THAT(cr, ElementsAre(4, 44, 84, 7, 404, 444, 484, 7)) << format;

        // 4:2:2: two chroma samples per row for three columns, taken from
        // columns 0 and 2.
        std::fill(cb.begin(), cb.end(), 7);
        std::fill(cr.begin(), cr.end(), 7);
        host::ConvertToPlanes(
            frame, {{y.data(), 4}, {cb.data(), 3}, {cr.data(), 3}, host::ChromaSampling::k422});
        EXPECT_THAT(y, ElementsAre(20, 60, 100, 7, 420, 460, 500, 7)) << format;
        EXPECT_THAT(cb, ElementsAre(12, 92, 7, 412, 492, 7, 7, 7)) << format;
        EXPECT_THAT(cr, ElementsAre(4, 84, 7, 404, 484, 7, 7, 7)) << format;
    }
}

// The BT.601 Y'CbCr of an R'G'B' colour, normalised.
host::YCbCr Bt601(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return host::YCbCr{y, (b - y) / 1.772, (r - y) / 1.402};
}

// 75 % bars and 40 % grey, exact in BT.601, come out as the published
// BT.709 10-bit codes; greys below black and above white keep their level.
TEST(FramePlanesTest, Bt601BecomesBt709ThroughRgb) {
    struct Case {
        const char* name;
        double r, g, b;
        std::uint16_t y, cb, cr;
    };
    const Case cases[] = {
        {"40% grey", 0.4, 0.4, 0.4, 414, 512, 512},
        {"75% white", 0.75, 0.75, 0.75, 721, 512, 512},
        {"75% yellow", 0.75, 0.75, 0.0, 674, 176, 543},
        {"75% cyan", 0.0, 0.75, 0.75, 581, 589, 176},
        {"75% green", 0.0, 0.75, 0.0, 534, 253, 207},
        {"75% magenta", 0.75, 0.0, 0.75, 251, 771, 817},
        {"75% red", 0.75, 0.0, 0.0, 204, 435, 848},
        {"75% blue", 0.0, 0.0, 0.75, 111, 848, 481},
        {"100% red", 1.0, 0.0, 0.0, 250, 409, 960},
        {"-2% black", -0.02, -0.02, -0.02, 46, 512, 512},
        {"109% white", 1.09, 1.09, 1.09, 1019, 512, 512},
    };
    for (const Case& c : cases) {
        const host::YCbCr converted = host::Bt709FromBt601(Bt601(c.r, c.g, c.b));
        EXPECT_EQ(host::TenBitFromLuma(converted.y), c.y) << c.name;
        EXPECT_EQ(host::TenBitFromChroma(converted.cb), c.cb) << c.name;
        EXPECT_EQ(host::TenBitFromChroma(converted.cr), c.cr) << c.name;
    }
}

// Converted to BT.709, every pixel is its own colour converted alone, in
// both formats and samplings (4:2:2 chroma from the even columns).
TEST(FramePlanesTest, Bt709PlanesConvertEachPixel) {
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const host::FrameBuffer frame = TestFrame(format);
        for (const int step : {1, 2}) {
            const int chromaWidth = step == 1 ? 3 : 2;
            std::vector<std::uint16_t> y(2 * 3);
            std::vector<std::uint16_t> cb(2 * chromaWidth);
            std::vector<std::uint16_t> cr(2 * chromaWidth);
            host::ConvertToPlanes(
                frame,
                {{y.data(), 3},
                 {cb.data(), chromaWidth},
                 {cr.data(), chromaWidth},
                 step == 1 ? host::ChromaSampling::k444 : host::ChromaSampling::k422},
                host::ColourMatrix::kBt709);
            for (int row = 0; row < 2; ++row) {
                for (int x = 0; x < 3; ++x) {
                    const pixwright::NormalizedPixel p = host::ReadPixel(frame, x, row);
                    const host::YCbCr c = host::Bt709FromBt601({p.y, p.u, p.v});
                    const std::string where = std::to_string(format) + " step " +
                                              std::to_string(step) + " at " + std::to_string(x) +
                                              "," + std::to_string(row);
                    EXPECT_EQ(y[row * 3 + x], host::TenBitFromLuma(c.y)) << where;
                    if (x % step == 0) {
                        EXPECT_EQ(cb[row * chromaWidth + x / step], host::TenBitFromChroma(c.cb))
                            << where;
                        EXPECT_EQ(cr[row * chromaWidth + x / step], host::TenBitFromChroma(c.cr))
                            << where;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace equivalence {

// The conversion of one pixel on its own, from the header's definitions.
std::array<std::uint16_t, 3> PixelCodes(const pixwright::NormalizedPixel& p,
                                        host::ColourMatrix matrix) {
    if (matrix == host::ColourMatrix::kBt601) {
        return {host::TenBitFromLuma(p.y), host::TenBitFromChroma(p.u),
                host::TenBitFromChroma(p.v)};
    }
    const host::YCbCr c = host::Bt709FromBt601({p.y, p.u, p.v});
    return {host::TenBitFromLuma(c.y), host::TenBitFromChroma(c.cb), host::TenBitFromChroma(c.cr)};
}

// Every plane sample of the whole frame against its pixel converted on its
// own (4:2:2 chroma from the even columns); the first mismatch is named.
void ExpectEachPixelConverted(const host::FrameBuffer& frame, const std::string& what,
                              std::initializer_list<int> chromaSteps = {1, 2}) {
    const int width = frame.Width();
    const int height = frame.Height();
    for (const host::ColourMatrix matrix :
         {host::ColourMatrix::kBt601, host::ColourMatrix::kBt709}) {
        for (const int step : chromaSteps) {
            const int chromaWidth = (width + step - 1) / step;
            std::vector<std::uint16_t> y(std::size_t(width) * std::size_t(height));
            std::vector<std::uint16_t> cb(std::size_t(chromaWidth) * std::size_t(height));
            std::vector<std::uint16_t> cr(cb.size());
            host::ConvertToPlanes(
                frame,
                {{y.data(), width},
                 {cb.data(), chromaWidth},
                 {cr.data(), chromaWidth},
                 step == 1 ? host::ChromaSampling::k444 : host::ChromaSampling::k422},
                matrix);
            std::int64_t wrong = 0;
            for (int row = 0; row < height; ++row) {
                for (int x = 0; x < width; ++x) {
                    const auto want = PixelCodes(host::ReadPixel(frame, x, row), matrix);
                    const std::size_t c = std::size_t(row) * std::size_t(chromaWidth) + x / step;
                    const bool same = y[std::size_t(row) * std::size_t(width) + x] == want[0] &&
                                      (x % step != 0 || (cb[c] == want[1] && cr[c] == want[2]));
                    if (!same && wrong++ == 0) {
                        ADD_FAILURE()
                            << what << (matrix == host::ColourMatrix::kBt709 ? " bt709" : " bt601")
                            << " step " << step << ": first at " << x << "," << row;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << what;
        }
    }
}

// A frame of the given pixels, 16-byte or 4-byte, width columns, picture
// rows top first.
host::FrameBuffer FrameOf(std::uint32_t format, int width, int height,
                          const std::function<void(unsigned char*, int, int)>& pixel) {
    host::FrameBuffer frame(width, height, format);
    auto* pixels = static_cast<unsigned char*>(FW_GetPixels(frame.Handle()));
    const int bytes = format == sdk::kPixelFormatVuya8 ? 4 : 16;
    for (int row = 0; row < height; ++row) {
        unsigned char* memory = pixels + std::ptrdiff_t{frame.RowBytes()} * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            pixel(memory + std::ptrdiff_t{bytes} * x, x, row);
        }
    }
    return frame;
}

// Every 8-bit V, U, Y combination, each next to others that differ, comes
// out as that pixel converted alone (4:4:4: every pixel's chroma; 4:2:2
// takes the same codes, as the runs below show).
TEST(FramePlanesEquivalenceTest, EveryEightBitColour) {
    const host::FrameBuffer frame =
        FrameOf(sdk::kPixelFormatVuya8, 4096, 4096, [](unsigned char* p, int x, int row) {
            const int index = row * 4096 + x;
            p[0] = static_cast<unsigned char>(index >> 16);
            p[1] = static_cast<unsigned char>(index >> 8);
            p[2] = static_cast<unsigned char>(index);
            p[3] = 255;
        });
    ExpectEachPixelConverted(frame, "8-bit", {1});
}

// Runs of one colour, of every length from 1 up, starting on even and odd
// columns; pixels that differ in alpha alone; and a run that ends a row
// going on at the start of the next.
TEST(FramePlanesEquivalenceTest, RunsOfOneColour) {
    const auto colour = [](int x, int row) {
        int run = 0;
        int length = 1;
        for (int start = 0; start + length <= x; start += length, ++length) {
            ++run;
        }
        return (run * 37 + (row % 3)) % 251;
    };
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const host::FrameBuffer frame =
            FrameOf(format, 301, 5, [&](unsigned char* p, int x, int row) {
                const int c = colour(x, row);
                const std::uint8_t codes[4] = {std::uint8_t(c), std::uint8_t(255 - c),
                                               std::uint8_t(c / 2 + 7), std::uint8_t(x)};
                if (format == sdk::kPixelFormatVuya8) {
                    std::memcpy(p, codes, 4);
                    return;
                }
                const float values[4] = {pixwright::NormalizeChroma(codes[0]),
                                         pixwright::NormalizeChroma(codes[1]),
                                         pixwright::NormalizeLuma(codes[2]), float(x)};
                std::memcpy(p, values, sizeof values);
            });
        ExpectEachPixelConverted(frame, format == sdk::kPixelFormatVuya8 ? "8-bit" : "float");
    }
}

// Bands of rows the same as the row above, the first row of each band
// differing from the one above in its first pixel, its last, or its alpha
// alone; in both formats.
TEST(FramePlanesEquivalenceTest, BandsOfRepeatedRows) {
    const auto band = [](int row) { return row / 3; };
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const host::FrameBuffer frame =
            FrameOf(format, 37, 13, [&](unsigned char* p, int x, int row) {
                const int b = band(row);
                const bool first = x == 0 && b % 3 == 1;
                const bool last = x == 36 && b % 3 == 2;
                const int c = (x / 5) * 29 + (first || last ? b * 11 : 0);
                const std::uint8_t codes[4] = {std::uint8_t(c % 251), std::uint8_t(200 - c % 97),
                                               std::uint8_t(c % 219 + 16), std::uint8_t(b * 40)};
                if (format == sdk::kPixelFormatVuya8) {
                    std::memcpy(p, codes, 4);
                    return;
                }
                const float values[4] = {pixwright::NormalizeChroma(codes[0]),
                                         pixwright::NormalizeChroma(codes[1]),
                                         pixwright::NormalizeLuma(codes[2]), float(codes[3])};
                std::memcpy(p, values, sizeof values);
            });
        ExpectEachPixelConverted(frame, format == sdk::kPixelFormatVuya8 ? "8-bit" : "float");
    }
}

// Floats: values across and beyond the video range, between codes, and
// the special ones (NaN, infinities, signed zeros, subnormals), with
// repeats.
TEST(FramePlanesEquivalenceTest, FloatValues) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              1.0f,
                              0.5f,
                              -0.5f};
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    const host::FrameBuffer frame =
        FrameOf(sdk::kPixelFormatVuyaFloat, 1023, 257, [&](unsigned char* p, int x, int) {
            float values[4];
            if (x > 0 && next() % 4 == 0) {
                std::memcpy(values, p - 16, sizeof values);  // a repeat of the one before
            } else {
                for (float& v : values) {
                    const std::uint32_t r = next();
                    v = r % 16 == 0 ? specials[(r >> 4) % std::size(specials)]
                                    : float(r >> 8) / float(1 << 24) * 2.0f - 0.6f;
                }
            }
            std::memcpy(p, values, sizeof values);
        });
    ExpectEachPixelConverted(frame, "float");
}

}  // namespace equivalence
