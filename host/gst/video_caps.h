// The caps testoravideosrc offers for each card, and what negotiated caps
// ask of the module.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>

#include "module/frame_planes.h"

namespace testora_gst {

// Which of the module's cards: the SD bars it draws in the 8-bit V, U, Y, A
// format, or the HD bars with the ramp it draws in the float format.
enum class Card { kSd, kHd };

// SD: VUYA, the module's bytes as they are (GStreamer's VUYA is the same
// V, U, Y, A byte order), BT.601. HD: Y444_10LE or I422_10LE, the float
// frame converted exactly as the export converts it, BT.709 or BT.601. Any
// size up to 16384 on a side, any positive rate, limited range.
GstCaps* CardCaps(Card card);

// Fills in what downstream left open: 1920x1080 at 25 fps, square pixels, the
// first format, and for the HD card the export's matrix for the size (BT.709
// from 1280 wide or 720 high). Takes the caps.
GstCaps* FixateCardCaps(GstCaps* caps);

// What negotiated caps ask of the module.
struct CardFormat {
    GstVideoInfo info;
    std::uint32_t pixelFormat;  // the module's pixel format for the card
    host::ColourMatrix matrix;  // BT.601: the module's codes; BT.709: converted
};

// false, with the reason, for caps this source cannot produce.
bool ReadCardFormat(Card card, const GstCaps* caps, CardFormat& format, std::string& reason);

}  // namespace testora_gst
