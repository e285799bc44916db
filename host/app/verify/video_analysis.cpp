#include "verify/video_analysis.h"
#include "marks/mark_picture.h"
#include "verify/card_geometry.h"
#include "verify/wording.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ffmpeg/ffmpeg_handles.h"
#include "module/module_session.h"
#include "verify/media_reader.h"

namespace host::verify {

// A picture's planes as the decoder left them: planar Y'CbCr of any depth,
// read as oriented (mirrored, upside down or both: a card that lies so is
// read as drawn).
class Planes : public LumaSource {
  public:
    // False for a layout that is not planar Y'CbCr in native words.
    bool Open(const AVFrame& frame) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
        if (desc == nullptr || desc->nb_components < 3 ||
            (desc->flags &
             (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE)) != 0 ||
            (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
            return false;
        }
        mBits = desc->comp[0].depth;
        const int bytes = mBits > 8 ? 2 : 1;
        if (mBits > 16) {
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            const AVComponentDescriptor& comp = desc->comp[c];
            if (comp.plane != c || comp.step != bytes || comp.shift != 0 || comp.offset != 0 ||
                comp.depth != mBits || frame.data[c] == nullptr) {
                return false;
            }
        }
        mFrame = &frame;
        mBytes = bytes;
        mChromaShiftX = desc->log2_chroma_w;
        mChromaShiftY = desc->log2_chroma_h;
        return true;
    }
    int Bits() const override { return mBits; }
    int Width() const override { return mFrame->width; }
    int Height() const override { return mFrame->height; }
    int Luma(int x, int y) const override { return At(0, x, y); }
    // Converted from R'G'B', which holds nothing below black or above white.
    bool FromRgb() const { return mFromRgb; }
    void SetFromRgb(bool fromRgb) { mFromRgb = fromRgb; }
    int Width(int plane) const {
        return plane == 0 ? mFrame->width : -((-mFrame->width) >> mChromaShiftX);
    }
    int Height(int plane) const {
        return plane == 0 ? mFrame->height : -((-mFrame->height) >> mChromaShiftY);
    }
    void Orient(Orientation orientation) {
        mFlipX = orientation == Orientation::kMirrored || orientation == Orientation::kTurned;
        mFlipY = orientation == Orientation::kUpsideDown || orientation == Orientation::kTurned;
    }
    // A rectangle of the picture as read, as it lies in the frame (and
    // back: a flip undoes itself).
    PixelRect InFrame(const PixelRect& r) const {
        return PixelRect{mFlipX ? Width(0) - r.x1 : r.x0, mFlipY ? Height(0) - r.y1 : r.y0,
                         mFlipX ? Width(0) - r.x0 : r.x1, mFlipY ? Height(0) - r.y0 : r.y1};
    }
    // A placement of the card in the picture as read, as it lies in the frame.
    CardPlacement InFrame(CardPlacement p) const {
        if (mFlipX) {
            p.offsetX = Width(0) - (p.offsetX + p.scaleX * p.sourceWidth);
        }
        if (mFlipY) {
            p.offsetY = Height(0) - (p.offsetY + p.scaleY * p.sourceHeight);
        }
        return p;
    }
    int At(int plane, int x, int y) const {
        if (mFlipX) {
            x = Width(plane) - 1 - x;
        }
        if (mFlipY) {
            y = Height(plane) - 1 - y;
        }
        const unsigned char* row =
            mFrame->data[plane] + std::ptrdiff_t{mFrame->linesize[plane]} * y;
        if (mBytes == 1) {
            return row[x];
        }
        std::uint16_t value;
        std::memcpy(&value, row + 2 * x, sizeof value);
        return value;
    }
    // A luma rectangle in the plane's own samples, at least one sample.
    PixelRect InPlane(int plane, const PixelRect& r) const {
        if (plane == 0) {
            return r;
        }
        PixelRect out{(r.x0 + (1 << mChromaShiftX) - 1) >> mChromaShiftX,
                      (r.y0 + (1 << mChromaShiftY) - 1) >> mChromaShiftY, r.x1 >> mChromaShiftX,
                      r.y1 >> mChromaShiftY};
        if (out.x1 <= out.x0) {
            out.x0 = r.x0 >> mChromaShiftX;
            out.x1 = out.x0 + 1;
        }
        if (out.y1 <= out.y0) {
            out.y0 = r.y0 >> mChromaShiftY;
            out.y1 = out.y0 + 1;
        }
        out.x1 = std::min(out.x1, Width(plane));
        out.y1 = std::min(out.y1, Height(plane));
        return out;
    }
    // The median over a rectangle, from at most about 1024 evenly spread
    // samples, and their root mean square spread about it (0 for fewer
    // than kSpreadSamples samples).
    std::pair<double, double> MedianAndSpread(int plane, const PixelRect& luma) const {
        const double median = Median(plane, luma);
        const std::vector<int>& values = mScratch;
        if (values.size() < kSpreadSamples) {
            return {median, 0.0};
        }
        double sum = 0.0;
        for (int v : values) {
            sum += (v - median) * (v - median);
        }
        return {median, std::sqrt(sum / double(values.size()))};
    }
    static constexpr std::size_t kSpreadSamples = 16;
    // The median over a rectangle, from at most about 1024 evenly spread samples.
    double Median(int plane, const PixelRect& luma) const {
        const PixelRect r = InPlane(plane, luma);
        const int stepX = std::max(1, r.Width() / 32);
        const int stepY = std::max(1, r.Height() / 32);
        std::vector<int>& values = mScratch;
        values.clear();
        if (r.x1 <= r.x0 || r.y1 <= r.y0) {
            return 0.0;
        }
        // As At reads them, a row at a time: the row found and the sample
        // size and mirroring settled once a row, not once a sample.
        const auto columns = static_cast<std::size_t>((r.Width() + stepX - 1) / stepX);
        const auto rows = static_cast<std::size_t>((r.Height() + stepY - 1) / stepY);
        values.resize(columns * rows);
        const auto gather = [&](auto sample) {
            int* out = values.data();
            for (int y = r.y0; y < r.y1; y += stepY) {
                const unsigned char* row =
                    mFrame->data[plane] +
                    std::ptrdiff_t{mFrame->linesize[plane]} * (mFlipY ? Height(plane) - 1 - y : y);
                if (mFlipX) {
                    const int last = Width(plane) - 1;
                    for (int x = r.x0; x < r.x1; x += stepX) {
                        *out++ = sample(row, last - x);
                    }
                } else {
                    for (int x = r.x0; x < r.x1; x += stepX) {
                        *out++ = sample(row, x);
                    }
                }
            }
        };
        if (mBytes == 1) {
            gather([](const unsigned char* row, int x) { return int{row[x]}; });
        } else {
            gather([](const unsigned char* row, int x) {
                std::uint16_t value;
                std::memcpy(&value, row + 2 * std::ptrdiff_t{x}, sizeof value);
                return int{value};
            });
        }
        auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

  private:
    const AVFrame* mFrame = nullptr;
    int mBits = 0;
    int mBytes = 1;
    int mChromaShiftX = 0;
    int mChromaShiftY = 0;
    bool mFromRgb = false;
    bool mFlipX = false;
    bool mFlipY = false;
    mutable std::vector<int> mScratch;
};

namespace {

// Sizes a chain commonly draws or delivers the card at before it scales it
// into another picture: the broadcast rasters and the small web ones.
constexpr std::array<std::pair<int, int>, 9> kDrawnSizes = {{{1920, 1080},
                                                             {1440, 1080},
                                                             {1280, 720},
                                                             {720, 576},
                                                             {720, 486},
                                                             {720, 480},
                                                             {704, 480},
                                                             {640, 360},
                                                             {320, 240}}};
// A card is looked for at those sizes only when it would be scaled by at
// least kLeastScale and at most its inverse on each axis, and squeezed no
// more than kMostSqueeze (a 4:3 card pillarboxed into 16:9 is a 0.56
// squeeze when its pixels are square and its drawn raster is not).
constexpr double kLeastScale = 0.25;
constexpr double kMostSqueeze = 0.5;

// The placement that explains the edges better; of two about as good, the
// one that leaves more axes unscaled (a crop before a stretch), else the
// one looked at first.
bool FitsBetter(const CardPlacement& a, const CardPlacement& b) {
    if (std::abs(a.rmsPx - b.rmsPx) > kPlacementTie) {
        return a.rmsPx < b.rmsPx;
    }
    const auto unscaled = [](const CardPlacement& p) {
        return (std::abs(p.scaleX - 1.0) < 0.002 ? 1 : 0) +
               (std::abs(p.scaleY - 1.0) < 0.002 ? 1 : 0);
    };
    return unscaled(a) > unscaled(b);
}

// The matrix and range R'G'B' pictures are converted under to be measured:
// a picture that is the card's R'G'B' becomes the module's own codes, and
// one made from BT.709 codes under the BT.601 matrix (an HD clip a reader
// took for SD) fits BT.709.
constexpr Matrix kRgbMatrix = Matrix::kBt601;

}  // namespace

// Pictures in R'G'B' (PNG, QuickTime Animation, DPX, FFV1's GBR, palettes),
// full range as R'G'B' is, converted to limited-range planar Y'CbCr 4:4:4
// of their depth (8, 10 or 12 bits) under kRgbMatrix.
class RgbConverter {
  public:
    ~RgbConverter() { sws_freeContext(mContext); }
    // Null when the picture is not R'G'B' the scaler reads.
    const AVFrame* Convert(const AVFrame& picture) {
        const auto format = AVPixelFormat(picture.format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 ||
            (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0 || sws_isSupportedInput(format) == 0) {
            return nullptr;
        }
        const int depth = desc->comp[0].depth;
        const AVPixelFormat out = depth <= 8    ? AV_PIX_FMT_YUV444P
                                  : depth <= 10 ? AV_PIX_FMT_YUV444P10
                                                : AV_PIX_FMT_YUV444P12;
        mContext = sws_getCachedContext(
            mContext, picture.width, picture.height, format, picture.width, picture.height, out,
            SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
        if (mContext == nullptr) {
            return nullptr;
        }
        const int* coefficients =
            sws_getCoefficients(kRgbMatrix == Matrix::kBt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(mContext, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        mConverted.reset(av_frame_alloc());
        if (!mConverted) {
            return nullptr;
        }
        mConverted->format = out;
        mConverted->width = picture.width;
        mConverted->height = picture.height;
        if (av_frame_get_buffer(mConverted.get(), 0) < 0 ||
            sws_scale(mContext, picture.data, picture.linesize, 0, picture.height, mConverted->data,
                      mConverted->linesize) != picture.height) {
            return nullptr;
        }
        mConverted->colorspace =
            kRgbMatrix == Matrix::kBt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        mConverted->color_range = AVCOL_RANGE_MPEG;
        mConverted->interlaced_frame = picture.interlaced_frame;
        mConverted->top_field_first = picture.top_field_first;
        return mConverted.get();
    }

  private:
    SwsContext* mContext = nullptr;
    FramePtr mConverted;
};

namespace {

struct Coefficients {
    double kr;
    double kb;
};
constexpr Coefficients CoefficientsOf(Matrix matrix) {
    return matrix == Matrix::kBt709 ? Coefficients{0.2126, 0.0722} : Coefficients{0.299, 0.114};
}
// The matrix of the codes the module's frames carry.
constexpr Matrix kModuleMatrix = Matrix::kBt601;

// The module's codes are BT.601 limited-range Y'CbCr: its colour as R'G'B'.
std::array<double, 3> CardRgb(const std::array<int, 3>& code10) {
    const double y = (code10[0] - 64) / 876.0;
    const double cb = (code10[1] - 512) / 896.0;
    const double cr = (code10[2] - 512) / 896.0;
    constexpr Coefficients m = CoefficientsOf(kModuleMatrix);
    const double r = y + 2.0 * (1.0 - m.kr) * cr;
    const double b = y + 2.0 * (1.0 - m.kb) * cb;
    const double g = (y - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
    return {r, g, b};
}

// Whether R'G'B' can hold the colour: the card's steps below black and
// above white, and colours beyond them, are clipped by any conversion.
bool InRgbGamut(const std::array<int, 3>& code10) {
    constexpr double kRounding = 1e-3;
    for (double c : CardRgb(code10)) {
        if (c < -kRounding || c > 1.0 + kRounding) {
            return false;
        }
    }
    return true;
}

// The card's colour as a clip of depth clipBits coded by the hypothesis
// would carry it (codes of the hypothesis' depth, stored as they are), on
// the 10-bit scale: times 2^(10 - clipBits).
std::array<double, 3> Expected(const std::array<int, 3>& code10, const CodingHypothesis& h,
                               int clipBits) {
    const Coefficients m = CoefficientsOf(h.matrix);
    const auto [r, g, b] = CardRgb(code10);
    const double y = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
    const double cb = (b - y) / (2.0 * (1.0 - m.kb));
    const double cr = (r - y) / (2.0 * (1.0 - m.kr));
    const double scale = std::ldexp(1.0, h.bits - 8);
    const double top = std::ldexp(1.0, h.bits) - 1.0;
    std::array<double, 3> codes;
    if (h.range == Range::kLimited) {
        codes = {(16.0 + 219.0 * y) * scale, (128.0 + 224.0 * cb) * scale,
                 (128.0 + 224.0 * cr) * scale};
    } else {
        const double mid = std::ldexp(1.0, h.bits - 1);
        codes = {y * top, mid + cb * top, mid + cr * top};
    }
    const double toTen = std::ldexp(1.0, 10 - clipBits);
    for (double& c : codes) {
        c = std::clamp(c, 0.0, top) * toTen;
    }
    if (h.swapped) {
        std::swap(codes[1], codes[2]);
    }
    return codes;
}

double RampExpected(int code10, const CodingHypothesis& h, int clipBits) {
    return Expected({code10, 512, 512}, h, clipBits)[0];
}

// The codings a picture of clipBits may carry: codes scaled for 8, 10 or
// 12 bits, and for its own depth (9, 14, 16) where that is none of them.
std::vector<CodingHypothesis> Hypotheses(int clipBits) {
    std::vector<int> depths = {8, 10, 12};
    if (std::find(depths.begin(), depths.end(), clipBits) == depths.end()) {
        depths.push_back(clipBits);
    }
    std::vector<CodingHypothesis> all;
    for (Matrix matrix : {Matrix::kBt601, Matrix::kBt709}) {
        for (Range range : {Range::kLimited, Range::kFull}) {
            for (int bits : depths) {
                for (bool swapped : {false, true}) {
                    all.push_back(CodingHypothesis{matrix, range, bits, swapped});
                }
            }
        }
    }
    return all;
}

std::optional<Matrix> TaggedMatrix(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return Matrix::kBt601;
        case AVCOL_SPC_BT709:
            return Matrix::kBt709;
        default:
            return std::nullopt;
    }
}

// The tag as the file names it: one of the matrices above by its own name,
// any other by FFmpeg's, "" when there is none.
std::string TaggedMatrixName(const AVFrame& frame) {
    if (const auto matrix = TaggedMatrix(frame)) {
        return Text(*matrix);
    }
    if (frame.colorspace == AVCOL_SPC_UNSPECIFIED || frame.colorspace == AVCOL_SPC_RESERVED) {
        return "";
    }
    const char* name = av_color_space_name(frame.colorspace);
    return name != nullptr ? name : "";
}

// Codecs whose pictures carry no matrix or range of their own: their
// decoder reads every picture by the codec's convention, whatever a file
// states. JPEG's (JFIF's) is BT.601 full range.
std::string ConventionOf(const std::string& codec, const std::optional<Matrix>& matrix,
                         const std::optional<Range>& range) {
    const bool jpeg = codec == "mjpeg" || codec == "mjpegb";
    return jpeg && matrix == Matrix::kBt601 && range == Range::kFull ? "JPEG" : "";
}

std::optional<Range> TaggedRange(const AVFrame& frame) {
    switch (frame.color_range) {
        case AVCOL_RANGE_MPEG:
            return Range::kLimited;
        case AVCOL_RANGE_JPEG:
            return Range::kFull;
        default:
            return std::nullopt;
    }
}

// The inner area of a patch: edges blur through codecs and chroma
// subsampling, so a fifth of each side is left out.
PixelRect Inner(const PixelRect& r) {
    const int mx = std::max(2, r.Width() / 5);
    const int my = std::max(2, r.Height() / 5);
    return PixelRect{r.x0 + mx, r.y0 + my, r.x1 - mx, r.y1 - my};
}

struct Measured {
    int bits = 8;                               // the clip's depth
    std::vector<std::array<double, 3>> codes;   // per patch, 10-bit scale; empty area: skipped
    std::vector<std::array<double, 3>> spread;  // per patch, rms about the median, 10-bit scale
    std::vector<bool> usable;
};

// The grain over the card: per plane, the median of the flat patches'
// spreads (something drawn over a few patches leaves it be).
std::array<double, 3> GrainOf(const Measured& m) {
    std::array<double, 3> grain{};
    for (std::size_t p = 0; p < 3; ++p) {
        std::vector<double> spreads;
        for (std::size_t i = 0; i < m.spread.size(); ++i) {
            if (m.usable[i]) {
                spreads.push_back(m.spread[i][p]);
            }
        }
        if (!spreads.empty()) {
            auto middle = spreads.begin() + static_cast<std::ptrdiff_t>(spreads.size() / 2);
            std::nth_element(spreads.begin(), middle, spreads.end());
            grain[p] = *middle;
        }
    }
    return grain;
}

Measured MeasurePatches(const Planes& planes, const BarsLayout& layout) {
    Measured m;
    m.bits = planes.Bits();
    const double toTen = std::ldexp(1.0, 10 - planes.Bits());
    for (const BarsPatch& patch : layout.patches) {
        const PixelRect inner = Inner(patch.rect);
        const bool usable = inner.Width() > 0 && inner.Height() > 0 &&
                            (!planes.FromRgb() || InRgbGamut(patch.code));
        std::array<double, 3> codes{};
        std::array<double, 3> spread{};
        if (usable) {
            for (int p = 0; p < 3; ++p) {
                const auto [median, rms] = planes.MedianAndSpread(p, inner);
                codes[static_cast<std::size_t>(p)] = median * toTen;
                spread[static_cast<std::size_t>(p)] = rms * toTen;
            }
        }
        m.codes.push_back(codes);
        m.spread.push_back(spread);
        m.usable.push_back(usable);
    }
    return m;
}

struct Fit {
    CodingHypothesis hypothesis;
    int misfits = 0;
    int lumaMisfits = 0;  // patches whose luma alone is off: the layout is not there
    int usable = 0;
    double meanError = 0.0;
    std::vector<double> errors;  // per patch; -1 where not usable
};

Fit FitHypothesis(const BarsLayout& layout, const Measured& m, const CodingHypothesis& h) {
    Fit fit{h, 0, 0, 0, 0.0, {}};
    for (std::size_t i = 0; i < layout.patches.size(); ++i) {
        if (!m.usable[i]) {
            fit.errors.push_back(-1.0);
            continue;
        }
        const auto expected = Expected(layout.patches[i].code, h, m.bits);
        double error = 0.0;
        for (std::size_t p = 0; p < 3; ++p) {
            error = std::max(error, std::abs(m.codes[i][p] - expected[p]));
        }
        fit.errors.push_back(error);
        fit.usable += 1;
        fit.misfits += error > kCodeTolerance ? 1 : 0;
        fit.lumaMisfits += std::abs(m.codes[i][0] - expected[0]) > kCodeTolerance ? 1 : 0;
        fit.meanError += error;
    }
    if (fit.usable > 0) {
        fit.meanError /= fit.usable;
    }
    return fit;
}

bool Better(const Fit& a, const Fit& b) {
    if (a.misfits != b.misfits) {
        return a.misfits < b.misfits;
    }
    return a.meanError < b.meanError;
}

Fit BestFit(const BarsLayout& layout, const Measured& m) {
    std::optional<Fit> best;
    for (const CodingHypothesis& h : Hypotheses(m.bits)) {
        Fit fit = FitHypothesis(layout, m, h);
        if (!best || Better(fit, *best)) {
            best = std::move(fit);
        }
    }
    return *best;
}

// The card is there when its patches' luma is where the card puts it,
// whatever has become of their colours.
bool Found(const Fit& fit) {
    return fit.usable >= 4 && fit.usable - fit.lumaMisfits >= kFoundShare * fit.usable;
}

// The distance in pixels from the layout's boundary to where the picture's
// luma crosses half its step, or the search width when no step is found.
double EdgeOffset(const Planes& planes, const BarsEdge& edge) {
    if (const auto offset = EdgeCrossing(planes, edge)) {
        return std::abs(*offset);
    }
    const int length = edge.vertical ? planes.Width(0) : planes.Height(0);
    return std::max(2, std::min(std::max(6, length / 40), edge.room / 2));
}

std::optional<RampResult> MeasureRamp(const Planes& planes, const BarsLayout& layout,
                                      const CodingHypothesis& h) {
    if (!layout.ramp || layout.rampCode.size() < 8) {
        return std::nullopt;
    }
    const PixelRect& r = *layout.ramp;
    const int y0 = r.y0 + std::max(1, r.Height() / 5);
    const int y1 = r.y1 - std::max(1, r.Height() / 5);
    if (y1 <= y0) {
        return std::nullopt;
    }
    const double fromTen = std::ldexp(1.0, planes.Bits() - 10);
    // Noise and ringing of a codec, at the clip's depth.
    const double slack = kCodeTolerance * fromTen;
    std::vector<double> column;
    for (int x = r.x0; x < r.x1; ++x) {
        column.push_back(planes.Median(0, PixelRect{x, y0, x + 1, y1}));
    }
    // The end columns blend with the neighbouring patches in any codec or scaler.
    const std::size_t guard = 3;
    if (column.size() <= 2 * guard + 2) {
        return std::nullopt;
    }
    RampResult ramp{column[guard], column[column.size() - 1 - guard], true, 0.0};
    double highest = column[guard];
    for (std::size_t i = guard; i + guard < column.size(); ++i) {
        if (column[i] < highest - slack) {
            ramp.monotonic = false;
        }
        highest = std::max(highest, column[i]);
        const double expected = RampExpected(layout.rampCode[i], h, planes.Bits()) * fromTen;
        ramp.maxError = std::max(ramp.maxError, std::abs(column[i] - expected));
    }
    return ramp;
}

// Verdicts are declared from the least severe to the most.
int Severity(VideoVerdict verdict) {
    return int(verdict);
}

std::vector<double> Thumbnail(const Planes& planes) {
    constexpr int kCells = 8;
    std::vector<double> cells;
    const double toTen = std::ldexp(1.0, 10 - planes.Bits());
    for (int cy = 0; cy < kCells; ++cy) {
        for (int cx = 0; cx < kCells; ++cx) {
            const PixelRect r{planes.Width(0) * cx / kCells, planes.Height(0) * cy / kCells,
                              planes.Width(0) * (cx + 1) / kCells,
                              planes.Height(0) * (cy + 1) / kCells};
            cells.push_back(r.Width() > 0 && r.Height() > 0 ? planes.Median(0, r) * toTen : 0.0);
        }
    }
    return cells;
}

// A picture measured against one of the cards: the medians of its patches
// and the coding that fits them best.
struct CardMeasure {
    const BarsLayout* layout = nullptr;
    Measured measured;
    Fit fit;
};

// The share of patches that fit, which decides between the cards.
double FitShare(const Fit& fit) {
    return fit.usable == 0 ? 0.0
                           : double(2 * fit.usable - fit.misfits - fit.lumaMisfits) / fit.usable;
}

CardMeasure MeasureCard(const Planes& planes, const std::array<const BarsLayout*, 2>& layouts) {
    std::optional<CardMeasure> chosen;
    for (const BarsLayout* layout : layouts) {
        CardMeasure card{layout, MeasurePatches(planes, *layout), {}};
        card.fit = BestFit(*layout, card.measured);
        if (!chosen || FitShare(card.fit) > FitShare(chosen->fit) ||
            (FitShare(card.fit) == FitShare(chosen->fit) &&
             card.fit.meanError < chosen->fit.meanError)) {
            chosen = std::move(card);
        }
    }
    return std::move(*chosen);
}

// Each usable patch against the best coding, the largest error per plane,
// the worst edge and the ramp.
void ReportPatches(const Planes& planes, const CardMeasure& card, const BarsLayout& edges,
                   VideoReport& report) {
    const CodingHypothesis& h = card.fit.hypothesis;
    const double fromTen = std::ldexp(1.0, planes.Bits() - 10);
    for (std::size_t i = 0; i < card.layout->patches.size(); ++i) {
        if (!card.measured.usable[i]) {
            continue;
        }
        PatchResult result{int(i), card.layout->patches[i].rect, {}, {}, card.fit.errors[i]};
        const auto expected = Expected(card.layout->patches[i].code, h, planes.Bits());
        for (std::size_t p = 0; p < 3; ++p) {
            result.expected[p] = expected[p] * fromTen;
            result.measured[p] = card.measured.codes[i][p] * fromTen;
            report.maxError[p] =
                std::max(report.maxError[p], std::abs(result.measured[p] - result.expected[p]));
        }
        report.patches.push_back(result);
    }
    for (const BarsEdge& edge : edges.edges) {
        const double offset = EdgeOffset(planes, edge);
        report.worstEdge = std::max(report.worstEdge, offset);
        report.edges += 1;
        report.edgesOff += offset > kEdgeTolerance ? 1 : 0;
    }
    report.ramp = MeasureRamp(planes, *card.layout, h);
    if (report.ramp) {
        report.maxError[0] = std::max(report.maxError[0], report.ramp->maxError);
    }
}

// t^power, keeping the sign of t (codes below black).
double SignedPower(double t, double power) {
    return std::copysign(std::pow(std::abs(t), power), t);
}

// Luma as a x ((code - from) / span)^power + b: the power searched, a and b
// by least squares for each, with the largest luma residual of the best.
struct PowerFit {
    double power = 1.0;
    double a = 1.0;
    double b = 0.0;
    double worst = 0.0;
};

std::optional<PowerFit> FitPower(const std::vector<std::array<double, 3>>& expected,
                                 const std::vector<std::array<double, 3>>& measured, double from,
                                 double span) {
    const auto fitAt = [&](double power) -> std::optional<PowerFit> {
        const auto n = double(expected.size());
        double meanX = 0.0;
        double meanY = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            meanX += SignedPower((expected[i][0] - from) / span, power) / n;
            meanY += measured[i][0] / n;
        }
        double xx = 0.0;
        double xy = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double x = SignedPower((expected[i][0] - from) / span, power) - meanX;
            xx += x * x;
            xy += x * (measured[i][0] - meanY);
        }
        if (!(xx > 0.0)) {
            return std::nullopt;
        }
        PowerFit fit{power, xy / xx, meanY - xy / xx * meanX, 0.0};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double luma = fit.a * SignedPower((expected[i][0] - from) / span, power) + fit.b;
            fit.worst = std::max(fit.worst, std::abs(measured[i][0] - luma));
        }
        return fit;
    };
    // A coarse search over the exponent, then a finer one about the best.
    std::optional<PowerFit> best;
    const auto consider = [&](double power) {
        const std::optional<PowerFit> fit = fitAt(power);
        if (fit && (!best || fit->worst < best->worst)) {
            best = fit;
        }
    };
    const double lowest = std::log(kLowestGamma);
    for (int step = 0; step <= 100; ++step) {
        consider(std::exp(lowest - 2.0 * lowest * step / 100.0));
    }
    if (best) {
        const double centre = std::log(best->power);
        const double width = -2.0 * lowest / 100.0;
        for (int step = -20; step <= 20; ++step) {
            consider(std::exp(centre + width * step / 20.0));
        }
    }
    return best;
}

// The straight-line change of levels that best explains the measured
// patches under a coding: least squares on luma, a gain about the middle on
// both chroma planes.
LevelChange FitLevels(const BarsLayout& layout, const Measured& m, const CodingHypothesis& h) {
    std::vector<std::array<double, 3>> expected;
    std::vector<std::array<double, 3>> measured;
    for (std::size_t i = 0; i < layout.patches.size(); ++i) {
        if (m.usable[i]) {
            expected.push_back(Expected(layout.patches[i].code, h, m.bits));
            measured.push_back(m.codes[i]);
        }
    }
    const double black = Expected({64, 512, 512}, h, m.bits)[0];
    const double middle = Expected({64, 512, 512}, h, m.bits)[1];
    LevelChange change;
    const auto n = double(expected.size());
    double meanX = 0.0;
    double meanY = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        meanX += expected[i][0] / n;
        meanY += measured[i][0] / n;
    }
    double xx = 0.0;
    double xy = 0.0;
    double cc = 0.0;
    double cm = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        xx += (expected[i][0] - meanX) * (expected[i][0] - meanX);
        xy += (expected[i][0] - meanX) * (measured[i][0] - meanY);
        for (std::size_t p = 1; p < 3; ++p) {
            cc += (expected[i][p] - middle) * (expected[i][p] - middle);
            cm += (expected[i][p] - middle) * (measured[i][p] - middle);
        }
    }
    change.lumaGain = xx > 0.0 ? xy / xx : 1.0;
    const double offset = meanY - change.lumaGain * meanX;
    change.blackOffset = change.lumaGain * black + offset - black;
    change.chromaGain = cc > 0.0 ? cm / cc : 1.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double luma = change.lumaGain * expected[i][0] + offset;
        change.worstResidual = std::max(change.worstResidual, std::abs(measured[i][0] - luma));
    }
    if (change.worstResidual > kCodeTolerance && !expected.empty()) {
        const double white = Expected({940, 512, 512}, h, m.bits)[0];
        const double top = std::ldexp(1.0, h.bits) - 1.0;
        for (const bool fullScale : {true, false}) {
            const double from = fullScale ? 0.0 : black;
            const double span = fullScale ? top * std::ldexp(1.0, 10 - m.bits) : white - black;
            const std::optional<PowerFit> fit = FitPower(expected, measured, from, span);
            if (fit && fit->worst < change.worstResidual) {
                const auto at = [&](double code) {
                    return fit->a * SignedPower((code - from) / span, fit->power) + fit->b;
                };
                change.lumaGain = (at(white) - at(black)) / (white - black);
                change.blackOffset = at(black) - black;
                change.gamma = 1.0 / fit->power;
                change.gammaOnFullScale = fullScale;
                change.worstResidual = fit->worst;
            }
        }
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t p = 1; p < 3; ++p) {
            const double chroma = change.chromaGain * (expected[i][p] - middle) + middle;
            change.worstResidual =
                std::max(change.worstResidual, std::abs(measured[i][p] - chroma));
        }
    }
    return change;
}

