// testoraaudiosrc through GStreamer: its samples against testora-host
// audio's, for every signal, buffer size and after seeks; negotiation,
// channel positions, errors, and the properties gst-inspect shows.
#include <gst/audio/audio.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "gst_pipeline.h"
#include "host_process.h"
#include "scratch_directory.h"

namespace {

// testora-host audio's samples (its WAV, interleaved in the container's
// order) for the flags, count samples from start in requests of chunk
// samples, as the source asks for a buffer's worth.
std::vector<float> HostSamples(const std::vector<std::string>& flags, std::int64_t start,
                               std::int64_t count, int chunk, int& channels) {
    // The directory has to outlive the read below, since the host writes its WAV there and sf_open
    // reads it back.
    const ScratchDirectory scratch;
    std::vector<std::string> arguments = {"audio",
                                          "--out",
                                          scratch / "host.wav",
                                          "--start",
                                          std::to_string(start),
                                          "--count",
                                          std::to_string(count),
                                          "--chunk",
                                          std::to_string(chunk)};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    // This function returns a value, so it cannot use ASSERT. A failed run is recorded and the
    // code goes on to sf_open; without a readable file the caller gets an empty vector and its
    // channel count unchanged.
    const HostResult result = RunHost(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    SF_INFO info{};
    SNDFILE* file = sf_open((scratch / "host.wav").c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read testora-host's WAV";
        return {};
    }
    channels = info.channels;
    // info.frames counts samples per channel, so the interleaved total is the product: 40000
    // frames of six channels need 240000 floats. sf_readf_float also counts in frames and so fills
    // exactly this vector.
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Pulls count samples' worth of buffers; checks each buffer starts where the
// last ended.
std::vector<float> PulledSamples(TestPipeline& pipeline, std::uint64_t first, std::size_t count,
                                 int& channels) {
    std::vector<float> samples;
    // Counted in samples per channel, not in floats. Starting it at first makes the opening buffer
    // after a seek prove that the source landed on the right sample.
    std::uint64_t expectedOffset = first;
    while (true) {
        // Pull blocks until there is a sample or the stream ends. A null ends the loop with a
        // recorded failure, and whatever was gathered so far is still returned.
        GstSample* sample = pipeline.Pull();
        if (sample == nullptr) {
            ADD_FAILURE() << "the stream ended early: " << pipeline.Error();
            break;
        }
        GstAudioInfo info;
        EXPECT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)));
        channels = GST_AUDIO_INFO_CHANNELS(&info);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        EXPECT_EQ(GST_BUFFER_OFFSET(buffer), expectedOffset);
        // The time is worked out afresh from the offset rather than by adding up durations, so
        // rounding cannot accumulate. The scaling rounds down: sample 1 at 44100 Hz is due at
        // 22675 ns, sample 777 at 48000 Hz at exactly 16187500 ns.
        EXPECT_EQ(GST_BUFFER_PTS(buffer), gst_util_uint64_scale_int(expectedOffset, GST_SECOND,
                                                                    GST_AUDIO_INFO_RATE(&info)));
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const std::size_t floats = map.size / sizeof(float);
        const std::size_t before = samples.size();
        samples.resize(before + floats);
        // Copying the bytes keeps every bit of the floats, which the callers' memcmp relies on.
        // The copy is needed because the mapped data goes away with the unmap and the unref.
        std::memcpy(&samples[before], map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        // A stereo buffer of 777 samples holds 1554 floats and moves the offset on by 777.
        expectedOffset += floats / channels;
        // The caps and the buffer are borrowed from the sample, so the unref comes after their
        // last use.
        gst_sample_unref(sample);
        // The stream comes in whole buffers, so this usually overshoots: 20000 samples in buffers
        // of 777 take 26 buffers, 20202 samples, and the surplus is cut off below.
        if (samples.size() >= count * channels) {
            break;
        }
    }
    // After an early end the smaller size wins, so the result stays short instead of being padded
    // with zeros, and the caller's size check fails too.
    samples.resize(std::min(samples.size(), count * channels));
    return samples;
}

// One signal written twice, as element properties and as command-line flags. The two must describe
// the same clip, or the comparison fails with both programs working.
struct Signal {
    const char* name;
    const char* properties;          // testoraaudiosrc's
    std::vector<std::string> flags;  // testora-host's
};

// The order matters: the seek cases pick entries by index (0, 3, 5 and 6), so a new signal belongs
// at the end. The names become part of the test names and must be unique, with only letters,
// digits and underscores.
const Signal kSignals[] = {
    {"default_tone", "", {}},
    {"tone_mono_440",
     "channels=1 frequency=440 amplitude-db=-6",
     {"--channels", "1", "--frequency", "440", "--amplitude-db", "-6"}},
    {"tone_at_44100", "rate=44100 frequency=997", {"--rate", "44100", "--frequency", "997"}},
    {"ebu_stereo_1k", "ident=ebu-stereo-1k", {"--ident", "ebu-stereo-1k"}},
    {"ebu_stereo_400", "ident=ebu-stereo-400", {"--ident", "ebu-stereo-400"}},
    {"ebu_51", "ident=ebu-5.1", {"--ident", "ebu-5.1"}},
    {"blits", "ident=blits", {"--ident", "blits"}},
};

// The pointer refers to an entry of kSignals, which lives as long as the program, so cases can be
// copied freely.
struct SamplesCase {
    const Signal* signal;
    int samplesPerBuffer;
};

class AudioSamples : public testing::TestWithParam<SamplesCase> {};

// From the start, buffer after buffer: testora-host's samples exactly.
TEST_P(AudioSamples, AreTestoraHostsSamples) {
    const SamplesCase& c = GetParam();
    // A buffer of one sample a pipeline pass: a shorter stretch.
    const std::size_t count = c.samplesPerBuffer == 1 ? 3000 : 40000;
    int hostChannels = 0;
    // The host is asked for chunks of the same size as the pipeline's buffers, so both split the
    // signal at the same places.
    const std::vector<float> expected = HostSamples(
        c.signal->flags, 0, static_cast<std::int64_t>(count), c.samplesPerBuffer, hostChannels);
    // With sync=false the sink does not hold samples back for the clock; 40000 samples at 48000 Hz
    // would otherwise take over 0.8 s for each case. An empty properties string leaves the source
    // at its defaults.
    TestPipeline pipeline(std::string("testoraaudiosrc ") + c.signal->properties +
                          " samples-per-buffer=" + std::to_string(c.samplesPerBuffer) +
                          " ! appsink name=out sync=false");
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    int channels = 0;
    const std::vector<float> pulled = PulledSamples(pipeline, 0, count, channels);
    EXPECT_EQ(channels, hostChannels);
    // This has to stop the test: memcmp below reads the pulled length from both vectors and would
    // run past a shorter expected one.
    ASSERT_EQ(pulled.size(), expected.size());
    // Compared as bytes, which is stricter than comparing floats: 0.0 and -0.0 count as different.
    EXPECT_EQ(std::memcmp(pulled.data(), expected.data(), pulled.size() * sizeof(float)), 0);
}

// Seven signals by four sizes give 28 cases. None of the sizes above 1 divides the 40000 samples
// compared, so those runs end inside a buffer: at 4096 the tenth buffer reaches 40960.
std::vector<SamplesCase> EverySignalAndSize() {
    std::vector<SamplesCase> cases;
    for (const Signal& signal : kSignals) {
        for (const int size : {1, 480, 1024, 4096}) {
            cases.push_back({&signal, size});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySignal, AudioSamples, testing::ValuesIn(EverySignalAndSize()),
                         [](const testing::TestParamInfo<SamplesCase>& info) {
                             // Gives names such as blits_480, which can be picked out with a test
                             // filter.
                             return std::string(info.param.signal->name) + "_" +
                                    std::to_string(info.param.samplesPerBuffer);
                         });

// After a flushing seek, in time or in samples, the samples from the
// position: testora-host's from the same start.
struct SeekCase {
    const Signal* signal;
    GstFormat format;
    // In the unit of format: nanoseconds for GST_FORMAT_TIME, samples per channel for
    // GST_FORMAT_DEFAULT.
    gint64 position;
    std::uint64_t firstSample;  // at 48000 Hz
};

class AudioSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(AudioSeek, GoesOnSampleExactFromThePosition) {
    const SeekCase& c = GetParam();
    constexpr std::size_t kCount = 20000;
    int hostChannels = 0;
    // The host starts directly at the expected sample and knows nothing of a seek, so the
    // comparison shows whether the source's state after the seek equals a fresh start there.
    const std::vector<float> expected = HostSamples(
        c.signal->flags, static_cast<std::int64_t>(c.firstSample), kCount, 777, hostChannels);
    TestPipeline pipeline(std::string("testoraaudiosrc samples-per-buffer=777 ") +
                          c.signal->properties + " ! appsink name=out sync=false");
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    int channels = 0;
    // Takes seven buffers, 5439 samples. The samples are thrown away, but the checks on offsets
    // and times inside still count.
    PulledSamples(pipeline, 0, 5000, channels);  // playing before the seek
    // The seek flushes, so buffers queued from before it are dropped and the next one pulled must
    // begin at firstSample.
    ASSERT_TRUE(pipeline.SeekTo(c.format, c.position)) << pipeline.Error();
    const std::vector<float> pulled = PulledSamples(pipeline, c.firstSample, kCount, channels);
    ASSERT_EQ(pulled.size(), expected.size());
    EXPECT_EQ(std::memcmp(pulled.data(), expected.data(), pulled.size() * sizeof(float)), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, AudioSeek,
                         testing::Values(
                             // Into EBU stereo's first gap, at 2.75 s.
                             SeekCase{&kSignals[3], GST_FORMAT_TIME, 2750 * GST_MSECOND, 132000},
                             // Between two samples: the nearest one.
                             SeekCase{&kSignals[6], GST_FORMAT_TIME, 600 * GST_MSECOND + 15000,
                                      28801},
                             // In samples.
                             SeekCase{&kSignals[5], GST_FORMAT_DEFAULT, 144013, 144013},
                             // Backwards, to the start.
                             SeekCase{&kSignals[0], GST_FORMAT_TIME, 0, 0}));

// What downstream may ask for.
struct AudioNegotiationCase {
    const char* pipeline;
    std::vector<std::string> fields;  // in the negotiated caps; none: negotiation fails
};

class AudioNegotiation : public testing::TestWithParam<AudioNegotiationCase> {};

TEST_P(AudioNegotiation, GivesTheCapsAskedForOrFails) {
    const AudioNegotiationCase& c = GetParam();
    TestPipeline pipeline(std::string(c.pipeline) + " ! appsink name=out sync=false");
    const bool played = pipeline.Play();
    // Pull is left out when Play failed, as it would be after a link error, when the pipeline has
    // no sink to pull from.
    GstSample* sample = played ? pipeline.Pull() : nullptr;
    if (c.fields.empty()) {
        // Refused when linked, or when the caps are chosen.
        EXPECT_EQ(sample, nullptr);
        EXPECT_FALSE(pipeline.Error().empty());
    } else {
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        // Each field is searched for as text, so it has to be spelt as GStreamer prints caps, with
        // the type in brackets.
        for (const std::string& field : c.fields) {
            EXPECT_NE(CapsText(sample).find(field), std::string::npos) << CapsText(sample);
        }
    }
    if (sample != nullptr) {
        gst_sample_unref(sample);
    }
}

// Mask 0x3 is front left and right; 0x3f sets the six lowest positions. An unset rate or channel
// count follows the filter, as the 96000 Hz mono case shows. The last two cases must fail because
// a property fixes the value and the filter wants another, with no converter between them.
INSTANTIATE_TEST_SUITE_P(
    Downstream, AudioNegotiation,
    testing::Values(
        AudioNegotiationCase{
            "testoraaudiosrc",
            {"rate=(int)48000", "format=(string)F32LE", "channels=(int)2",
             "layout=(string)interleaved", "channel-mask=(bitmask)0x0000000000000003"}},
        AudioNegotiationCase{"testoraaudiosrc ident=blits",
                             {"channels=(int)6", "layout=(string)interleaved",
                              "channel-mask=(bitmask)0x000000000000003f"}},
        AudioNegotiationCase{"testoraaudiosrc ! audio/x-raw,channels=1,rate=96000",
                             {"rate=(int)96000", "format=(string)F32LE", "channels=(int)1"}},
        AudioNegotiationCase{"testoraaudiosrc ident=ebu-5.1 ! audioconvert ! "
                             "audio/x-raw,format=S16LE,channels=2",
                             {"format=(string)S16LE"}},
        AudioNegotiationCase{"testoraaudiosrc ! audioconvert ! audio/x-raw,format=S24LE,rate=48000",
                             {"format=(string)S24LE"}},
        AudioNegotiationCase{"testoraaudiosrc rate=44100 ! audio/x-raw,rate=48000", {}},
        AudioNegotiationCase{"testoraaudiosrc ident=blits ! audio/x-raw,channels=2", {}}));

// 5.1 comes in GStreamer's order: the module's centre and LFE before its
// surrounds. Checked against the module's own channels: the centre of
// EBU 5.1 carries what testora-host's WAV has third.
TEST(AudioChannels, FiveOneIsInGstreamersOrder) {
    TestPipeline pipeline("testoraaudiosrc ident=ebu-5.1 num-buffers=1 ! appsink name=out");
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    GstSample* sample = pipeline.Pull();
    ASSERT_NE(sample, nullptr) << pipeline.Error();
    GstAudioInfo info;
    ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)));
    const GstAudioChannelPosition expected[] = {
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,   GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,    GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT};
    // The positions come from the caps' channel mask, so this checks what the source declares
    // about its channels; the sample values are not read here.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(info.position[i], expected[i]) << "channel " << i;
    }
    gst_sample_unref(sample);
}

