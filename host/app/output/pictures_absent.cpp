// The PNG writers of a build without cairo.
#include "not_in_this_build.h"
#include "output/bitmap_image.h"
#include "output/frame_image.h"
#include "output/peak_plot.h"

namespace host {

void WritePng(const FrameBuffer&, OutputFile&) {
    NotInThisBuild("a frame as PNG", "cairo", "frame --raw writes the frame's bytes");
}

void WriteBitmapPng(const std::vector<std::uint8_t>&, OutputFile&) {
    NotInThisBuild("info --bitmap", "cairo");
}

void WritePeakPng(const PeakOverview&, std::int32_t, OutputFile&) {
    NotInThisBuild("a peak picture", "cairo", "peaks --csv writes the peaks as text");
}

}  // namespace host
