// The picture writer of a build without FFmpeg: 8-bit PNG only.
#include "not_in_this_build.h"
#include "output/frame_image.h"

namespace host {

void WritePicture(const FrameBuffer& frame, const PictureFormat& format, OutputFile& out) {
    if (format.file != PictureFile::kPng || format.bits != 8) {
        NotInThisBuild("a frame as " + format.name, "FFmpeg", "write an 8-bit .png");
    }
    WritePng(frame, out);
}

}  // namespace host