bool Changed(const LevelChange& change) {
    return std::abs(change.gamma - 1.0) > kGammaTolerance ||
           std::abs(change.lumaGain - 1.0) > kLevelGainTolerance ||
           std::abs(change.chromaGain - 1.0) > kLevelGainTolerance ||
           std::abs(change.blackOffset) > kCodeTolerance / 4.0;
}

// A card whose patches fit none of the codings as they are, but one of them
// with its levels changed: the layout and coding that leave the least
// unexplained.
std::optional<std::pair<CardMeasure, LevelChange>> FindLeveledCard(
    const Planes& planes, const std::array<const BarsLayout*, 2>& layouts) {
    std::optional<std::pair<CardMeasure, LevelChange>> best;
    for (const BarsLayout* layout : layouts) {
        const Measured measured = MeasurePatches(planes, *layout);
        if (std::count(measured.usable.begin(), measured.usable.end(), true) < 8) {
            continue;
        }
        for (const CodingHypothesis& h : Hypotheses(measured.bits)) {
            const LevelChange change = FitLevels(*layout, measured, h);
            if (change.worstResidual <= kCodeTolerance && change.lumaGain > 0.5 &&
                change.lumaGain < 2.0 && change.chromaGain > 0.5 && change.chromaGain < 2.0 &&
                (!best || change.worstResidual < best->second.worstResidual)) {
                best.emplace(CardMeasure{layout, measured, FitHypothesis(*layout, measured, h)},
                             change);
            }
        }
    }
    return best;
}

