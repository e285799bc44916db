// testoravideosrc: the module's colour bars as a GStreamer video source.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define TESTORA_TYPE_VIDEO_SRC (testora_video_src_get_type())
G_DECLARE_FINAL_TYPE(TestoraVideoSrc, testora_video_src, TESTORA, VIDEO_SRC, GstPushSrc)

G_END_DECLS
