#include "ffmpeg/stored_tags.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace host {
namespace {

// The field's stored int, read as bytes; a number outside [0, count) is
// replaced by `unknown`.
template <typename Enum>
void Settle(Enum& field, int count, Enum unknown) {
    static_assert(sizeof(Enum) == sizeof(int));
    int number = 0;
    std::memcpy(&number, &field, sizeof number);
    if (number < 0 || number >= count) {
        field = unknown;
    }
}

// AVFieldOrder has no count of its own: AV_FIELD_BT is its last value.
constexpr int kFieldOrders = AV_FIELD_BT + 1;

}  // namespace

void SettleStoredTags(AVCodecParameters& parameters) {
    Settle(parameters.field_order, kFieldOrders, AV_FIELD_UNKNOWN);
    Settle(parameters.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
    Settle(parameters.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
    Settle(parameters.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
    Settle(parameters.color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
    Settle(parameters.chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
}

void SettleStoredTags(AVFrame& frame) {
    Settle(frame.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
    Settle(frame.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
    Settle(frame.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
    Settle(frame.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
    Settle(frame.chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
}

}  // namespace host