// Pixels a codec or a scaler blurs on each side of a patch's edge.
constexpr int kEdgeBlur = 2;

// Where the patches' samples differ from the card: the rectangle around
// them, on the sampling grid of Planes::Median.
void FindDifferingArea(const Planes& planes, const CardMeasure& card,
                       const std::vector<PixelRect>& leftOut, VideoReport& report) {
    const double toTen = std::ldexp(1.0, 10 - planes.Bits());
    const auto kept = [&](int x, int y) {
        return std::none_of(leftOut.begin(), leftOut.end(), [&](const PixelRect& r) {
            return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        });
    };
    // Grain spreads every sample about its patch's code: beyond it only.
    const double threshold = kDifferingCodes + kGrainSpreads * report.grain[0];
    int taken = 0;
    int differing = 0;
    PixelRect area{planes.Width(0), planes.Height(0), 0, 0};
    for (std::size_t i = 0; i < card.layout->patches.size(); ++i) {
        if (!card.measured.usable[i]) {
            continue;
        }
        const double expected =
            Expected(card.layout->patches[i].code, card.fit.hypothesis, planes.Bits())[0];
        // Near the patch's edges too (a logo sits in a corner), clear of
        // a codec's ringing: 8 pixels, or a sixteenth of a large patch.
        const PixelRect& p = card.layout->patches[i].rect;
        const int mx = std::max(8, p.Width() / 16);
        const int my = std::max(8, p.Height() / 16);
        const PixelRect r{p.x0 + mx, p.y0 + my, p.x1 - mx, p.y1 - my};
        const int stepX = std::max(1, r.Width() / 32);
        const int stepY = std::max(1, r.Height() / 32);
        const auto differs = [&](int x, int y) {
            return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1 && kept(x, y) &&
                   std::abs(planes.At(0, x, y) * toTen - expected) > threshold;
        };
        for (int y = r.y0; y < r.y1; y += stepY) {
            for (int x = r.x0; x < r.x1; x += stepX) {
                ++taken;
                // A sample beside another that differs: something drawn
                // covers both, where noise or grain leaves single ones.
                if (differs(x, y) && (differs(x - stepX, y) || differs(x + stepX, y) ||
                                      differs(x, y - stepY) || differs(x, y + stepY))) {
                    ++differing;
                    area = PixelRect{std::min(area.x0, x), std::min(area.y0, y),
                                     std::max(area.x1, x + stepX), std::max(area.y1, y + stepY)};
                }
            }
        }
    }
    if (differing < kDifferingSamples || differing < kDifferingShare * taken) {
        return;
    }
    report.differingSamples = differing;
    // The rectangle to the pixel: every pixel of the patches about the
    // sampled one, but the edges' blur.
    const int growX = planes.Width(0) / 16;
    const int growY = planes.Height(0) / 16;
    const PixelRect near{area.x0 - growX, area.y0 - growY, area.x1 + growX, area.y1 + growY};
    PixelRect exact{planes.Width(0), planes.Height(0), 0, 0};
    for (std::size_t i = 0; i < card.layout->patches.size(); ++i) {
        const PixelRect& p = card.layout->patches[i].rect;
        const double expected =
            Expected(card.layout->patches[i].code, card.fit.hypothesis, planes.Bits())[0];
        const PixelRect r{std::max(p.x0 + kEdgeBlur, near.x0), std::max(p.y0 + kEdgeBlur, near.y0),
                          std::min(p.x1 - kEdgeBlur, near.x1), std::min(p.y1 - kEdgeBlur, near.y1)};
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                if (kept(x, y) && std::abs(planes.At(0, x, y) * toTen - expected) > threshold) {
                    exact = PixelRect{std::min(exact.x0, x), std::min(exact.y0, y),
                                      std::max(exact.x1, x + 1), std::max(exact.y1, y + 1)};
                }
            }
        }
    }
    report.differingArea = exact.Width() > 0 ? exact : area;
}

