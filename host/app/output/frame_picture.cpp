// Frames as 16-bit PNG, TIFF and DPX pictures, through FFmpeg's encoders.
extern "C" {
#include <libavutil/imgutils.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "host_error.h"
#include "output/frame_image.h"
#include "pixwright/rgb_conversion.h"

namespace host {
namespace {

// How one file format wants its samples: the encoder to open, the pixel format to give it, and the
// two facts WritePicture needs to place and order the bytes itself. planar and bigEndian must
// agree with pixelFormat, since nothing here checks one against the other.
struct Encoding {
    AVCodecID codec;
    AVPixelFormat pixelFormat;
    bool planar;  // G, B, R planes; otherwise R, G, B interleaved
    bool bigEndian;
};

// The encoders' own layouts: PNG's samples are big-endian, TIFF's as the
// machine's, DPX's big-endian (its usual byte order).
Encoding EncodingOf(const PictureFormat& format) {
    switch (format.file) {
        case PictureFile::kPng:
            return {AV_CODEC_ID_PNG, format.bits == 8 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB48BE,
                    false, true};
        case PictureFile::kTiff:
            return {AV_CODEC_ID_TIFF, format.bits == 8 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB48LE,
                    false, false};
        case PictureFile::kDpx:
            // Ten-bit DPX is the one planar case. Its samples still take two bytes each, so full
            // scale, 1023, is stored as 03 FF.
            return format.bits == 10 ? Encoding{AV_CODEC_ID_DPX, AV_PIX_FMT_GBRP10BE, true, true}
                                     : Encoding{AV_CODEC_ID_DPX, AV_PIX_FMT_RGB48BE, false, true};
    }
    throw HostError("no encoder for " + format.name);
}

// With one byte only the low half of value is kept and bigEndian has no effect. With two, 0x1234
// becomes 12 34 in big-endian order and 34 12 otherwise.
void PutSample(std::uint8_t* at, std::uint16_t value, int bytes, bool bigEndian) {
    if (bytes == 1) {
        at[0] = static_cast<std::uint8_t>(value);
    } else {
        at[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
        at[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value & 0xFF);
    }
}

}  // namespace

// Apart from the 8-bit PNG, fills one FFmpeg frame sample by sample, sends it to the encoder and
// copies the packets to the output's stream. That path leaves committing the output to the caller.
void WritePicture(const FrameBuffer& frame, const PictureFormat& format, OutputFile& out) {
    if (format.file == PictureFile::kPng && format.bits == 8) {
        WritePng(frame, out);
        return;
    }
    CaptureFfmpegLog();
    const Encoding encoding = EncodingOf(format);
    const AVCodec* codec = avcodec_find_encoder(encoding.codec);
    if (codec == nullptr) {
        throw HostError("cannot write " + out.DisplayName() + ": this FFmpeg has no " +
                        format.name + " encoder");
    }
    const CodecContextPtr context(avcodec_alloc_context3(codec));
    const FramePtr picture(av_frame_alloc());
    const PacketPtr packet(av_packet_alloc());
    if (!context || !picture || !packet) {
        throw HostError("cannot write " + out.DisplayName() + ": out of memory");
    }
    context->width = frame.Width();
    context->height = frame.Height();
    context->pix_fmt = encoding.pixelFormat;
    // A video encoder needs a time base before it opens, even for one still picture.
    context->time_base = AVRational{1, 25};
    const std::string what = "cannot write " + out.DisplayName() + " as " + format.name;
    CheckFfmpeg(avcodec_open2(context.get(), codec, nullptr), what);
    picture->width = frame.Width();
    picture->height = frame.Height();
    picture->format = encoding.pixelFormat;
    // Width, height and format must be set first, since the buffer's size follows from them. Rows
    // may be padded, which is why the loop below steps by linesize.
    CheckFfmpeg(av_frame_get_buffer(picture.get(), 0), what);

    // 255 for 8 bits, 1023 for 10 and 65535 for 16.
    const int fullScale = (1 << format.bits) - 1;
    const int bytes = format.bits == 8 ? 1 : 2;
    for (std::int32_t y = 0; y < frame.Height(); ++y) {
        for (std::int32_t x = 0; x < frame.Width(); ++x) {
            const auto levels = pixwright::ToRgbLevels(ReadPixel(frame, x, y));
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t code = pixwright::ToRgbCode(levels[c], fullScale);
                // Planar layouts keep G, B, R in planes 0, 1, 2.
                const int plane = encoding.planar ? (c + 2) % 3 : 0;
                // c counts red, green, blue as 0, 1, 2, so (c + 2) % 3 sends red to plane 2, green
                // to 0 and blue to 1. At two bytes a sample, pixel 10 lies at offset 20 in a
                // plane; interleaved, its green lies at (30 + 1) * 2 = 62.
                const std::ptrdiff_t offset = encoding.planar ? std::ptrdiff_t{x} * bytes
                                                              : (std::ptrdiff_t{x} * 3 + c) * bytes;
                PutSample(
                    picture->data[plane] + std::ptrdiff_t{y} * picture->linesize[plane] + offset,
                    code, bytes, encoding.bigEndian);
            }
        }
    }
    CheckFfmpeg(avcodec_send_frame(context.get(), picture.get()), what);
    // A null frame ends the input, so the encoder hands over whatever it still holds and then
    // reports AVERROR_EOF, the loop's one normal way out.
    CheckFfmpeg(avcodec_send_frame(context.get(), nullptr), what);
    for (;;) {
        const int result = avcodec_receive_packet(context.get(), packet.get());
        if (result == AVERROR_EOF) {
            break;
        }
        CheckFfmpeg(result, what);
        const auto size = static_cast<std::size_t>(packet->size);
        if (std::fwrite(packet->data, 1, size, out.Stream()) != size) {
            throw HostError("cannot write " + out.DisplayName() + ": " + std::strerror(errno));
        }
        // The data had to last until fwrite returned; released here, the same packet serves the
        // next turn.
        av_packet_unref(packet.get());
    }
}

}  // namespace host