// The same settings file gives both sources the same clip.
TEST(AudioSettingsFile, DescribesTheClipAsTheHostDoes) {
    // Declared before the pipeline, so it is destroyed after it and the settings file is there for
    // as long as the elements exist.
    const ScratchDirectory scratch;
    const std::string settings = scratch / "clip.settings";
    // Six channels and 32000 Hz differ from the source's defaults of 2 and 48000, so the checks
    // below cannot pass with the file ignored.
    ASSERT_EQ(RunHost({"settings", "new", settings, "--channels", "6", "--rate", "32000"}).exitCode,
              0);
    // Two separate chains in one pipeline. Play waits until both sinks have data, so a video
    // source that cannot use the file fails the test even though only the audio caps are examined.
    TestPipeline pipeline("testoraaudiosrc num-buffers=1 settings-file=" + settings +
                          " ! appsink name=out testoravideosrc num-buffers=1 settings-file=" +
                          settings + " ! fakesink");
    ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
    GstSample* sample = pipeline.Pull();
    ASSERT_NE(sample, nullptr) << pipeline.Error();
    EXPECT_NE(CapsText(sample).find("rate=(int)32000"), std::string::npos) << CapsText(sample);
    EXPECT_NE(CapsText(sample).find("channels=(int)6"), std::string::npos) << CapsText(sample);
    gst_sample_unref(sample);
}