// The patch that fits worst.
const PatchResult* WorstPatch(const VideoReport& report) {
    const PatchResult* worst = nullptr;
    for (const PatchResult& patch : report.patches) {
        if (worst == nullptr || patch.error > worst->error) {
            worst = &patch;
        }
    }
    return worst;
}

// A finding that is a fault: said among the findings and listed with its code.
void AddFault(VideoReport& report, FaultCode code, std::string text) {
    report.findings.push_back(text);
    report.faults.push_back({code, std::move(text)});
}

void DescribeDamage(const Fit& fit, VideoReport& report) {
    report.verdict = VideoVerdict::kDamaged;
    const PatchResult* worst = WorstPatch(report);
    std::string text = Printf("damaged: %g patches match no coding", fit.misfits);
    if (worst != nullptr) {
        text += Printf("; the worst, patch %g, is off by %.0f codes (10-bit scale)",
                       double(worst->index), worst->error) +
                Printf(": Y %.0f Cb %.0f Cr %.0f", worst->measured[0], worst->measured[1],
                       worst->measured[2]) +
                Printf(" for %.0f %.0f %.0f", worst->expected[0], worst->expected[1],
                       worst->expected[2]);
    }
    AddFault(report, FaultCode::kDamaged, text);
    if (!report.taggedMatrix && !report.taggedMatrixName.empty()) {
        AddFault(report, FaultCode::kDamaged,
                 "damaged: the clip is tagged " + report.taggedMatrixName +
                     ", a matrix the card is not measured under (BT.601 and BT.709): a "
                     "conversion to it changes every colour");
    }
}

