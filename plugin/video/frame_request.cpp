#include "video/frame_request.h"

#include <cstddef>

#include "framewell/framewell.h"
#include "pixwright/pixwright.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "video/bars_tables.h"

namespace testora {
namespace {

struct FrameTarget {
    FW_FrameHandle handle;
    unsigned char* pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
    std::uint32_t fillFormat;
};

// Fills columns x0 .. x0 + width - 1 of picture rows y0 .. y1 - 1. Memory is
// bottom-up, so the rectangle's first row in memory is picture row y1 - 1,
// memory row height - y1. The offset is computed in pointer-sized arithmetic:
// frames may exceed 2 GiB.
void Fill(const FrameTarget& target, std::int32_t x0, std::int32_t width, std::int32_t y0,
          std::int32_t y1, const void* color, std::uint32_t colorFormat) {
    const std::int32_t height = y1 - y0;
    if (width <= 0 || height <= 0) {
        return;
    }
    const std::ptrdiff_t offset =
        static_cast<std::ptrdiff_t>(zeltGetRowbytes(target.handle)) * (target.height - y1) +
        static_cast<std::ptrdiff_t>(x0) * target.bytesPerPixel;
    PW_FillWithColor(target.pixels + offset, zeltGetRowbytes(target.handle), width, height,
                     target.fillFormat, color, colorFormat);
}

// One column per pixel from x0 to x1 inclusive, Y rising from 0.0 by 1 / w
// per column. The column at x1 belongs to the next patch too, which draws
// over it. A ramp of no width (frames below 2 pixels wide) has no step: its
// one column is black.
void DrawRamp(const FrameTarget& target, const PixelRect& rect) {
    const std::int32_t w = rect.x1 - rect.x0;
    if (w < 0) {
        return;
    }
    const float step = w > 0 ? static_cast<float>(1.0 / w) : 0.0f;
    for (std::int32_t column = 0; column <= w; ++column) {
        const float vuya[4] = {0.0f, 0.0f, static_cast<float>(column) * step, 1.0f};
        Fill(target, rect.x0 + column, 1, rect.y0, rect.y1, vuya, sdk::kFillFormatVuyaFloat);
    }
}

const BarsTable* TableFor(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case sdk::kPixelFormatVuya8:
            return &kEightBitBarsTable;
        case sdk::kPixelFormatVuyaFloat:
            return &kFloatBarsTable;
        default:
            return nullptr;
    }
}

}  // namespace

std::int32_t HandleFrameRequest(void*, void*, void* frameRequest) {
    if (frameRequest == nullptr) {
        return sdk::kResultUnsupported;
    }
    using namespace sdk::frame_request;
    const std::uint32_t pixelFormat = sdk::ReadUInt32(frameRequest, kPixelFormat);
    const BarsTable* table = TableFor(pixelFormat);
    if (table == nullptr) {
        return sdk::kResultUnsupported;
    }
    const auto handle = static_cast<FW_FrameHandle>(sdk::ReadPointer(frameRequest, kFrameHandle));
    if (handle == nullptr || *handle == nullptr) {
        return sdk::kResultUnsupported;
    }
    auto* pixels = static_cast<unsigned char*>(sdk::ReadPointer(*handle, sdk::frame::kPixels));
    if (pixels == nullptr) {
        return sdk::kResultUnsupported;
    }
    const bool eightBit = pixelFormat == sdk::kPixelFormatVuya8;
    const FrameTarget target{
        .handle = handle,
        .pixels = pixels,
        .width = sdk::ReadInt32(frameRequest, kWidth),
        .height = sdk::ReadInt32(frameRequest, kHeight),
        .bytesPerPixel = eightBit ? sdk::kBytesPerPixelVuya8 : sdk::kBytesPerPixelVuyaFloat,
        .fillFormat = eightBit ? sdk::kFillFormatVuya8 : sdk::kFillFormatVuyaFloat,
    };
    if (target.width <= 0 || target.height <= 0) {
        return sdk::kResultSuccess;
    }
    for (const BarsEntry& entry : UsedEntries(*table)) {
        const PixelRect rect = ToPixels(entry, target.width, target.height);
        if (!eightBit && entry.color == kRampMarker) {
            DrawRamp(target, rect);
        } else {
            Fill(target, rect.x0, rect.x1 - rect.x0, rect.y0, rect.y1, entry.color.data(),
                 sdk::kFillFormatVuya8);
        }
    }
    return sdk::kResultSuccess;
}

}  // namespace testora
