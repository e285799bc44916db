/*
 * Builds a GStreamer pipeline from a launch description, moves it between states and hands back
 * samples or the first error. The constructor initialises GStreamer, parses the text and keeps a
 * reference to the element named out, if there is one; Play, Pause and Stop then share
 * WaitForState, which turns a state change's outcome into true or false. Errors posted on the bus
 * are collected in mError, and once it holds a text later bus errors are discarded, so a failure
 * sticks for the life of the object. Seeking needs a pipeline that was paused or played before.
 */
#include "gst_pipeline.h"

#include <cstdlib>
#include <mutex>

namespace {

// Long enough for a loaded machine to preroll an encoder; a timeout fails
// the test that waited.
constexpr GstClockTime kStateTimeout = 60 * GST_SECOND;

}  // namespace

void InitGstreamerForTests() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The plug-in from the build tree beside the system's; scanned in
        // this process, so that a sanitized plug-in loads into a sanitized
        // program.
        g_setenv("GST_PLUGIN_PATH", TESTORA_GST_PLUGIN_DIR, TRUE);
        // These variables have to be set before gst_init, which reads them when it looks for
        // plug-ins.
        g_setenv("GST_REGISTRY", TESTORA_GST_REGISTRY, TRUE);
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        gst_init(nullptr, nullptr);
    });
}

TestPipeline::TestPipeline(const std::string& description) {
    InitGstreamerForTests();
    GError* error = nullptr;
    mPipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        mError = std::string("cannot parse '") + description + "': " + error->message;
        g_error_free(error);
        // The parser can return a partly built pipeline along with an error, for example when a
        // link fails. It is dropped, so a null mPipeline marks every parse failure and Play
        // returns false.
        if (mPipeline != nullptr) {
            gst_object_unref(mPipeline);
            mPipeline = nullptr;
        }
        return;
    }
    mSink = gst_bin_get_by_name(GST_BIN(mPipeline), "out");
}

TestPipeline::~TestPipeline() {
    if (mPipeline != nullptr) {
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        gst_object_unref(mPipeline);
    }
    if (mSink != nullptr) {
        gst_object_unref(mSink);
    }
}

// The first error's text, with its debug text and the element that posted it.
void TestPipeline::RecordError(GstMessage* message) {
    if (mError.empty()) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        mError = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message +
                 " [" + (debug != nullptr ? debug : "") + "]";
        g_error_free(error);
        g_free(debug);
    }
    gst_message_unref(message);
}

void TestPipeline::TakeErrors() {
    if (mPipeline == nullptr) {
        return;
    }
    GstBus* bus = gst_element_get_bus(mPipeline);
    // Popping with a filter also discards the messages of other types queued ahead of an error.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        RecordError(message);
    }
    gst_object_unref(bus);
}

const std::string& TestPipeline::Error() {
    TakeErrors();
    return mError;
}

bool TestPipeline::WaitForState(GstStateChangeReturn result) {
    // Still ASYNC after this wait means the time ran out, which is reported below as an error of
    // its own.
    if (result == GST_STATE_CHANGE_ASYNC) {
        result = gst_element_get_state(mPipeline, nullptr, nullptr, kStateTimeout);
    }
    if (result == GST_STATE_CHANGE_FAILURE && mError.empty()) {
        // A bin fails its state change on a child's error before it passes
        // the error on to the pipeline's bus.
        GstBus* bus = gst_element_get_bus(mPipeline);
        if (GstMessage* message =
                gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_ERROR)) {
            RecordError(message);
        }
        gst_object_unref(bus);
    }
    TakeErrors();
    if (result == GST_STATE_CHANGE_ASYNC && mError.empty()) {
        mError = "the state change did not finish in time";
    }
    // GST_STATE_CHANGE_NO_PREROLL, which a live source gives when paused, counts as success.
    return result != GST_STATE_CHANGE_FAILURE && result != GST_STATE_CHANGE_ASYNC && mError.empty();
}

bool TestPipeline::Play() {
    return mPipeline != nullptr &&
           WaitForState(gst_element_set_state(mPipeline, GST_STATE_PLAYING));
}

bool TestPipeline::Pause() {
    return mPipeline != nullptr && WaitForState(gst_element_set_state(mPipeline, GST_STATE_PAUSED));
}

bool TestPipeline::Stop() {
    return mPipeline != nullptr && WaitForState(gst_element_set_state(mPipeline, GST_STATE_NULL));
}

GstSample* TestPipeline::Pull() {
    if (mSink == nullptr) {
        mError = "the pipeline has no appsink named out";
        return nullptr;
    }
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(mSink));
    // A null with Error() still empty means the stream simply ended.
    if (sample == nullptr) {
        TakeErrors();
    }
    return sample;
}

bool TestPipeline::SeekTo(GstFormat format, gint64 position) {
    const bool done = gst_element_seek_simple(
        mPipeline, format, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        position);
    // A flushing seek makes the sinks preroll again, so the new state is waited for before the
    // result is judged.
    return done && WaitForState(gst_element_get_state(mPipeline, nullptr, nullptr, kStateTimeout));
}

bool TestPipeline::RunToEnd() {
    // The end of the stream or an error, however long the pipeline takes to
    // start.
    if (mPipeline == nullptr ||
        gst_element_set_state(mPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        TakeErrors();
        if (mError.empty()) {
            mError = "the pipeline would not play";
        }
        return false;
    }
    GstBus* bus = gst_element_get_bus(mPipeline);
    // There is no time limit here, so a pipeline that neither ends nor fails blocks the test.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (ended) {
        gst_message_unref(message);
    } else {
        RecordError(message);
    }
    gst_object_unref(bus);
    return ended;
}

GstElement* TestPipeline::Element(const char* name) const {
    // The caller gets a reference of its own and has to release it.
    return gst_bin_get_by_name(GST_BIN(mPipeline), name);
}

std::string CapsText(GstSample* sample) {
    gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
    std::string caps = text;
    g_free(text);
    return caps;
}
