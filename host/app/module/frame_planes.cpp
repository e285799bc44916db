#include "module/frame_planes.h"

#include <algorithm>
#include <cstring>

#include "sdk/pixel_formats.h"

namespace host {
namespace {

// Component offsets within a V, U, Y, A pixel.
constexpr int kV = 0;
constexpr int kU = 1;
constexpr int kY = 2;

// One pixel's three 10-bit codes.
struct Codes10 {
    std::uint16_t y;
    std::uint16_t cb;
    std::uint16_t cr;
};

struct EightBitRow {
    static constexpr std::size_t kBytesPerPixel = sdk::kBytesPerPixelVuya8;
    const unsigned char* row;
    std::uint16_t operator()(std::ptrdiff_t x, int component) const {
        return TenBitFromCode(Code(x, component));
    }
    YCbCr Normalized(std::ptrdiff_t x) const {
        return YCbCr{pixwright::NormalizeLuma(Code(x, kY)), pixwright::NormalizeChroma(Code(x, kU)),
                     pixwright::NormalizeChroma(Code(x, kV))};
    }
    std::uint8_t Code(std::ptrdiff_t x, int component) const {
        return row[kBytesPerPixel * x + component];
    }
};

struct FloatRow {
    static constexpr std::size_t kBytesPerPixel = sdk::kBytesPerPixelVuyaFloat;
    const unsigned char* row;
    std::uint16_t operator()(std::ptrdiff_t x, int component) const {
        const float value = Value(x, component);
        return component == kY ? TenBitFromLuma(value) : TenBitFromChroma(value);
    }
    YCbCr Normalized(std::ptrdiff_t x) const {
        return YCbCr{Value(x, kY), Value(x, kU), Value(x, kV)};
    }
    float Value(std::ptrdiff_t x, int component) const {
        float value;
        std::memcpy(&value, row + kBytesPerPixel * x + 4 * component, sizeof value);
        return value;
    }
};

// The module's codes as they are.
struct Bt601Codes {
    template <typename Row>
    static Codes10 Pixel(const Row& row, std::ptrdiff_t x) {
        return Codes10{row(x, kY), row(x, kU), row(x, kV)};
    }
};

struct Bt709Codes {
    template <typename Row>
    static Codes10 Pixel(const Row& row, std::ptrdiff_t x) {
        const YCbCr c = Bt709FromBt601(row.Normalized(x));
        return Codes10{TenBitFromLuma(c.y), TenBitFromChroma(c.cb), TenBitFromChroma(c.cr)};
    }
};

// Whether pixel x has the V, U and Y of the pixel before it (alpha is
// dropped), compared as bytes: the same bytes are the same codes.
template <typename Row>
bool SameAsBefore(const Row& row, std::ptrdiff_t x) {
    constexpr std::size_t kColourBytes = 3 * (Row::kBytesPerPixel / 4);
    const unsigned char* pixel = row.row + Row::kBytesPerPixel * x;
    return std::memcmp(pixel, pixel - Row::kBytesPerPixel, kColourBytes) == 0;
}

// Chroma is taken from every chromaStep-th column, starting at column 0. A
// pixel is converted only where its colour differs from the pixel before:
// the cards are runs of one colour, and a run's codes are its first pixel's.
// Likewise a row whose pixels are the row above's (the cards are bands of
// such rows) is a copy of the row above's codes.
template <int chromaStep, typename Row, typename Codes>
void ConvertRows(const FrameBuffer& frame, const PlanarPicture10& picture) {
    const std::int32_t width = frame.Width();
    const std::int32_t height = frame.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Row::kBytesPerPixel;
    const std::size_t chromaWidth = static_cast<std::size_t>((width + chromaStep - 1) / chromaStep);
    for (std::int32_t y = 0; y < height; ++y) {
        // Picture row y is memory row height - 1 - y.
        const Row row{frame.Row(height - 1 - y)};
        std::uint16_t* luma = picture.y.data + picture.y.stride * y;
        std::uint16_t* cb = picture.cb.data + picture.cb.stride * y;
        std::uint16_t* cr = picture.cr.data + picture.cr.stride * y;
        if (y > 0 && std::memcmp(row.row, frame.Row(height - y), rowBytes) == 0) {
            std::memcpy(luma, luma - picture.y.stride, std::size_t(width) * sizeof *luma);
            std::memcpy(cb, cb - picture.cb.stride, chromaWidth * sizeof *cb);
            std::memcpy(cr, cr - picture.cr.stride, chromaWidth * sizeof *cr);
            continue;
        }
        Codes10 codes{};
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            if (x == 0 || !SameAsBefore(row, x)) {
                codes = Codes::Pixel(row, x);
            }
            luma[x] = codes.y;
            if (x % chromaStep == 0) {
                cb[x / chromaStep] = codes.cb;
                cr[x / chromaStep] = codes.cr;
            }
        }
    }
}

template <typename Row, typename Codes>
void ConvertFrame(const FrameBuffer& frame, const PlanarPicture10& picture) {
    if (picture.chroma == ChromaSampling::k422) {
        ConvertRows<2, Row, Codes>(frame, picture);
    } else {
        ConvertRows<1, Row, Codes>(frame, picture);
    }
}

template <typename Codes>
void ConvertWith(const FrameBuffer& frame, const PlanarPicture10& picture) {
    if (frame.PixelFormat() == sdk::kPixelFormatVuyaFloat) {
        ConvertFrame<FloatRow, Codes>(frame, picture);
    } else {
        ConvertFrame<EightBitRow, Codes>(frame, picture);
    }
}

}  // namespace

void ConvertToPlanes(const FrameBuffer& frame, const PlanarPicture10& picture,
                     ColourMatrix matrix) {
    if (matrix == ColourMatrix::kBt709) {
        ConvertWith<Bt709Codes>(frame, picture);
    } else {
        ConvertWith<Bt601Codes>(frame, picture);
    }
}

}  // namespace host
