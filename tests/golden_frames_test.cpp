// Golden frames: one row per frame, the CRC-32 of its whole memory after the
// bars are drawn. The memory starts filled with kBefore, so a row also holds
// the padding past each row's pixels, which must stay as it was. A change to
// any colour, edge or the ramp fails the rows it reaches; when a change is
// meant, the failure prints the row to put in its place.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "framewell/framewell.h"
#include "hostkit/requests.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "video/frame_request.h"

namespace {

constexpr unsigned char kBefore = 0x5A;

struct GoldenFrame {
    std::uint32_t format;
    std::int32_t width;
    std::int32_t height;
    std::int32_t rowBytes;
    std::uint32_t crc;
};

constexpr std::uint32_t k8 = sdk::kPixelFormatVuya8;
constexpr std::uint32_t kF = sdk::kPixelFormatVuyaFloat;

// clang-format off
constexpr GoldenFrame kGoldenFrames[] = {
    // format width height rowBytes CRC-32
    {k8, 1920, 1080,  7680, 0x6D990633},
    {k8, 1920, 1080,  7744, 0x1505907C},
    {k8,  720,  486,  2880, 0x225C43F2},
    {k8, 1280,  720,  5120, 0x2CEC0CC4},
    {k8, 3840, 2160, 15360, 0x8CE929C3},
    {k8,  641,  361,  2576, 0xFAC63F6D},
    {k8,   97,   33,   400, 0x138421B8},
    {k8,    7,    5,    28, 0x53B049D3},
    {k8,    1,    1,     4, 0x4AE88F7B},
    {kF, 1920, 1080, 30720, 0x29AC7670},
    {kF, 1920, 1080, 30784, 0x8BB4D27E},
    {kF,  720,  486, 11520, 0xD92881F2},
    {kF, 1280,  720, 20480, 0xD1DD5780},
    {kF, 3840, 2160, 61440, 0x6CB9BC5F},
    {kF,  641,  361, 10272, 0xDCEC7425},
    {kF,   97,   33,  1568, 0xF3D1D78E},
    {kF,    7,    5,   112, 0x7D897AE6},
    {kF,    1,    1,    16, 0x0B6DA6CF},
};
// clang-format on

std::string Row(const GoldenFrame& row, std::uint32_t crc) {
    char text[96];
    std::snprintf(text, sizeof text, "{%s, %4d, %4d, %5d, 0x%08X},", row.format == k8 ? "k8" : "kF",
                  row.width, row.height, row.rowBytes, crc);
    return text;
}

TEST(GoldenFramesTest, EachFrameHasItsChecksum) {
    for (const GoldenFrame& row : kGoldenFrames) {
        const FW_FrameHandle frame =
            FW_CreateFrame(row.width, row.height, row.format, row.rowBytes);
        ASSERT_NE(frame, nullptr) << Row(row, 0);
        ASSERT_EQ(zeltGetRowbytes(frame), row.rowBytes) << Row(row, 0);
        const std::size_t size = std::size_t(row.rowBytes) * std::size_t(row.height);
        std::memset(FW_GetPixels(frame), kBefore, size);

        unsigned char request[sdk::frame_request::kSize] = {};
        hostkit::FrameRequest{.width = row.width,
                              .height = row.height,
                              .pixelFormat = row.format,
                              .frameHandle = frame}
            .WriteTo(request);
        EXPECT_EQ(testora::HandleFrameRequest(nullptr, nullptr, request), sdk::kResultSuccess);

        boost::crc_32_type crc;
        crc.process_bytes(FW_GetPixels(frame), size);
        EXPECT_EQ(crc.checksum(), row.crc) << "now " << Row(row, crc.checksum());
        FW_DisposeFrame(frame);
    }
}

}  // namespace
