// The frame code drawn into 10-bit pictures and read back from planes of
// other depths, other sizes, blurred and noisy; damage is known as such.
#include "marks/frame_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using host::marks::FrameCodeRead;
using Status = host::marks::FrameCodeRead::Status;

// A 4:2:2 10-bit picture of one grey, with the code drawn in.
struct Picture {
    // An odd width rounds its chroma up, so the last column has a sample too: 5 luma columns take
    // 3. Code 512 is neutral for chroma and near the middle of the luma range.
    Picture(int w, int h) : width(w), height(h) {
        const int cw = (w + 1) / 2;
        y.assign(std::size_t(w) * std::size_t(h), 512);
        cb.assign(std::size_t(cw) * std::size_t(h), 512);
        cr.assign(std::size_t(cw) * std::size_t(h), 512);
    }
    // The planes point into the vectors, so the result is good only while this picture lives and
    // the vectors keep their storage.
    host::marks::MarkPicture Marks() {
        const int cw = (width + 1) / 2;
        return {{y.data(), width, width, height},
                {cb.data(), cw, cw, height},
                {cr.data(), cw, cw, height},
                10};
    }
    host::marks::LumaView View() const {
        return {y.data(), host::marks::LumaView::Samples::kWord, width, height, width, 64.0, 940.0};
    }
    int width;
    int height;
    std::vector<std::uint16_t> y;
    std::vector<std::uint16_t> cb;
    std::vector<std::uint16_t> cr;
};

// Luma averaged over factor x factor blocks, with noise of up to `noise`
// codes either way: a scaler's smaller picture through a lossy codec.
std::vector<float> Shrunk(const Picture& p, int factor, double noise, int& w, int& h) {
    w = p.width / factor;
    h = p.height / factor;
    std::vector<float> out(std::size_t(w) * std::size_t(h));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    sum += p.y[std::size_t(y * factor + dy) * std::size_t(p.width) +
                               std::size_t(x * factor + dx)];
                }
            }
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                float(sum / (factor * factor) + jitter(random));
        }
    }
    return out;
}

TEST(FrameCode, ReadsBackWhatWasDrawnAtAnyDepthAndSize) {
    struct Case {
        int width;
        int height;
        std::uint32_t frame;
    };
    // 0 and 0xffffff have none and all of 24 bits set, 0x800001 just the two outermost; 136x77 has
    // an odd height and the least room for blocks.
    for (const Case& c : {Case{1920, 1080, 0}, Case{1920, 1080, 0xffffff}, Case{720, 486, 1},
                          Case{320, 180, 0x800001}, Case{136, 77, 123456}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " frame " +
                     std::to_string(c.frame));
        Picture p(c.width, c.height);
        host::marks::DrawFrameCode(p.Marks(), c.frame);
        const FrameCodeRead word = host::marks::ReadFrameCode(p.View());
        EXPECT_EQ(word.status, Status::kRead);
        EXPECT_EQ(word.frame, c.frame);

        // The same picture in two more sample types, each matching the black and white its view
        // names: 64 becomes 16 as a byte and 0.0 as a float, 940 becomes 235 and 1.0.
        std::vector<std::uint8_t> bytes(p.y.size());
        std::vector<float> floats(p.y.size());
        for (std::size_t i = 0; i < p.y.size(); ++i) {
            bytes[i] = std::uint8_t(p.y[i] / 4);
            floats[i] = float(p.y[i] - 64) / 876.0f;
        }
        const FrameCodeRead byte =
            host::marks::ReadFrameCode({bytes.data(), host::marks::LumaView::Samples::kByte,
                                        c.width, c.height, c.width, 16.0, 235.0});
        EXPECT_EQ(byte.status, Status::kRead);
        EXPECT_EQ(byte.frame, c.frame);
        const FrameCodeRead real =
            host::marks::ReadFrameCode({floats.data(), host::marks::LumaView::Samples::kFloat,
                                        c.width, c.height, c.width, 0.0, 1.0});
        EXPECT_EQ(real.status, Status::kRead);
        EXPECT_EQ(real.frame, c.frame);
    }
}

TEST(FrameCode, NumbersPastTheSpanWrap) {
    Picture p(320, 180);
    host::marks::DrawFrameCode(p.Marks(), host::marks::kFrameNumberSpan + 5);
    EXPECT_EQ(host::marks::ReadFrameCode(p.View()).frame, 5u);
}