// An untagged picture is read by convention: limited range, BT.709 from
// 720 lines up, BT.601 below.
void DescribeUntagged(const CodingHypothesis& h, VideoReport& report) {
    const bool matrixTagged = !report.taggedMatrixName.empty();
    const std::string matrix = matrixTagged           ? report.taggedMatrixName
                               : report.height >= 720 ? Text(Matrix::kBt709)
                                                      : Text(Matrix::kBt601);
    const Range range = report.taggedRange.value_or(Range::kLimited);
    const bool read = matrix == Text(h.matrix) && range == h.range;
    report.verdict = read ? VideoVerdict::kIntact : VideoVerdict::kTagMismatch;
    const std::string missing = !matrixTagged && !report.taggedRange ? "matrix and range"
                                : !matrixTagged                      ? "matrix"
                                                                     : "range";
    const std::string text = "the codes are " + Text(h.matrix) + " " + Text(h.range) +
                             "; the clip does not say which " + missing +
                             " it carries, and is read as " + matrix + " " + Text(range);
    if (read) {
        report.findings.push_back(text + ", which they are");
    } else {
        AddFault(report, FaultCode::kTagMismatch, "tag-mismatch: " + text);
    }
}

// Codes as the module made them under the wrong tags were only
// mislabelled; converted codes under the old tags were converted and not
// relabelled.
void DescribeWrongTags(const CodingHypothesis& h, VideoReport& report) {
    const bool native = h.matrix == kModuleMatrix && h.range == Range::kLimited;
    const bool matrixWrong = report.taggedMatrix != h.matrix;
    report.verdict = native        ? VideoVerdict::kTagMismatch
                     : matrixWrong ? VideoVerdict::kMatrixMismatch
                                   : VideoVerdict::kRangeMismatch;
    const bool convention = !report.tagsConvention.empty();
    AddFault(report, FaultOf(report.verdict),
             Text(report.verdict) + ": the codes are " + Text(h.matrix) + " " + Text(h.range) +
                 " range, the clip is " + (convention ? "read as " : "tagged ") +
                 report.taggedMatrixName + " " + Text(*report.taggedRange) +
                 (convention ? ", by " + report.tagsConvention +
                                   "'s convention (its decoder reads every picture so, whatever "
                                   "the file states)"
                             : "") +
                 (native ? convention ? " (the codes are the module's; read so, they are not)"
                                      : " (the codes are the module's; the tags are wrong)"
                         : ""));
}