struct AudioErrorCase {
    const char* properties;
    const char* reason;
};

class AudioErrors : public testing::TestWithParam<AudioErrorCase> {};

TEST_P(AudioErrors, AreElementErrorsWithTheReason) {
    TestPipeline pipeline(std::string("testoraaudiosrc num-buffers=1 ") + GetParam().properties +
                          " ! appsink name=out sync=false");
    const bool played = pipeline.Play();
    // An error may come up while starting or only once data flows, so both ways are accepted.
    // Pulling without a sink would overwrite the recorded reason with Pull's own message, hence
    // the check on played.
    GstSample* sample = played ? pipeline.Pull() : nullptr;
    EXPECT_EQ(sample, nullptr);
    EXPECT_NE(pipeline.Error().find(GetParam().reason), std::string::npos) << pipeline.Error();
    if (sample != nullptr) {
        gst_sample_unref(sample);
    }
}

// The reasons are fragments of the full message. Naming a missing file together with a frequency
// must report the conflict, not the missing file. The limit in the frequency case is 8000 / 2 =
// 4000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Reasons, AudioErrors,
    testing::Values(
        AudioErrorCase{"channels=3", "a clip has 1, 2 or 6 channels"},
        AudioErrorCase{"settings-file=/nonexistent.settings frequency=440", "not both"},
        AudioErrorCase{"ident=blits channels=2",
                       "it needs six channels, not channels=2 (leave channels unset)"},
        AudioErrorCase{
            "mode=tone ident=ebu-stereo-1k",
            "ident=ebu-stereo-1k is an identification signal and mode=tone a steady tone"},
        AudioErrorCase{"rate=8000 frequency=5000",
                       "frequency=5000 is not below 4000 Hz, half the sample rate"},
        AudioErrorCase{"module=/nonexistent/testora.so", "no such file"}));

