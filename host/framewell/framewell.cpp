/*
 * Creates, reads and frees frames, each made of two allocations: zeroed pixel memory, and a block
 * that holds the handle's pointer and the structure. A handle is the address of that pointer, so
 * the getters follow it once and then read a field at its offset. Freeing goes the same way,
 * through the structure to the pixels and then to the block, so it suits only frames created here.
 */
#include "framewell/framewell.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/memory.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"

namespace {

constexpr std::size_t kPixelAlignment = 64;

// A frame is one block: the handle's pointer, then the structure.
struct FrameBlock {
    // Points at bytes in the same block, so a block must stay where it was made: a copy would
    // still point into the old one.
    void* structure;
    alignas(8) unsigned char bytes[sdk::frame::kSize];
};

const unsigned char* Structure(FW_FrameHandle frame) {
    return frame != nullptr ? static_cast<const unsigned char*>(*frame) : nullptr;
}

}  // namespace

extern "C" {

std::int32_t FW_BytesPerPixel(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case sdk::kPixelFormatVuya8:
            return sdk::kBytesPerPixelVuya8;
        case sdk::kPixelFormatVuyaFloat:
            return sdk::kBytesPerPixelVuyaFloat;
        default:
            return 0;
    }
}

std::int32_t zeltGetRowbytes(FW_FrameHandle frame) {
    const unsigned char* structure = Structure(frame);
    return structure != nullptr ? sdk::ReadInt32(structure, sdk::frame::kRowBytes) : 0;
}

FW_FrameHandle FW_CreateFrame(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                              std::int32_t rowBytes) {
    // Held in 64 bits so that the product with width cannot overflow before it is checked.
    const std::int64_t bytesPerPixel = FW_BytesPerPixel(pixelFormat);
    if (width <= 0 || height <= 0 || bytesPerPixel == 0 || rowBytes < 0) {
        return nullptr;
    }
    const std::int64_t leastStride = width * bytesPerPixel;
    // The stride field has 32 bits. At 4 bytes per pixel, a width of 600,000,000 would need
    // 2,400,000,000 bytes a row and is refused.
    if (leastStride > std::numeric_limits<std::int32_t>::max()) {
        return nullptr;
    }
    const std::int64_t stride = rowBytes == 0 ? leastStride : rowBytes;
    if (stride < leastStride) {
        return nullptr;
    }
    // Both factors are below 2^31, so the product stays below 2^62 and the rounding cannot
    // overflow either.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    // Rounds up to whole alignment units: 100 bytes become 128, and 128 stay 128.
    const std::uint64_t rounded = (bytes + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
    // Aligned new, not aligned_alloc: the Windows C library has no
    // aligned_alloc.
    void* pixels = ::operator new (rounded, std::align_val_t{kPixelAlignment}, std::nothrow);
    if (pixels == nullptr) {
        return nullptr;
    }
    // The advice has to come before the memset, which is the first write to these pages.
    platform::AdviseLargePages(pixels, rounded);
    std::memset(pixels, 0, rounded);

    auto* block = new (std::nothrow) FrameBlock{};
    // No handle exists yet through which the pixels could be freed, so they are released here,
    // with the alignment they were allocated with.
    if (block == nullptr) {
        ::operator delete (pixels, std::align_val_t{kPixelAlignment});
        return nullptr;
    }
    block->structure = block->bytes;
    sdk::WriteInt32(block->bytes, sdk::frame::kWidth, width);
    sdk::WriteInt32(block->bytes, sdk::frame::kHeight, height);
    sdk::WriteInt32(block->bytes, sdk::frame::kRowBytes, static_cast<std::int32_t>(stride));
    sdk::WriteUInt32(block->bytes, sdk::frame::kPixelFormat, pixelFormat);
    sdk::WritePointer(block->bytes, sdk::frame::kPixels, pixels);
    return &block->structure;
}

// The pixels go first, because their address is stored in the block. They need the aligned delete
// that matches the aligned new.
void FW_DisposeFrame(FW_FrameHandle frame) {
    if (frame == nullptr) {
        return;
    }
    ::operator delete (FW_GetPixels(frame), std::align_val_t{kPixelAlignment});
    // The handle is the block's first member.
    delete reinterpret_cast<FrameBlock*>(frame);
}

void* FW_GetPixels(FW_FrameHandle frame) {
    const unsigned char* structure = Structure(frame);
    return structure != nullptr ? sdk::ReadPointer(structure, sdk::frame::kPixels) : nullptr;
}

std::int32_t FW_GetWidth(FW_FrameHandle frame) {
    const unsigned char* structure = Structure(frame);
    return structure != nullptr ? sdk::ReadInt32(structure, sdk::frame::kWidth) : 0;
}

std::int32_t FW_GetHeight(FW_FrameHandle frame) {
    const unsigned char* structure = Structure(frame);
    return structure != nullptr ? sdk::ReadInt32(structure, sdk::frame::kHeight) : 0;
}

std::uint32_t FW_GetPixelFormat(FW_FrameHandle frame) {
    const unsigned char* structure = Structure(frame);
    return structure != nullptr ? sdk::ReadUInt32(structure, sdk::frame::kPixelFormat) : 0;
}
}
