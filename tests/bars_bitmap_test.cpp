// The bitmap a host shows for the module: a palette picture of the 8-bit
// bars, laid out at the table's fractions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <boost/crc.hpp>
#include <cstring>
#include <map>
#include <set>

#include "module_file.h"
#include "sdk/resources.h"
#include "video/bars_tables.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPaletteOffset = 40;
constexpr std::size_t kPixelsOffset = 40 + 14 * 4;

using Rgb = std::array<int, 3>;

class BarsBitmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mBitmap = PackedResource(sdk::kBitmapType, sdk::kBitmapName);
        ASSERT_EQ(mBitmap.size(), 307298u);
    }

    // Picture row y counts from the top; the rows are stored bottom-up.
    int IndexAt(int x, int y) const {
        return mBitmap[kPixelsOffset + std::size_t(kHeight - 1 - y) * kWidth + x];
    }
    Rgb ColorAt(int x, int y) const {
        const std::size_t entry = kPaletteOffset + 4 * std::size_t(IndexAt(x, y));
        return {mBitmap[entry + 2], mBitmap[entry + 1], mBitmap[entry]};
    }

    FileBytes mBitmap;
};

TEST_F(BarsBitmapTest, HeaderDescribesAn8BitPictureOf14Colours) {
    struct Field {
        std::size_t offset;
        std::size_t size;
        std::uint32_t value;
    };
    const Field fields[] = {
        {0, 4, 40},   // header size
        {4, 4, 640},  // width
        {8, 4, 480},  // height, positive: bottom-up
        {12, 2, 1},   // planes
        {14, 2, 8},   // bits per pixel
        {16, 4, 0},   // uncompressed
        {32, 4, 14},  // colours used
    };
    for (const Field& f : fields) {
        std::uint32_t value = 0;
        std::memcpy(&value, mBitmap.data() + f.offset, f.size);
        EXPECT_EQ(value, f.value) << "offset " << f.offset;
    }
    // Every palette entry's fourth byte is zero, entry 0 is black, and all
    // 14 are used.
    std::map<int, int> used;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ++used[mBitmap[kPixelsOffset + i]];
    }
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(mBitmap[kPaletteOffset + 4 * i + 3], 0) << "entry " << i;
    }
    EXPECT_THAT(FileBytes(mBitmap.begin() + kPaletteOffset, mBitmap.begin() + kPaletteOffset + 4),
                ::testing::ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(used.size(), 13u) << "entry 0 is only the background";
    EXPECT_EQ(used.rbegin()->first, 13);
}

// Each patch of the table covers exactly its pixels, as the frames place
// them (edge at floor(size * fraction)); patches of one colour share an entry
// and patches of different colours do not.
TEST_F(BarsBitmapTest, PixelsShowTheTablesLayout) {
    std::map<std::array<std::uint8_t, 4>, int> indexOfColor;
    for (const testora::BarsEntry& entry : testora::kEightBitBarsTable) {
        if (entry.bottom == 0.0) {
            break;
        }
        const int x0 = int(kWidth * entry.left);
        const int x1 = int(kWidth * entry.right);
        const int y0 = int(kHeight * entry.top);
        const int y1 = int(kHeight * entry.bottom);
        const int index = IndexAt(x0, y0);
        const auto [known, added] = indexOfColor.emplace(entry.color, index);
        EXPECT_EQ(known->second, index) << "patch at " << entry.left << ", " << entry.top;
        for (const auto& [x, y] : {std::pair{x1 - 1, y0},
                                   {x0, y1 - 1},
                                   {x1 - 1, y1 - 1},
                                   {(x0 + x1) / 2, (y0 + y1) / 2}}) {
            EXPECT_EQ(IndexAt(x, y), index) << x << ", " << y;
        }
    }
    std::set<int> indices;
    for (const auto& [color, index] : indexOfColor) {
        indices.insert(index);
    }
    EXPECT_EQ(indices.size(), indexOfColor.size());
    // The edges between the first row's bars, at 0.1428 and 0.2857 of 640.
    EXPECT_NE(IndexAt(90, 0), IndexAt(91, 0));
    EXPECT_EQ(IndexAt(91, 0), IndexAt(181, 0));
    EXPECT_NE(IndexAt(181, 0), IndexAt(182, 0));
}

TEST_F(BarsBitmapTest, ColoursAreTheBarsInRgb) {
    struct Case {
        const char* what;
        double x;
        double y;
        Rgb rgb;
    };
    const Case cases[] = {
        {"75% white", 0.07, 0.3, {191, 191, 191}},  {"yellow", 0.2, 0.3, {191, 191, 0}},
        {"cyan", 0.35, 0.3, {0, 191, 191}},         {"green", 0.5, 0.3, {0, 191, 0}},
        {"magenta", 0.64, 0.3, {191, 0, 191}},      {"red", 0.78, 0.3, {191, 0, 0}},
        {"blue", 0.93, 0.3, {0, 0, 191}},           {"castellation black", 0.2, 0.7, {0, 0, 0}},
        {"100% white", 0.25, 0.9, {255, 255, 255}}, {"black", 0.6, 0.9, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Rgb rgb = ColorAt(int(c.x * kWidth), int(c.y * kHeight));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rgb[i], c.rgb[i], 2) << c.what << " channel " << i;
        }
    }
}

// The whole resource as one golden checksum (as the frames have theirs): a
// change to any colour or edge of the 8-bit bars, or to their conversion to
// RGB, changes it.
TEST_F(BarsBitmapTest, TheWholeBitmapHasItsChecksum) {
    boost::crc_32_type crc;
    crc.process_bytes(mBitmap.data(), mBitmap.size());
    EXPECT_EQ(crc.checksum(), 0xE39B6D9Bu) << std::hex << "now 0x" << crc.checksum();
}

}  // namespace