// Each start loads the module; each stop frees the clip and unloads it.
TEST(AudioStartStop, LoadsAndUnloadsTheModuleEachTime) {
    for (int i = 0; i < 100; ++i) {
        TestPipeline pipeline("testoraaudiosrc ident=blits num-buffers=2 ! appsink name=out");
        ASSERT_TRUE(pipeline.Play()) << pipeline.Error();
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr) << pipeline.Error();
        gst_sample_unref(sample);
        // The destructor would also stop the pipeline, but it ignores the result; stopping here
        // makes a failed shutdown fail the test.
        ASSERT_TRUE(pipeline.Stop()) << pipeline.Error();
    }
}

// Every property of both elements says what it does (gst-inspect-1.0 shows
// these texts).
TEST(ElementProperties, AreAllDocumented) {
    // Needed here because no TestPipeline, whose constructor does this, is made before the factory
    // is used.
    InitGstreamerForTests();
    for (const char* name : {"testoravideosrc", "testoraaudiosrc"}) {
        GstElement* element = gst_element_factory_make(name, nullptr);
        ASSERT_NE(element, nullptr) << name;
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
        for (guint i = 0; i < count; ++i) {
            // Inherited properties are skipped, since their texts belong to GStreamer's base
            // classes.
            if (specs[i]->owner_type != G_OBJECT_TYPE(element)) {
                continue;
            }
            const std::string blurb = g_param_spec_get_blurb(specs[i]);
            EXPECT_GT(blurb.size(), 20u) << name << " " << g_param_spec_get_name(specs[i]);
        }
        // Only the array belongs to the caller; the specs in it belong to the class.
        g_free(specs);
        gst_object_unref(element);
    }
}

}  // namespace