TEST(FrameCode, ReadsAQuarterSizedNoisyCopy) {
    Picture p(1280, 720);
    host::marks::DrawFrameCode(p.Marks(), 0xa5a5a5);
    int w = 0;
    int h = 0;
    // 60 codes of noise on the 10-bit scale: far more than a codec leaves.
    const std::vector<float> small = Shrunk(p, 4, 60.0, w, h);
    const FrameCodeRead read = host::marks::ReadFrameCode(
        {small.data(), host::marks::LumaView::Samples::kFloat, w, h, w, 64.0, 940.0});
    EXPECT_EQ(read.status, Status::kRead);
    EXPECT_EQ(read.frame, 0xa5a5a5u);
}

TEST(FrameCode, EveryFlippedBlockIsDamage) {
    for (const std::uint32_t frame : {0u, 1u, 0x123456u, 0xffffffu}) {
        for (int cell = 2; cell < host::marks::kFrameCodeCells; ++cell) {
            // A new picture for each cell, so exactly one block is wrong at a time and one error
            // can't cancel another.
            Picture p(320, 180);
            host::marks::DrawFrameCode(p.Marks(), frame);
            // Painting the opposite of the drawn colour is a full-strength flip: the block's own
            // level looks valid, so the damage can show only in how the blocks fit together.
            const bool white = host::marks::FrameCodeCells(frame)[std::size_t(cell)];
            host::marks::FillRect(p.Marks(), host::marks::FrameCodeCell(320, 180, cell), !white);
            EXPECT_EQ(host::marks::ReadFrameCode(p.View()).status, Status::kDamaged)
                << "frame " << frame << ", block " << cell;
        }
    }
}

TEST(FrameCode, AnUnsureBlockIsDamageAndNoReferencesNoCode) {
    Picture grey(320, 180);
    EXPECT_EQ(host::marks::ReadFrameCode(grey.View()).status, Status::kAbsent);

    Picture half(320, 180);
    host::marks::DrawFrameCode(half.Marks(), 77);
    const host::marks::MarkRect cell = host::marks::FrameCodeCell(320, 180, 9);
    for (int y = cell.y0; y < cell.y1; ++y) {
        for (int x = cell.x0; x < cell.x1; ++x) {
            // Midway between 64 and 940 is 502, so 500 leans to neither side. The other blocks
            // stay as drawn, which is why the answer is damage and not absence.
            half.y[std::size_t(y) * 320 + std::size_t(x)] = 500;  // mid grey
        }
    }
    EXPECT_EQ(host::marks::ReadFrameCode(half.View()).status, Status::kDamaged);

    // Low contrast: the references a tenth of the step apart.
    Picture faint(320, 180);
    host::marks::DrawFrameCode(faint.Marks(), 77);
    for (auto& sample : faint.y) {
        // The samples are promoted to int, so the difference may go negative before the division:
        // 64 becomes 500 - 43 = 457 and 940 becomes 500 + 44 = 544, 87 codes apart where there
        // were 876.
        sample = std::uint16_t(500 + (sample - 500) / 10);
    }
    EXPECT_EQ(host::marks::ReadFrameCode(faint.View()).status, Status::kAbsent);

    // Ordered comparisons with NaN are false, so a check written as "contrast below the limit"
    // would let these samples through; the read has to end as no code all the same.
    std::vector<float> nan(320 * 180, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(host::marks::ReadFrameCode(
                  {nan.data(), host::marks::LumaView::Samples::kFloat, 320, 180, 320, 0.0, 1.0})
                  .status,
              Status::kAbsent);
    // A picture too small to hold a block reads as no code, never out of bounds.
    std::vector<std::uint8_t> tiny(4, 16);
    EXPECT_EQ(host::marks::ReadFrameCode(
                  {tiny.data(), host::marks::LumaView::Samples::kByte, 2, 2, 2, 16.0, 235.0})
                  .status,
              Status::kAbsent);
}

TEST(FrameCode, DrawsNeutralChromaUnderTheBlocks) {
    // Chroma starts at 100, off neutral, so that what the drawing wrote can be told from what it
    // left. The chroma rows are 64 / 2 = 32 samples long.
    Picture p(64, 36);
    std::fill(p.cb.begin(), p.cb.end(), 100);
    host::marks::DrawFrameCode(p.Marks(), 3);
    const host::marks::MarkRect band = host::marks::FrameCodeBand(64, 36);
    // The band's x1 and y1 lie just past it. Luma columns halve to chroma columns, and the + 1
    // steps clear of a chroma sample that the right edge may share.
    EXPECT_EQ(p.cb[std::size_t(band.y0) * 32 + std::size_t(band.x0 / 2)], 512);
    EXPECT_EQ(p.cb[std::size_t(band.y0) * 32 + std::size_t(band.x1 / 2 + 1)], 100);
    EXPECT_EQ(p.cb[std::size_t(band.y1) * 32 + std::size_t(band.x0 / 2)], 100);
}

}  // namespace
