#include "pixwright/pixwright.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "pixwright/normalization.h"
#include "sdk/pixel_formats.h"

namespace {

// The colour as the destination stores it: at most 16 bytes.
struct Pixel {
    unsigned char bytes[16];
    std::size_t size;
};

bool ConvertColor(const void* color, std::uint32_t colorFormat, std::uint32_t destFormat,
                  Pixel& pixel) {
    if (colorFormat == destFormat &&
        (destFormat == sdk::kFillFormatVuya8 || destFormat == sdk::kFillFormatVuyaFloat)) {
        pixel.size = destFormat == sdk::kFillFormatVuya8 ? 4 : 16;
        std::memcpy(pixel.bytes, color, pixel.size);
        return true;
    }
    if (colorFormat == sdk::kFillFormatVuya8 && destFormat == sdk::kFillFormatVuyaFloat) {
        std::uint8_t code[4];
        std::memcpy(code, color, sizeof code);
        const pixwright::NormalizedPixel vuya = pixwright::NormalizePixel(code);
        std::memcpy(pixel.bytes, &vuya, sizeof vuya);
        pixel.size = sizeof vuya;
        return true;
    }
    return false;
}

// A run of pixels as wide as the widest store: a 64-byte block starting on
// any pixel boundary of a filled row holds these bytes.
constexpr std::size_t kBlockBytes = 64;

struct Block {
    alignas(kBlockBytes) unsigned char bytes[kBlockBytes];
};

Block MakeBlock(const Pixel& pixel) {
    Block block;
    for (std::size_t i = 0; i < kBlockBytes; i += pixel.size) {
        std::memcpy(block.bytes + i, pixel.bytes, pixel.size);
    }
    return block;
}

// One row with ordinary stores: a block, then the filled part copied onto
// the rest, doubling each step, so that the copies are few and wide.
void StoreRow(unsigned char* row, std::size_t rowSize, const Block& block) {
    std::size_t filled = rowSize < kBlockBytes ? rowSize : kBlockBytes;
    std::memcpy(row, block.bytes, filled);
    while (filled < rowSize) {
        const std::size_t chunk = filled < rowSize - filled ? filled : rowSize - filled;
        std::memcpy(row + filled, row, chunk);
        filled += chunk;
    }
}

// Ordinary stores: the first row, then a copy of it on every other row.
void StoreRows(unsigned char* dest, std::ptrdiff_t stride, std::size_t rowSize, std::int32_t height,
               const Block& block) {
    StoreRow(dest, rowSize, block);
    for (std::int32_t r = 1; r < height; ++r) {
        std::memcpy(dest + stride * r, dest, rowSize);
    }
}

#if defined(__SSE2__) || defined(_M_X64)
#define PIXWRIGHT_STREAMING 1

// Fills that write this much or more go around the caches: a rectangle this
// large belongs to a frame larger than the caches, and streaming stores do
// not read each line before writing it, which halves the memory traffic.
constexpr std::size_t kStreamingBytes = std::size_t{1} << 20;

// Only whole cache lines are streamed: a line the row shares with its
// neighbours (the rectangle's edges) goes through the cache with ordinary
// stores, since a partial streamed line costs a read at the memory. The
// streamed lanes must start on a pixel boundary, and every row must align
// the same way.
constexpr std::size_t kLineBytes = 64;

std::size_t HeadBytes(const unsigned char* dest) {
    return (kLineBytes - reinterpret_cast<std::uintptr_t>(dest) % kLineBytes) % kLineBytes;
}

bool CanStream(const unsigned char* dest, std::ptrdiff_t stride, std::size_t pixelBytes) {
    return HeadBytes(dest) % pixelBytes == 0 &&
           stride % static_cast<std::ptrdiff_t>(kLineBytes) == 0;
}

void StreamRows(unsigned char* dest, std::ptrdiff_t stride, std::size_t rowSize,
                std::int32_t height, const Block& block) {
    const std::size_t head = std::min(HeadBytes(dest), rowSize);
    const std::size_t body = (rowSize - head) / kLineBytes * kLineBytes;
    const std::size_t tail = rowSize - head - body;
    const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(block.bytes));
    for (std::int32_t r = 0; r < height; ++r) {
        unsigned char* row = dest + stride * r;
        std::memcpy(row, block.bytes, head);
        for (std::size_t i = head; i < head + body; i += kLineBytes) {
            auto* line = reinterpret_cast<__m128i*>(row + i);
            _mm_stream_si128(line, lanes);
            _mm_stream_si128(line + 1, lanes);
            _mm_stream_si128(line + 2, lanes);
            _mm_stream_si128(line + 3, lanes);
        }
        std::memcpy(row + head + body, block.bytes, tail);
    }
    // Streaming stores are weakly ordered: make them visible before the
    // frame is read or handed on.
    _mm_sfence();
}
#endif

void FillRows(unsigned char* dest, std::ptrdiff_t stride, std::size_t rowSize, std::int32_t height,
              const Pixel& pixel) {
    const Block block = MakeBlock(pixel);
#if PIXWRIGHT_STREAMING
    if (rowSize * static_cast<std::size_t>(height) >= kStreamingBytes &&
        CanStream(dest, stride, pixel.size)) {
        StreamRows(dest, stride, rowSize, height, block);
        return;
    }
#endif
    StoreRows(dest, stride, rowSize, height, block);
}

}  // namespace

extern "C" {

std::int32_t PW_FillWithColor(void* dest, std::int32_t rowBytes, std::int32_t width,
                              std::int32_t height, std::uint32_t destFormat, const void* color,
                              std::uint32_t colorFormat) {
    if (dest == nullptr || color == nullptr || width <= 0 || height <= 0) {
        return kPW_BadArgument;
    }
    Pixel pixel{};
    if (!ConvertColor(color, colorFormat, destFormat, pixel)) {
        return kPW_UnsupportedFormat;
    }
    const std::size_t rowSize = static_cast<std::size_t>(width) * pixel.size;
    FillRows(static_cast<unsigned char*>(dest), rowBytes, rowSize, height, pixel);
    return kPW_Success;
}
}
