/*
 * Turns a packed, bottom-up module frame into three separate top-down planes of 10-bit samples.
 * ConvertToPlanes picks a row reader by pixel format and ConvertFrame picks the chroma step; both
 * choices are template arguments, so the pixel loops in ConvertRows do not repeat them. The row
 * readers hide the sample type and return 10-bit codes for a column and component.
 */
#include "frame_planes.h"

#include <algorithm>
#include <cstring>

#include "sdk/pixel_formats.h"

namespace host {
namespace {

// Component offsets within a V, U, Y, A pixel.
constexpr int kV = 0;
constexpr int kU = 1;
constexpr int kY = 2;

struct EightBitRow {
    const unsigned char* row;
    std::uint16_t operator()(std::ptrdiff_t x, int component) const {
        return TenBitFromCode(row[sdk::kBytesPerPixelVuya8 * x + component]);
    }
};

struct FloatRow {
    const unsigned char* row;
    std::uint16_t operator()(std::ptrdiff_t x, int component) const {
        float value;
        // Copied as bytes because the row is a plain byte pointer; reading it through a float
        // pointer would break the aliasing rules.
        std::memcpy(&value, row + sdk::kBytesPerPixelVuyaFloat * x + 4 * component, sizeof value);
        return component == kY ? TenBitFromLuma(value) : TenBitFromChroma(value);
    }
};

// Chroma is taken from every chromaStep-th column, starting at column 0.
template <int chromaStep, typename Row>
void ConvertRows(const FrameBuffer& frame, const PlanarPicture10& picture) {
    const std::int32_t width = frame.Width();
    const std::int32_t height = frame.Height();
    // Rounded up so that an odd last column keeps its chroma: width 5 at step 2 gives 3 samples,
    // from columns 0, 2 and 4, the last still inside the row.
    const std::int32_t chromaWidth = (width + chromaStep - 1) / chromaStep;
    for (std::int32_t y = 0; y < height; ++y) {
        // Picture row y is memory row height - 1 - y.
        const Row row{frame.Row(height - 1 - y)};
        std::uint16_t* luma = picture.y.data + picture.y.stride * y;
        std::uint16_t* cb = picture.cb.data + picture.cb.stride * y;
        std::uint16_t* cr = picture.cr.data + picture.cr.stride * y;
        for (std::int32_t x = 0; x < width; ++x) {
            luma[x] = row(x, kY);
        }
        for (std::int32_t c = 0; c < chromaWidth; ++c) {
            cb[c] = row(std::ptrdiff_t{c} * chromaStep, kU);
            cr[c] = row(std::ptrdiff_t{c} * chromaStep, kV);
        }
    }
}

template <typename Row>
void ConvertFrame(const FrameBuffer& frame, const PlanarPicture10& picture) {
    if (picture.chroma == ChromaSampling::k422) {
        ConvertRows<2, Row>(frame, picture);
    } else {
        ConvertRows<1, Row>(frame, picture);
    }
}

}  // namespace

void ConvertToPlanes(const FrameBuffer& frame, const PlanarPicture10& picture) {
    if (frame.PixelFormat() == sdk::kPixelFormatVuyaFloat) {
        // Any format other than float is read as 8-bit.
        ConvertFrame<FloatRow>(frame, picture);
    } else {
        ConvertFrame<EightBitRow>(frame, picture);
    }
}

}  // namespace host
