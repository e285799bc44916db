// Quantities in the closing lines, as people say them.
#include <gtest/gtest.h>

#include "cli/units.h"

namespace {

using host::cli::FrameRateText;
using host::cli::SampleRateText;
using host::cli::SizeText;

TEST(UnitsTest, SizesInDecimalUnits) {
    // Three digits are kept from 1000 bytes up, and rounding can move the unit: 999499 is 999 kB,
    // but 999500 would round to 1000 kB and so becomes 1.00 MB. The last case is the largest value
    // the type holds.
    const std::pair<std::uintmax_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.00 kB"},
        {12345, "12.3 kB"},
        {999499, "999 kB"},
        {999500, "1.00 MB"},
        {4500000, "4.50 MB"},
        // 8943.3 MiB, as people read it.
        {9377714995, "9.38 GB"},
        {std::uintmax_t(-1), "18.4 EB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(SizeText(bytes), text) << bytes;
    }
}

// Frame rates show up to three decimals without trailing zeros, so 30000/1001 reads 29.97 and
// 24000/1001 reads 23.976. The fraction follows unless the denominator is 1.
TEST(UnitsTest, RatesAsPeopleSayThem) {
    EXPECT_EQ(FrameRateText(25, 1), "25 fps");
    EXPECT_EQ(FrameRateText(30000, 1001), "29.97 fps (30000/1001)");
    EXPECT_EQ(FrameRateText(24000, 1001), "23.976 fps (24000/1001)");
    EXPECT_EQ(FrameRateText(60000, 1001), "59.94 fps (60000/1001)");
    EXPECT_EQ(FrameRateText(25, 2), "12.5 fps (25/2)");
    EXPECT_EQ(SampleRateText(48000), "48 kHz");
    EXPECT_EQ(SampleRateText(44100), "44.1 kHz");
    EXPECT_EQ(SampleRateText(22050), "22.05 kHz");
    EXPECT_EQ(SampleRateText(11025), "11.025 kHz");
    EXPECT_EQ(SampleRateText(800), "800 Hz");
}

}  // namespace
