/*
 * Turns a palette bitmap held in memory into an RGB picture and hands it to the PNG writer. The
 * header is read and checked first, because the offsets of the palette and the pixels are computed
 * from its fields. Only then are the pixels looked up in the palette and copied into a cairo
 * surface.
 */
#include "output/bitmap_image.h"

#include <cairo.h>

#include <cstring>
#include <memory>

#include "host_error.h"
#include "output/surface_png.h"
#include "sdk/record_access.h"

namespace host {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::int32_t kLargestSide = 16384;

}  // namespace

void WriteBitmapPng(const std::vector<std::uint8_t>& bitmap, OutputFile& out) {
    // The fields read below end at byte 36, so this test must come before them.
    if (bitmap.size() < kInfoHeaderSize) {
        throw UsageError("the bitmap is truncated");
    }
    const std::uint8_t* header = bitmap.data();
    const std::uint32_t headerSize = sdk::ReadUInt32(header, 0);
    const std::int32_t width = sdk::ReadInt32(header, 4);
    const std::int32_t signedHeight = sdk::ReadInt32(header, 8);
    const auto bitsPerPixel = sdk::ReadField<std::uint16_t>(header, 14);
    const std::uint32_t compression = sdk::ReadUInt32(header, 16);
    std::uint32_t colors = sdk::ReadUInt32(header, 32);
    if (headerSize < kInfoHeaderSize || bitsPerPixel != 8 || compression != 0) {
        throw UsageError("the bitmap is not an uncompressed 8-bit palette bitmap");
    }
    // Positive heights are stored bottom-up, negative ones top-down.
    const bool bottomUp = signedHeight > 0;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const std::int64_t height = bottomUp ? signedHeight : -std::int64_t{signedHeight};
    if (width <= 0 || width > kLargestSide || height <= 0 || height > kLargestSide) {
        throw UsageError("the bitmap's size is out of range");
    }
    colors = colors == 0 ? 256 : colors;
    // Rows are padded to a multiple of 4 bytes: width 5 gives stride 8. With a 40-byte header and
    // 256 colours the pixels begin at 40 + 1024 = 1064. The 64-bit arithmetic keeps a huge header
    // size or colour count from wrapping past the test.
    const std::uint64_t stride = (std::uint64_t(width) + 3) / 4 * 4;
    const std::uint64_t pixelsOffset = std::uint64_t{headerSize} + 4ull * colors;
    if (colors > 256 || pixelsOffset + stride * std::uint64_t(height) > bitmap.size()) {
        throw UsageError("the bitmap's bytes are fewer than its header says");
    }

    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, static_cast<int>(height)),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw HostError("cairo cannot make a picture of the bitmap");
    }
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int surfaceStride = cairo_image_surface_get_stride(surface.get());
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row =
            bitmap.data() + pixelsOffset + stride * std::uint64_t(bottomUp ? height - 1 - y : y);
        for (std::int32_t x = 0; x < width; ++x) {
            // Without this, an index past the palette would take pixel bytes for a colour.
            if (row[x] >= colors) {
                throw UsageError("the bitmap uses a colour its palette does not have");
            }
            const std::uint8_t* entry = bitmap.data() + headerSize + 4 * std::size_t{row[x]};
            // Palette entries hold blue, green, red and a fourth byte left unread, while cairo
            // wants red in bits 16 to 23: bytes 0, 128, 255 become 0xFF8000.
            const std::uint32_t rgb = std::uint32_t{entry[2]} << 16 | entry[1] << 8 | entry[0];
            std::memcpy(data + y * surfaceStride + 4 * x, &rgb, sizeof rgb);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    WriteSurfacePng(surface.get(), out);
}

}  // namespace host
