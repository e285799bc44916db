/*
 * Turns the user's frame size and format text into numbers and pixel format codes, and bounds the
 * memory a frame may take. The parsers each look at one text by itself; CheckFrameBytes then
 * judges size, format and stride together. Bad input ends in a UsageError that quotes it.
 */
#include "module/frame_options.h"

#include <charconv>

#include "framewell/framewell.h"
#include "host_error.h"
#include "sdk/pixel_formats.h"

namespace host {
namespace {

// The whole text must be the number: last == end turns away "1080x2". A minus sign parses but
// fails the range test, and an empty text or a plus sign is a from_chars error.
bool ParseSide(std::string_view text, std::int32_t& side) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, side);
    return error == std::errc{} && last == end && side >= 1 && side <= kMaxFrameSide;
}

}  // namespace

FrameSize ParseFrameSize(const std::string& text) {
    const auto x = text.find('x');
    FrameSize size{};
    if (x == std::string::npos || !ParseSide(std::string_view(text).substr(0, x), size.width) ||
        !ParseSide(std::string_view(text).substr(x + 1), size.height)) {
        throw UsageError("bad frame size '" + text + "': expected WIDTHxHEIGHT, each 1 to " +
                         std::to_string(kMaxFrameSide));
    }
    return size;
}

std::uint32_t ParseFrameFormat(const std::string& text) {
    if (text == "8bit") {
        return sdk::kPixelFormatVuya8;
    }
    if (text == "float") {
        return sdk::kPixelFormatVuyaFloat;
    }
    throw UsageError("bad frame format '" + text + "': expected 8bit or float");
}

// Any code other than the float one is named 8bit.
const char* FrameFormatName(std::uint32_t pixelFormat) {
    return pixelFormat == sdk::kPixelFormatVuyaFloat ? "float" : "8bit";
}

void CheckFrameBytes(FrameSize size, std::uint32_t pixelFormat, std::int64_t rowBytes) {
    const std::int64_t leastStride = std::int64_t{size.width} * FW_BytesPerPixel(pixelFormat);
    if (rowBytes != 0 && rowBytes < leastStride) {
        throw UsageError("row stride " + std::to_string(rowBytes) + " is below a row's " +
                         std::to_string(leastStride) + " bytes");
    }
    const std::int64_t stride = rowBytes != 0 ? rowBytes : leastStride;
    // The stride is tested first to bound the product: at most 2^30 times a side of 16384 is 2^44,
    // well inside 64 bits. A frame of exactly the limit passes, as 16384x16384 does at 4 bytes a
    // pixel.
    if (stride > kMaxFrameBytes || stride * size.height > kMaxFrameBytes) {
        throw UsageError("a frame of " + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + " would exceed " +
                         std::to_string(kMaxFrameBytes >> 20) + " MiB");
    }
}

}  // namespace host