// R'G'B' that is the card's converts to the codes of kRgbMatrix; codes of
// another matrix or range mean the R'G'B' was made from such codes as if
// they were the module's.
void DescribeRgb(const CodingHypothesis& h, VideoReport& report) {
    if (h.matrix == kRgbMatrix && h.range == Range::kLimited) {
        report.verdict = VideoVerdict::kIntact;
        return;
    }
    report.verdict =
        h.matrix != kRgbMatrix ? VideoVerdict::kMatrixMismatch : VideoVerdict::kRangeMismatch;
    AddFault(report, FaultOf(report.verdict),
             Text(report.verdict) + ": the R'G'B' was made from " + Text(h.matrix) + " " +
                 Text(h.range) + " range codes as if they were " + Text(kRgbMatrix) +
                 " limited range");
}

// What of a placed card lies outside the frame, edge by edge: "" when it
// all lies inside (to half a pixel).
std::string CroppedText(const CardPlacement& p, int width, int height) {
    const std::array<std::pair<const char*, double>, 4> outside = {{
        {"left", -p.offsetX},
        {"right", p.offsetX + p.scaleX * p.sourceWidth - width},
        {"top", -p.offsetY},
        {"bottom", p.offsetY + p.scaleY * p.sourceHeight - height},
    }};
    std::string text;
    for (const auto& [edge, pixels] : outside) {
        if (pixels > 0.5) {
            text += (text.empty() ? "" : ", ") + Printf("%.1f px at the ", pixels) + edge;
        }
    }
    return text.empty() ? "" : "; cropped: " + text + " lie outside the frame";
}

// The card moved, scaled or blanked, in the report's words; false when it
// is where the module draws it.
bool DescribeGeometry(VideoReport& report) {
    const PixelRect& a = report.activePicture;
    const bool blanked = Blanked(a, report.width, report.height);
    if (blanked) {
        AddFault(
            report, FaultCode::kGeometry,
            Printf("geometry: the active picture is %gx%g px", a.Width(), a.Height()) +
                Printf(" at (%g, %g)", a.x0, a.y0) +
                Printf(" of the %gx%g frame; the rest is blanking", report.width, report.height));
    }
    if (const auto& p = report.placement) {
        AddFault(report, FaultCode::kGeometry,
                 Printf("geometry: the card was drawn at %gx%g", p->sourceWidth, p->sourceHeight) +
                     Printf(" and scaled %.3f x %.3f", p->scaleX, p->scaleY) +
                     Printf(" to %.1fx%.1f px", p->scaleX * p->sourceWidth,
                            p->scaleY * p->sourceHeight) +
                     // Rounded first, so that a shift of nothing is not -0.0.
                     Printf(" at (%.1f, %.1f)", Rounded(p->offsetX, 0.1) + 0.0,
                            Rounded(p->offsetY, 0.1) + 0.0) +
                     CroppedText(*p, report.width, report.height));
    }
    // Edges against the card at the frame's size.
    if (report.edgesOff >= kMovedEdges) {
        AddFault(report, FaultCode::kGeometry,
                 Printf("geometry: patch edges are up to %.1f px from where the card puts them "
                        "at this size (scaled, cropped or shifted): ",
                        report.worstEdge) +
                     Printf("%g of its %g edges are off", report.edgesOff, report.edges));
    }
    return blanked || report.placement || report.edgesOff >= kMovedEdges;
}

