/*
 * Holds the two colour-bar pictures as constant tables. An entry gives a patch's left, top, right
 * and bottom edges as fractions of the picture, then its colour. Neighbouring patches repeat the
 * same edge value, so each table covers the picture from 0 to 1 without gap or overlap, and an
 * edge has to be changed in all the patches that share it. MakeBarsBitmap numbers its palette by
 * the order in which the eight-bit table's colours first appear: reordering patches can renumber
 * it, and a fourteenth colour makes it throw.
 */
#include "video/bars_tables.h"

namespace testora {
namespace {

using Color = std::array<std::uint8_t, 4>;

// The patches' colours as 8-bit V, U, Y, A, each named once. Both layouts
// draw their 75% bars, whites, blacks and +Q from these; their -I differ by
// one in V, as each layout gives it.
// clang-format off
constexpr Color kWhite75     = {128, 128, 180, 255};
// Complementary colours mirror each other around 128: yellow and blue have V 142 + 114 = 256 and U
// 44 + 212 = 256, and their Y add up to 161 + 35 = 196, white's 180 plus black's 16. Cyan with red
// and green with magenta keep the same sums.
constexpr Color kYellow75    = {142,  44, 161, 255};
constexpr Color kCyan75      = { 44, 156, 131, 255};
constexpr Color kGreen75     = { 58,  72, 112, 255};
constexpr Color kMagenta75   = {198, 184,  84, 255};
constexpr Color kRed75       = {212, 100,  65, 255};
constexpr Color kBlue75      = {114, 212,  35, 255};
constexpr Color kWhite100    = {128, 128, 235, 255};
// The same mirroring holds at 100%, where the Y of a pair add up to 210 + 41 = 251, that is 235 +
// 16.
constexpr Color kYellow100   = {146,  16, 210, 255};
constexpr Color kCyan100     = { 16, 166, 169, 255};
constexpr Color kRed100      = {240,  90,  82, 255};
constexpr Color kBlue100     = {110, 240,  41, 255};
// The greys are shares of the luma range 16 to 235: 16 + 0.40 * 219 = 103.6, stored as 104, and
// 15% gives 48.85, stored as 49.
constexpr Color kGrey40      = {128, 128, 104, 255};
constexpr Color kGrey15      = {128, 128,  49, 255};
constexpr Color kBlack       = {128, 128,  16, 255};
// One percent of the range is 2.19, so 16 - 4 * 2.19 = 7.24 is stored as 7 and 16 + 4 * 2.19 =
// 24.76 as 25.
constexpr Color kBlackMinus4 = {128, 128,   7, 255};  // PLUGE steps, in % of the luma range
constexpr Color kBlackMinus2 = {128, 128,  12, 255};
constexpr Color kBlackPlus2  = {128, 128,  20, 255};
constexpr Color kBlackPlus4  = {128, 128,  25, 255};
constexpr Color kPlusQ       = {148, 171,  44, 255};
constexpr Color kMinusISd    = { 97, 156,  58, 255};  // the standard-definition bars' -I
constexpr Color kMinusIHd    = { 98, 156,  58, 255};  // the high-definition bars' -I
// clang-format on

}  // namespace

// clang-format off
const BarsTable kEightBitBarsTable = {{
    {0.0,    0.0,  0.1428, 0.66, kWhite75,     0},
    {0.1428, 0.0,  0.2857, 0.66, kYellow75,    0},
    {0.2857, 0.0,  0.4286, 0.66, kCyan75,      0},
    {0.4286, 0.0,  0.5714, 0.66, kGreen75,     0},
    {0.5714, 0.0,  0.7143, 0.66, kMagenta75,   0},
    {0.7143, 0.0,  0.8571, 0.66, kRed75,       0},
    {0.8571, 0.0,  1.0,    0.66, kBlue75,      0},
    // The castellations: the bars in reverse order, black between.
    {0.0,    0.66, 0.1428, 0.75, kBlue75,      0},
    {0.1428, 0.66, 0.2857, 0.75, kBlack,       0},
    {0.2857, 0.66, 0.4286, 0.75, kMagenta75,   0},
    {0.4286, 0.66, 0.5714, 0.75, kBlack,       0},
    {0.5714, 0.66, 0.7143, 0.75, kCyan75,      0},
    {0.7143, 0.66, 0.8571, 0.75, kBlack,       0},
    {0.8571, 0.66, 1.0,    0.75, kWhite75,     0},
    {0.0,    0.75, 0.1786, 1.0,  kMinusISd,    0},
    {0.1786, 0.75, 0.3571, 1.0,  kWhite100,    0},
    {0.3571, 0.75, 0.5358, 1.0,  kPlusQ,       0},
    {0.5358, 0.75, 0.7144, 1.0,  kBlack,       0},
    {0.7144, 0.75, 0.7626, 1.0,  kBlackMinus4, 0},  // PLUGE
    {0.7626, 0.75, 0.8095, 1.0,  kBlack,       0},  // PLUGE
    {0.8095, 0.75, 0.8571, 1.0,  kBlackPlus4,  0},  // PLUGE
    {0.8571, 0.75, 1.0,    1.0,  kBlack,       0},
}};

// The rows end at 7, 8, 9 and 12 twelfths of the height. kRampMarker stands in the colour's place
// for the ramp patch and is not one of the colours above.
const BarsTable kFloatBarsTable = {{
    {0.0,    0.0,    0.125,  0.5833, kGrey40,      0},
    {0.125,  0.0,    0.2318, 0.5833, kWhite75,     0},
    {0.2318, 0.0,    0.3391, 0.5833, kYellow75,    0},
    {0.3391, 0.0,    0.4464, 0.5833, kCyan75,      0},
    {0.4464, 0.0,    0.5536, 0.5833, kGreen75,     0},
    {0.5536, 0.0,    0.6609, 0.5833, kMagenta75,   0},
    {0.6609, 0.0,    0.7682, 0.5833, kRed75,       0},
    {0.7682, 0.0,    0.875,  0.5833, kBlue75,      0},
    {0.875,  0.0,    1.0,    0.5833, kGrey40,      0},
    {0.0,    0.5833, 0.125,  0.6667, kCyan100,     0},
    {0.125,  0.5833, 0.2318, 0.6667, kMinusIHd,    0},
    {0.2318, 0.5833, 0.875,  0.6667, kWhite75,     0},
    {0.875,  0.5833, 1.0,    0.6667, kBlue100,     0},
    {0.0,    0.6667, 0.125,  0.75,   kYellow100,   0},
    {0.125,  0.6667, 0.2318, 0.75,   kPlusQ,       0},
    {0.2318, 0.6667, 0.7677, 0.75,   kRampMarker,  0},  // luminance ramp
    {0.7677, 0.6667, 0.875,  0.75,   kWhite100,    0},
    {0.875,  0.6667, 1.0,    0.75,   kRed100,      0},
    {0.0,    0.75,   0.125,  1.0,    kGrey15,      0},
    {0.125,  0.75,   0.2859, 1.0,    kBlack,       0},
    {0.2859, 0.75,   0.5,    1.0,    kWhite100,    0},
    {0.5,    0.75,   0.5891, 1.0,    kBlack,       0},
    {0.5891, 0.75,   0.625,  1.0,    kBlackMinus2, 0},  // PLUGE
    {0.625,  0.75,   0.6604, 1.0,    kBlack,       0},  // PLUGE
    {0.6604, 0.75,   0.6964, 1.0,    kBlackPlus2,  0},  // PLUGE
    {0.6964, 0.75,   0.7318, 1.0,    kBlack,       0},  // PLUGE
    {0.7318, 0.75,   0.7677, 1.0,    kBlackPlus4,  0},  // PLUGE
    {0.7677, 0.75,   0.875,  1.0,    kBlack,       0},
    {0.875,  0.75,   1.0,    1.0,    kGrey15,      0},
}};
// clang-format on

}  // namespace testora
