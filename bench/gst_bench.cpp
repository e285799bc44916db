// testoravideosrc ! fakesink against videotestsrc pattern=smpte ! fakesink,
// 1080p25, as fast as the sink takes the frames; and ten seconds of a live
// 1080p25 testoravideosrc against the clock.
//
// Each iteration runs both pipelines for the same number of frames, in turn,
// so that both see the same machine load; the reported time is testora's,
// the counters its frames a second, videotestsrc's, and their ratio (above 1:
// testoravideosrc is the faster).
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFrames = 250;  // ten seconds of 1080p25

using Clock = std::chrono::steady_clock;

// Seconds from PLAYING to the end of the stream; aborts on a pipeline error.
double RunPipeline(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        std::fprintf(stderr, "cannot parse '%s': %s\n", description.c_str(), error->message);
        std::exit(1);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    const auto start = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const auto end = Clock::now();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        std::fprintf(stderr, "'%s' failed\n", description.c_str());
        std::exit(1);
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return std::chrono::duration<double>(end - start).count();
}

void BM_VideoSource(benchmark::State& state, const char* testora, const char* caps) {
    const std::string frames = " num-buffers=" + std::to_string(kFrames);
    const std::string tail = std::string(" ! ") + caps + " ! fakesink sync=false";
    double testoraSeconds = 0.0;
    double videotestSeconds = 0.0;
    for (auto _ : state) {
        const double seconds =
            RunPipeline(std::string("testoravideosrc ") + testora + frames + tail);
        state.SetIterationTime(seconds);
        testoraSeconds += seconds;
        videotestSeconds += RunPipeline("videotestsrc pattern=smpte" + frames + tail);
    }
    const double runs = double(state.iterations()) * kFrames;
    state.counters["testora_fps"] = runs / testoraSeconds;
    state.counters["videotestsrc_fps"] = runs / videotestSeconds;
    state.counters["speed_ratio"] = videotestSeconds / testoraSeconds;
}

// videotestsrc in each card's own format at 1080p: VUYA for the SD card;
// for the HD card, Y444_10LE (the same bytes a pixel of 10-bit 4:4:4).
BENCHMARK_CAPTURE(BM_VideoSource, sd_vuya, "pattern=sd",
                  "video/x-raw,format=VUYA,width=1920,height=1080,framerate=25/1")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_VideoSource, hd_y444_10, "pattern=hd",
                  "video/x-raw,format=Y444_10LE,width=1920,height=1080,framerate=25/1")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A live 1080p25 source for ten seconds into a sink that renders each frame
// when its time comes: the frames the sink rendered and those it dropped as
// more than 20 ms late (the video sinks' own limit).
void BM_LiveVideo(benchmark::State& state) {
    for (auto _ : state) {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(
            ("testoravideosrc is-live=true num-buffers=" + std::to_string(kFrames) +
             " ! video/x-raw,width=1920,height=1080,framerate=25/1 ! fakesink name=sink sync=true "
             "qos=true max-lateness=20000000")
                .c_str(),
            &error);
        if (error != nullptr) {
            std::fprintf(stderr, "cannot parse the live pipeline: %s\n", error->message);
            std::exit(1);
        }
        GstBus* bus = gst_element_get_bus(pipeline);
        const auto start = Clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, GST_CLOCK_TIME_NONE,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            std::fprintf(stderr, "the live pipeline failed\n");
            std::exit(1);
        }
        gst_message_unref(message);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstStructure* stats = nullptr;
        g_object_get(sink, "stats", &stats, nullptr);
        guint64 rendered = 0;
        guint64 dropped = 0;
        gst_structure_get_uint64(stats, "rendered", &rendered);
        gst_structure_get_uint64(stats, "dropped", &dropped);
        state.counters["rendered"] = double(rendered);
        state.counters["dropped_late"] = double(dropped);
        gst_structure_free(stats);
        gst_object_unref(sink);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}
BENCHMARK(BM_LiveVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The plug-in from the build tree, unless one is named already.
    g_setenv("GST_PLUGIN_PATH", TESTORA_GST_PLUGIN_DIR, FALSE);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