// The verdict from the measured facts, the most telling first.
void DecideVerdict(const Fit& fit, VideoReport& report) {
    const CodingHypothesis& h = fit.hypothesis;
    if (DescribeGeometry(report)) {
        report.verdict = VideoVerdict::kGeometry;
    } else if (fit.misfits > 0) {
        DescribeDamage(fit, report);
        if (report.levels) {
            const LevelChange& l = *report.levels;
            AddFault(report, FaultCode::kDamaged,
                     Printf("damaged: the levels are changed: luma gain %.3f, black %+.1f codes, ",
                            l.lumaGain, l.blackOffset) +
                         (std::abs(l.gamma - 1.0) > kGammaTolerance
                              ? Printf("gamma %.2f (on the codes' ", l.gamma) +
                                    (l.gammaOnFullScale ? "full scale), " : "black to white), ")
                              : "") +
                         Printf("chroma gain %.3f (10-bit scale)", l.chromaGain));
        }
    } else if (report.differingArea) {
        report.verdict = VideoVerdict::kDamaged;
    } else if (h.swapped) {
        report.verdict = VideoVerdict::kChromaSwapped;
        AddFault(report, FaultCode::kChromaSwapped, "chroma-swapped: Cb and Cr are exchanged");
    } else if (h.bits != report.bits) {
        report.verdict = VideoVerdict::kRangeMismatch;
        AddFault(report, FaultCode::kRangeMismatch,
                 "range-mismatch: the codes are scaled for " + std::to_string(h.bits) +
                     " bits in a " + std::to_string(report.bits) + "-bit picture");
    } else if (report.rgb) {
        DescribeRgb(h, report);
    } else if (report.taggedMatrixName.empty() || !report.taggedRange) {
        DescribeUntagged(h, report);
    } else if (report.taggedMatrix != h.matrix || report.taggedRange != h.range) {
        DescribeWrongTags(h, report);
    } else {
        report.verdict = VideoVerdict::kIntact;
    }
    if (const auto& d = report.differingArea; d && !report.levels) {
        if (Severity(report.verdict) < Severity(VideoVerdict::kDamaged)) {
            report.verdict = VideoVerdict::kDamaged;
        }
        AddFault(
            report, FaultCode::kDamaged,
            Printf("damaged: the picture is not the card over %gx%g px", d->Width(), d->Height()) +
                Printf(" at (%g, %g)", d->x0, d->y0) +
                Printf(" (%g samples of the patches differ)", report.differingSamples));
    }
    if (const auto& g = report.grain; std::max({g[0], g[1], g[2]}) > kGrainCodes) {
        if (Severity(report.verdict) < Severity(VideoVerdict::kDamaged)) {
            report.verdict = VideoVerdict::kDamaged;
        }
        AddFault(report, FaultCode::kDamaged,
                 Printf("damaged: noise is added: the codes of the flat patches spread by Y %.1f, "
                        "Cb %.1f, Cr %.1f codes rms (10-bit scale)",
                        g[0], g[1], g[2]));
    }
    if (report.ramp && !report.ramp->monotonic) {
        if (report.verdict == VideoVerdict::kIntact) {
            report.verdict = VideoVerdict::kDamaged;
        }
        AddFault(report, FaultCode::kDamaged, "damaged: the ramp does not rise steadily");
    }
    if (report.orientation != Orientation::kUpright) {
        static constexpr std::array<const char*, 4> kHow = {
            "", "mirrored left-right", "upside down",
            "turned half round (mirrored left-right and upside down)"};
        const std::string text = std::string("geometry: the card is ") +
                                 kHow[std::size_t(report.orientation)] +
                                 "; it is measured as it lies";
        report.findings.insert(report.findings.begin(), text);
        report.faults.insert(report.faults.begin(), {FaultCode::kGeometry, text});
        if (Severity(report.verdict) < Severity(VideoVerdict::kGeometry)) {
            report.verdict = VideoVerdict::kGeometry;
        }
    }
}

// The worse of two pictures' reports: by verdict, then by the summed error.
bool Worse(const VideoReport& a, const VideoReport& b) {
    if (Severity(a.verdict) != Severity(b.verdict)) {
        return Severity(a.verdict) > Severity(b.verdict);
    }
    return a.maxError[0] + a.maxError[1] + a.maxError[2] >
           b.maxError[0] + b.maxError[1] + b.maxError[2];
}

// The pictures at times, a subset of all the sampled ones, as runs of
// neighbouring pictures: "the pictures at 0.000 s to 1.600 s and 8.000 s".
std::string Stretches(const std::vector<double>& times, const std::vector<double>& all) {
    std::string text = "the pictures at ";
    std::size_t i = 0;
    bool first = true;
    while (i < all.size()) {
        if (std::find(times.begin(), times.end(), all[i]) == times.end()) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < all.size() &&
               std::find(times.begin(), times.end(), all[j + 1]) != times.end()) {
            ++j;
        }
        text += (first ? "" : ", ") +
                (j == i ? Printf("%.3f s", all[i]) : Printf("%.3f s to %.3f s", all[i], all[j]));
        first = false;
        i = j + 1;
    }
    return text;
}

}  // namespace

VideoAnalysis::VideoAnalysis(const ModuleSession& session, int stream, std::string codec)
    : mSession(session),
      mStream(stream),
      mCodec(std::move(codec)),
      mRgb(std::make_unique<RgbConverter>()) {}

VideoAnalysis::~VideoAnalysis() = default;

const BarsLayout* VideoAnalysis::LayoutsAt(int width, int height, int which) {
    auto found = mLayouts.find({width, height});
    if (found == mLayouts.end()) {
        found =
            mLayouts
                .emplace(std::make_pair(width, height), FindBarsLayouts(mSession, width, height))
                .first;
    }
    return &found->second[static_cast<std::size_t>(which)];
}

void VideoAnalysis::DrawCardsAt(int width, int height) {
    if (MeasurableSize(width, height)) {
        LayoutsAt(width, height, 0);
    }
}

