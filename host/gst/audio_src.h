// testoraaudiosrc: the module's tone and identification signals as a
// GStreamer audio source.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define TESTORA_TYPE_AUDIO_SRC (testora_audio_src_get_type())
G_DECLARE_FINAL_TYPE(TestoraAudioSrc, testora_audio_src, TESTORA, AUDIO_SRC, GstPushSrc)

G_END_DECLS
