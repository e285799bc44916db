/*
 * Builds, completes and reads the caps that tie a card to a raw video format. CardCaps gives the
 * full range on offer, FixateCardCaps narrows one choice of it to single values, and
 * ReadCardFormat turns the fixed result into the pixel format and matrix to ask for. The three
 * must agree: a format or colorimetry added to the first has to be accepted by the last.
 */
#include "video_caps.h"

#include "module/frame_options.h"
#include "sdk/pixel_formats.h"

namespace testora_gst {
namespace {

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr int kDefaultRateNum = 25;
constexpr int kDefaultRateDen = 1;

const char* ColorimetryName(host::ColourMatrix matrix) {
    return matrix == host::ColourMatrix::kBt709 ? GST_VIDEO_COLORIMETRY_BT709
                                                : GST_VIDEO_COLORIMETRY_BT601;
}

}  // namespace

GstCaps* CardCaps(Card card) {
    const std::string side = "[ 1, " + std::to_string(host::kMaxFrameSide) + " ]";
    // The frame rate starts above zero, so a variable rate of 0/1 never matches and FrameTime can
    // divide by the rate.
    const std::string common = ", width=(int)" + side + ", height=(int)" + side +
                               ", framerate=(fraction)[ 1/2147483647, 2147483647/1 ]"
                               ", pixel-aspect-ratio=(fraction)[ 1/65535, 65535/1 ]"
                               ", interlace-mode=(string)progressive";
    const std::string text =
        card == Card::kSd ? "video/x-raw, format=(string)VUYA, colorimetry=(string)bt601" + common
                          : "video/x-raw, format=(string){ Y444_10LE, I422_10LE }, "
                            "colorimetry=(string){ bt709, bt601 }" +
                                common;
    return gst_caps_from_string(text.c_str());
}

GstCaps* FixateCardCaps(GstCaps* caps) {
    // Only the first structure survives, so the order of the caps decides.
    caps = gst_caps_truncate(gst_caps_make_writable(caps));
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
    gst_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
    gst_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultRateNum, kDefaultRateDen);
    gst_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
    // The size must be fixed before this point, because the matrix follows from it: an open HD
    // choice becomes 1920x1080 and so bt709. The SD card's single bt601 is already fixed and
    // stays.
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_fixate_field_string(s, "colorimetry",
                                      ColorimetryName(host::MatrixForSize(width, height)));
    return gst_caps_fixate(caps);
}

bool ReadCardFormat(Card card, const GstCaps* caps, CardFormat& format, std::string& reason) {
    // Writes into format before the checks, so after false its contents must not be used.
    if (!gst_video_info_from_caps(&format.info, caps)) {
        reason = "the caps are not a raw video format";
        return false;
    }
    const GstVideoFormat videoFormat = GST_VIDEO_INFO_FORMAT(&format.info);
    const bool sd = card == Card::kSd;
    if (sd ? videoFormat != GST_VIDEO_FORMAT_VUYA
           : videoFormat != GST_VIDEO_FORMAT_Y444_10LE &&
                 videoFormat != GST_VIDEO_FORMAT_I422_10LE) {
        reason = std::string("the ") + (sd ? "SD" : "HD") + " card is not made in " +
                 gst_video_format_to_string(videoFormat);
        return false;
    }
    const GstVideoColorimetry& colorimetry = format.info.colorimetry;
    if (colorimetry.range != GST_VIDEO_COLOR_RANGE_16_235) {
        reason = "the cards are limited range";
        return false;
    }
    if (colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT601) {
        format.matrix = host::ColourMatrix::kBt601;
    } else if (colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 && !sd) {
        format.matrix = host::ColourMatrix::kBt709;
    } else {
        reason = sd ? "the SD card's codes are BT.601" : "the HD card is made in BT.601 or BT.709";
        return false;
    }
    // Both 10-bit HD formats start from the same float frame; they differ only when it is
    // converted.
    format.pixelFormat = sd ? sdk::kPixelFormatVuya8 : sdk::kPixelFormatVuyaFloat;
    return true;
}

}  // namespace testora_gst
