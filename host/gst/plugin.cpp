// gsttestora: registers testoravideosrc and testoraaudiosrc.
#include <gst/gst.h>

#include "audio_src.h"
#include "video_src.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    // Rank none keeps both elements out of automatic selection, so they are used by name; if
    // either registration fails, the plug-in does not load.
    return gst_element_register(plugin, "testoravideosrc", GST_RANK_NONE, TESTORA_TYPE_VIDEO_SRC) &&
           gst_element_register(plugin, "testoraaudiosrc", GST_RANK_NONE, TESTORA_TYPE_AUDIO_SRC);
}

}  // namespace

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined first.
#define PACKAGE "testora"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, testora,
                  "Testora's colour bars and tone: the module's frames and audio as sources",
                  PluginInit, TESTORA_VERSION, "Proprietary", "Testora", "Testora")
