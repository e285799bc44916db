// testora-host peaks: the overview PNG and the CSV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// PNG pictures are read back with cairo, which the Windows build has not.
#if !defined(_WIN32)
#include <cairo.h>
#endif

#include <cstring>
#include <fstream>
#include <sstream>

#include "host_process.h"
#include "scratch_directory.h"
#include "usage_errors.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream cellStream(line);
        for (std::string cell; std::getline(cellStream, cell, ',');) {
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(PeaksCommandTest, CsvHoldsTheEnvelopePerPosition) {
    ScratchDirectory dir;
    const std::string csv = dir / "peaks.csv";
    const HostResult result = RunHost(
        {"peaks", "--peak-rate", "10", "--csv", csv, "--ident", "blits", "--seconds", "13.4"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 135u);
    // The columns in the order of the WAV and the clips.
    EXPECT_THAT(rows[0], ::testing::ElementsAre("time_s", "L_max", "L_min", "R_max", "R_min",
                                                "C_max", "C_min", "LFE_max", "LFE_min", "Ls_max",
                                                "Ls_min", "Rs_max", "Rs_min"));
    // Position j is slot j: the centre at 1.6 s, the low-frequency channel
    // at 2.4 s, all six at 2 kHz from 10.2 s.
    EXPECT_EQ(rows[1 + 17][0], "1.7");
    EXPECT_EQ(rows[1 + 17][5], "0.125");
    EXPECT_EQ(rows[1 + 17][6], "-0.125");
    EXPECT_EQ(rows[1 + 17][1], "0");
    EXPECT_EQ(rows[1 + 17][2], "-0");
    EXPECT_EQ(rows[1 + 25][7], "0.125");
    EXPECT_EQ(rows[1 + 110][3], "0.0625");
    EXPECT_EQ(rows[1 + 110][12], "-0.0625");
}

// Far from the clip's start (as far as the start rule lets a request go)
// the positions' times still read apart, and the tone's envelope is there.
TEST(PeaksCommandTest, FarFromTheStartTheTimesReadApart) {
    ScratchDirectory dir;
    const std::string csv = dir / "peaks.csv";
    const HostResult result = RunHost({"peaks", "--peak-rate", "1000", "--csv", csv, "--start",
                                       "1700000000000", "--seconds", "0.01"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t j = 2; j < rows.size(); ++j) {
        EXPECT_LT(std::stod(rows[j - 1][0]), std::stod(rows[j][0])) << rows[j][0];
        EXPECT_EQ(rows[j][1], "0.25");
    }
}

TEST(PeaksCommandTest, SteadyTonePeaksAndTheSampleRateFlag) {
    ScratchDirectory dir;
    const std::string csv = dir / "peaks.csv";
    const HostResult result = RunHost(
        {"peaks", "--peak-rate", "100", "--csv", csv, "--channels", "1", "--sample-rate", "44100"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 501u);  // five seconds at 100 a second
    EXPECT_THAT(rows[0], ::testing::ElementsAre("time_s", "M_max", "M_min"));
    for (std::size_t j = 1; j < rows.size(); ++j) {
        ASSERT_EQ(rows[j][1], "0.25") << j;
        ASSERT_EQ(rows[j][2], "-0.25") << j;
    }
}

#if !defined(_WIN32)
// The centre lane of a BLITS overview, third as in the files: filled where
// its tone sounds, empty where it does not; on the dB scale a -18 dB tone
// reaches the dashed line drawn at the identification level.
TEST(PeaksCommandTest, OverviewDrawsOneLanePerChannel) {
    ScratchDirectory dir;
    const std::string png = dir / "peaks.png";
    const HostResult result = RunHost({"peaks", "--peak-rate", "100", "--out", png, "--ident",
                                       "blits", "--seconds", "14", "--width", "1200"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 1200);
    const int height = cairo_image_surface_get_height(surface);
    EXPECT_EQ(height, 12 + 6 * 128 + 36);
    auto x = [](double seconds) { return int(56 + seconds / 14.0 * (1200 - 56 - 40)); };
    auto pixel = [&](int column, int y) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        std::uint32_t word;
        std::memcpy(&word, data + y * cairo_image_surface_get_stride(surface) + 4 * column, 4);
        return word & 0xFFFFFF;
    };
    const int centreTop = 12 + 2 * 128;
    const int centreMiddle = centreTop + 60;
    const std::uint32_t envelope = pixel(x(1.9), centreMiddle - 4);
    const std::uint32_t empty = pixel(x(1.0), centreMiddle - 4);
    EXPECT_NE(envelope, empty);
    EXPECT_EQ(envelope, pixel(x(11.0), centreMiddle - 2));  // the 2 kHz section
    EXPECT_EQ(empty, pixel(x(5.0), centreMiddle - 4));
    // -18.06 dB sits 62 % of the way from the zero line (-48 dB) to the edge:
    // 37 rows above the middle. A linear scale would put it 7 rows above.
    EXPECT_EQ(pixel(x(1.9), centreMiddle - 34), envelope);
    EXPECT_NE(pixel(x(1.9), centreMiddle - 41), envelope);
    bool referenceDrawn = false;
    for (int column = x(1.0); column < x(1.0) + 12; ++column) {
        const std::uint32_t p = pixel(column, centreMiddle - 37);
        referenceDrawn = referenceDrawn || (p != empty && p != envelope);
    }
    EXPECT_TRUE(referenceDrawn);
    cairo_surface_destroy(surface);
}
#endif

TEST(PeaksCommandTest, BadRequestsFailCleanly) {
    ScratchDirectory dir;
    const std::string png = dir / "peaks.png";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"peaks", "--out", png}, "--peak-rate"},
        {{"peaks", "--peak-rate", "0", "--out", png}, "--peak-rate"},
        {{"peaks", "--peak-rate", "-5", "--out", png}, "--peak-rate"},
        {{"peaks", "--peak-rate", "nan", "--out", png}, "--peak-rate"},
        {{"peaks", "--peak-rate", "100"}, "--out"},
        {{"peaks", "--peak-rate", "100", "--out", png, "--width", "10"}, "--width"},
        {{"peaks", "--peak-rate", "1000000", "--seconds", "100", "--out", png}, "positions"},
        {{"peaks", "--peak-rate", "100", "--seconds", "0", "--out", png}, "--seconds"},
        {{"peaks", "--peak-rate", "100", "--out", png, "--peak-rate", "5"}, "--peak-rate"},
        {{"peaks", "--peak-rate", "100", "--out", png, "--rate", "5"}, "not both"},
        {{"peaks", "--peak-rate", "100", "--out", dir / "no/such/dir/p.png"}, "cannot write"},
        // One start rule with audio: every sample's time fits the host's.
        {{"peaks", "--peak-rate", "100", "--out", png, "--start", "9223372036854775807"},
         "past the host's time"},
        {{"peaks", "--peak-rate", "100", "--out", png, "--start", "-9223372036854775807"},
         "past the host's time"},
        {{"peaks", "--peak-rate", "100", "--out", png, "--start", "1750000000000"},
         "past the host's time"},
    };
    ExpectUsageErrors(cases, dir);
}

}  // namespace