std::array<std::optional<CardPlacement>, 2> VideoAnalysis::PlaceCards(const LumaSource& luma,
                                                                      const PixelRect& active) {
    const int width = luma.Width();
    const int height = luma.Height();
    std::array<CardPlacement, 2> identity;
    bool identityHolds = false;
    for (int c = 0; c < 2; ++c) {
        CardPlacement at;
        at.sourceWidth = width;
        at.sourceHeight = height;
        identity[std::size_t(c)] = MeasurePlacement(luma, *LayoutsAt(width, height, c), at);
        identityHolds = identityHolds || (identity[std::size_t(c)].Holds() &&
                                          identity[std::size_t(c)].rmsPx <= kPlacementSearch);
    }
    const bool blanked = Blanked(active, width, height);
    std::array<std::optional<CardPlacement>, 2> placed;
    if (identityHolds && !blanked) {
        return placed;
    }
    std::vector<std::pair<int, int>> sizes(kDrawnSizes.begin(), kDrawnSizes.end());
    sizes.insert(sizes.end(), {{width, height}, {active.Width(), active.Height()}});
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        const double sx = double(active.Width()) / w;
        const double sy = double(active.Height()) / h;
        if (std::find(sizes.begin(), sizes.begin() + std::ptrdiff_t(i), sizes[i]) !=
                sizes.begin() + std::ptrdiff_t(i) ||
            w < 16 || h < 16 || sx < kLeastScale || sx > 1.0 / kLeastScale || sy < kLeastScale ||
            sy > 1.0 / kLeastScale || sx / sy < kMostSqueeze || sy / sx < kMostSqueeze) {
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            const BarsLayout& source = *LayoutsAt(w, h, c);
            for (const CardPlacement& guess : PlacementGuesses(source, active)) {
                const CardPlacement p = FitPlacement(luma, source, guess, active);
                auto& best = placed[std::size_t(c)];
                if (p.Holds() && p.rmsPx <= kPlacementFit && (!best || FitsBetter(p, *best))) {
                    best = p;
                }
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        auto& best = placed[std::size_t(c)];
        const CardPlacement& own = identity[std::size_t(c)];
        if (best && (best->InPlace(width, height) ||
                     (own.Holds() && best->rmsPx >= kPlacementMargin * own.rmsPx))) {
            best.reset();
        }
    }
    return placed;
}

VideoReport VideoAnalysis::MeasurePicture(const AVFrame& given) {
    VideoReport report;
    report.stream = mStream;
    report.codec = mCodec;
    report.width = given.width;
    report.height = given.height;
    const char* givenName = av_get_pix_fmt_name(AVPixelFormat(given.format));
    report.pixelFormat = givenName != nullptr ? givenName : "?";
    if (!MeasurableSize(given.width, given.height)) {
        report.verdict = VideoVerdict::kUnreadable;
        AddFault(report, FaultCode::kUnreadable,
                 "pictures of " + std::to_string(given.width) + "x" + std::to_string(given.height) +
                     " are not read: cards of " + std::to_string(kSmallestMeasuredSide) + " to " +
                     std::to_string(kLargestMeasuredSide) + " pixels a side are measured");
        return report;
    }
    const AVFrame* rgb = mRgb->Convert(given);
    const AVFrame& picture = rgb != nullptr ? *rgb : given;
    report.rgb = rgb != nullptr;
    report.taggedMatrix = TaggedMatrix(picture);
    report.taggedMatrixName = TaggedMatrixName(picture);
    report.taggedRange = TaggedRange(picture);
    report.tagsConvention = ConventionOf(mCodec, report.taggedMatrix, report.taggedRange);
    report.scan = picture.interlaced_frame == 0  ? "progressive"
                  : picture.top_field_first != 0 ? "tff"
                                                 : "bff";
    Planes planes;
    planes.SetFromRgb(report.rgb);
    if (!planes.Open(picture)) {
        report.verdict = VideoVerdict::kUnreadable;
        AddFault(
            report, FaultCode::kUnreadable,
            "pictures in " + report.pixelFormat + " are not read: planar Y'CbCr and R'G'B' are");
        return report;
    }
    report.bits = planes.Bits();
    mThumbnails.push_back(Thumbnail(planes));
    // A card not found as drawn is looked for mirrored, upside down and
    // turned half round: a flip moves every patch, and the card as it lies
    // is measured as usual. The way the last card lay is tried first.
    std::vector<Orientation> orientations = {mOrientation};
    for (const Orientation o : {Orientation::kUpright, Orientation::kMirrored,
                                Orientation::kUpsideDown, Orientation::kTurned}) {
        if (o != mOrientation) {
            orientations.push_back(o);
        }
    }
    std::optional<VideoReport> notBars;
    for (const Orientation orientation : orientations) {
        planes.Orient(orientation);
        VideoReport measured = report;
        measured.orientation = orientation;
        MeasureCardIn(planes, picture, measured);
        if (measured.verdict != VideoVerdict::kNotBars) {
            mOrientation = orientation;
            return measured;
        }
        if (orientation == Orientation::kUpright) {
            notBars = std::move(measured);
        }
    }
    return std::move(*notBars);
}

void VideoAnalysis::MeasureCardIn(const Planes& planes, const AVFrame& picture,
                                  VideoReport& report) {
    const std::array<const BarsLayout*, 2> own = {LayoutsAt(picture.width, picture.height, 0),
                                                  LayoutsAt(picture.width, picture.height, 1)};
    report.activePicture = FindActivePicture(planes);
    const auto placements = PlaceCards(planes, report.activePicture);
    std::array<BarsLayout, 2> placed;
    std::array<const BarsLayout*, 2> layouts = own;
    for (std::size_t c = 0; c < 2; ++c) {
        if (placements[c]) {
            const CardPlacement& p = *placements[c];
            placed[c] =
                Placed(*LayoutsAt(p.sourceWidth, p.sourceHeight, int(c)), p, report.activePicture);
            layouts[c] = &placed[c];
        }
    }
    CardMeasure card = MeasureCard(planes, layouts);
    if (!Found(card.fit)) {
        auto leveled = FindLeveledCard(planes, layouts);
        if (!leveled) {
            report.verdict = VideoVerdict::kNotBars;
            AddFault(
                report, FaultCode::kNotBars,
                "not Testora bars: neither card's patches are there" +
                    (!report.taggedMatrix && !report.taggedMatrixName.empty()
                         ? " under BT.601 or BT.709, and the clip is tagged " +
                               report.taggedMatrixName + ", which the card is not measured under"
                         : std::string()));
            return;
        }
        card = std::move(leveled->first);
        report.levels = leveled->second;
    } else if (card.fit.misfits > 0) {
        const LevelChange change = FitLevels(*card.layout, card.measured, card.fit.hypothesis);
        if (change.worstResidual <= kCodeTolerance && Changed(change)) {
            report.levels = change;
        }
    }
    report.layout = card.layout->card;
    report.best = card.fit.hypothesis;
    report.grain = GrainOf(card.measured);
    const std::size_t which = card.layout == layouts[0] ? 0 : 1;
    report.placement = placements[which];
    ReportPatches(planes, card, *own[which], report);
    // Under a matrix the card is not measured under, misfits are that
    // conversion's, not something drawn over the card.
    const bool unknownMatrix = !report.taggedMatrix && !report.taggedMatrixName.empty();
    if (!report.levels && !(unknownMatrix && card.fit.misfits > 0)) {
        // Where export burns its marks: the caption (a timecode or a line
        // of text, which nothing else reveals) always, the frame code and
        // the flash in a marked clip.
        std::vector<PixelRect> leftOut = {
            planes.InFrame(marks::CaptionArea(picture.width, picture.height))};
        if (mMarked) {
            leftOut.push_back(planes.InFrame(marks::FrameCodeBand(picture.width, picture.height)));
            leftOut.push_back(planes.InFrame(marks::FlashArea(picture.width, picture.height)));
        }
        FindDifferingArea(planes, card, leftOut, report);
    }
    // Where things are, as they lie in the frame.
    report.activePicture = planes.InFrame(report.activePicture);
    if (report.placement) {
        report.placement = planes.InFrame(*report.placement);
    }
    if (report.differingArea) {
        report.differingArea = planes.InFrame(*report.differingArea);
    }
    DecideVerdict(card.fit, report);
}

void VideoAnalysis::AddPicture(const AVFrame& picture, double seconds) {
    mSeconds.push_back(seconds);
    VideoReport report = MeasurePicture(picture);
    const bool bars = report.layout.has_value();
    (bars ? mBarsSeconds : mNoBarsSeconds).push_back(seconds);
    if (bars && (!mWorstBars || Worse(report, *mWorstBars))) {
        mWorstBars = report;
    }
    if (!mWorst || Worse(report, *mWorst)) {
        mWorst = std::move(report);
    }
    ++mPictures;
}

VideoReport VideoAnalysis::Finish() const {
    VideoReport report;
    if (mWorstBars && !mNoBarsSeconds.empty()) {
        // The card in some pictures only: what the card's pictures show,
        // and where it is not there.
        report = *mWorstBars;
        report.pictures = mPictures;
        report.pictureSeconds = mSeconds;
        report.barsSeconds = mBarsSeconds;
        report.noBarsSeconds = mNoBarsSeconds;
        if (Severity(report.verdict) < Severity(VideoVerdict::kDamaged)) {
            report.verdict = VideoVerdict::kDamaged;
        }
        AddFault(report, FaultCode::kDamaged,
                 "damaged: the bars are interrupted: " + Stretches(mBarsSeconds, mSeconds) +
                     " show the card, " + Stretches(mNoBarsSeconds, mSeconds) + " do not");
    } else if (mWorst) {
        report = *mWorst;
        report.pictures = mPictures;
        report.pictureSeconds = mSeconds;
    } else {
        report.stream = mStream;
        report.codec = mCodec;
        report.verdict = VideoVerdict::kUnreadable;
        AddFault(report, FaultCode::kUnreadable, "no picture could be decoded");
    }
    // The picture changes when some sampled picture's coarse luma moves away
    // from the first's by more than a codec's noise.
    for (const auto& thumbnail : mThumbnails) {
        double difference = 0.0;
        for (std::size_t i = 0; i < thumbnail.size(); ++i) {
            difference = std::max(difference, std::abs(thumbnail[i] - mThumbnails.front()[i]));
        }
        if (difference > kCodeTolerance) {
            report.still = false;
        }
    }
    if (!report.still) {
        report.findings.push_back("the picture changes over the clip");
    }
    return report;
}

}  // namespace host::verify
