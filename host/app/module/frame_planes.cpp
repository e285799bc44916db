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

struct EightBitRow {
    const unsigned char* row;
    std::uint16_t operator()(std::ptrdiff_t x, int component) const {
        return TenBitFromCode(Code(x, component));
    }
    YCbCr Normalized(std::ptrdiff_t x) const {
        return YCbCr{pixwright::NormalizeLuma(Code(x, kY)), pixwright::NormalizeChroma(Code(x, kU)),
                     pixwright::NormalizeChroma(Code(x, kV))};
    }
    std::uint8_t Code(std::ptrdiff_t x, int component) const {
        return row[sdk::kBytesPerPixelVuya8 * x + component];
    }
};

struct FloatRow {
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
        std::memcpy(&value, row + sdk::kBytesPerPixelVuyaFloat * x + 4 * component, sizeof value);
        return value;
    }
};

// The module's codes as they are.
struct Bt601Codes {
    template <typename Row>
    static void Pixel(const Row& row, std::ptrdiff_t x, std::uint16_t& y) {
        y = row(x, kY);
    }
    template <typename Row>
    static void Pixel(const Row& row, std::ptrdiff_t x, std::uint16_t& y, std::uint16_t& cb,
                      std::uint16_t& cr) {
        y = row(x, kY);
        cb = row(x, kU);
        cr = row(x, kV);
    }
};

struct Bt709Codes {
    template <typename Row>
    static void Pixel(const Row& row, std::ptrdiff_t x, std::uint16_t& y) {
        y = TenBitFromLuma(Bt709FromBt601(row.Normalized(x)).y);
    }
    template <typename Row>
    static void Pixel(const Row& row, std::ptrdiff_t x, std::uint16_t& y, std::uint16_t& cb,
                      std::uint16_t& cr) {
        const YCbCr c = Bt709FromBt601(row.Normalized(x));
        y = TenBitFromLuma(c.y);
        cb = TenBitFromChroma(c.cb);
        cr = TenBitFromChroma(c.cr);
    }
};

// Chroma is taken from every chromaStep-th column, starting at column 0.
template <int chromaStep, typename Row, typename Codes>
void ConvertRows(const FrameBuffer& frame, const PlanarPicture10& picture) {
    const std::int32_t width = frame.Width();
    const std::int32_t height = frame.Height();
    const std::int32_t chromaWidth = (width + chromaStep - 1) / chromaStep;
    for (std::int32_t y = 0; y < height; ++y) {
        // Picture row y is memory row height - 1 - y.
        const Row row{frame.Row(height - 1 - y)};
        std::uint16_t* luma = picture.y.data + picture.y.stride * y;
        std::uint16_t* cb = picture.cb.data + picture.cb.stride * y;
        std::uint16_t* cr = picture.cr.data + picture.cr.stride * y;
        for (std::int32_t c = 0; c < chromaWidth; ++c) {
            const std::ptrdiff_t x = std::ptrdiff_t{c} * chromaStep;
            Codes::Pixel(row, x, luma[x], cb[c], cr[c]);
            for (int k = 1; k < chromaStep && x + k < width; ++k) {
                Codes::Pixel(row, x + k, luma[x + k]);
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
