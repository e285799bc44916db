// A GStreamer pipeline in a test: parsed from a gst-launch description,
// played, and read back from the appsink named "out".
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <optional>
#include <string>

// Calls gst_init once, with the plug-in from the build tree found through
// GST_PLUGIN_PATH and a registry of the tests' own.
void InitGstreamerForTests();

// A sample pulled from the sink, or the error the pipeline posted.
struct Pulled {
    GstSample* sample = nullptr;  // owned; null at the end of the stream or on an error
    std::string error;            // the first error message's text, with its debug text
};

class TestPipeline {
  public:
    // Parses the description; a parse error fails the test that reads Error().
    explicit TestPipeline(const std::string& description);
    TestPipeline(const TestPipeline&) = delete;
    TestPipeline& operator=(const TestPipeline&) = delete;
    ~TestPipeline();

    // Sets the state and waits for it; false (and Error() says why) if the
    // change failed.
    bool Play();
    bool Pause();
    bool Stop();

    // The next sample from the appsink "out": null at the end of the stream
    // or when the pipeline failed (Error() says why). The caller unrefs it.
    GstSample* Pull();
    // A flushing, accurate seek to time (a paused or playing pipeline).
    bool SeekTo(GstFormat format, gint64 position);
    // Runs to the end of the stream (a pipeline without an appsink).
    bool RunToEnd();

    GstElement* Element(const char* name) const;
    GstElement* Get() const { return mPipeline; }
    const std::string& Error();

  private:
    bool WaitForState(GstStateChangeReturn result);
    void TakeErrors();
    void RecordError(GstMessage* message);  // takes the message

    GstElement* mPipeline = nullptr;
    GstElement* mSink = nullptr;
    std::string mError;
};

// The negotiated caps of a sample as text, and one field of them.
std::string CapsText(GstSample* sample);
