// The colour and field tags FFmpeg reads from a file, made safe to read.
#pragma once

struct AVCodecParameters;
struct AVFrame;

namespace host {

// FFmpeg keeps the number a file states for a colour or field tag as read,
// in an enum-typed field, whether or not the enum has that value (a Matroska
// file may say primaries 210, a ProRes frame header any byte). Reading such a
// field as its enum is undefined, so these read each tag as the int it is
// stored in and put any number FFmpeg has no value for back as unspecified.
// After them every tag of the object is one of its enum's values.
void SettleStoredTags(AVCodecParameters& parameters);
void SettleStoredTags(AVFrame& frame);

}  // namespace host
