// testoraaudiosrc asks the module for the clip's audio as a host plays it:
// the clip described from the tone properties (or a settings file) at the
// negotiated rate and channel count, then audio requests of a buffer's worth
// from the sample position, interleaved as F32LE. Every sample is a function
// of its position, so any buffer size and any seek give the same samples.
#include "audio_src.h"

#include <gst/audio/audio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "element_errors.h"
#include "host_error.h"
#include "hostkit/channel_buffers.h"
#include "module/audio_samples.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_options.h"
#include "module_location.h"
#include "sdk/records.h"
#include "sdk/settings_limits.h"

GST_DEBUG_CATEGORY_STATIC(testora_audio_src_debug);
#define GST_CAT_DEFAULT testora_audio_src_debug

namespace {

// The ids start at 1 because GObject reserves property id 0.
enum Property {
    kPropertyMode = 1,
    kPropertyFrequency,
    kPropertyAmplitudeDb,
    kPropertyIdent,
    kPropertyChannels,
    kPropertyRate,
    kPropertySettingsFile,
    kPropertySamplesPerBuffer,
    kPropertyIsLive,
    kPropertyModule,
};

enum class Mode { kTone, kIdent };

// The identification signals, by testora-host's --ident names.
enum class Ident { kNone, kEbuStereo1k, kEbuStereo400, kEbu51, kBlits };
// Indexed by the value of Ident, so both lists must keep the same order: kEbu51 is 3 and gives
// "ebu-5.1".
constexpr const char* kIdentNames[] = {"", "ebu-stereo-1k", "ebu-stereo-400", "ebu-5.1", "blits"};

constexpr int kDefaultSamplesPerBuffer = 1024;
constexpr int kMaxSamplesPerBuffer = 1 << 20;
constexpr int kMaxRate = static_cast<int>(sdk::settings_limits::kMaxSampleRate);
constexpr int kPreferredRate = 48000;

// Converts a linear amplitude to decibels: 0.1 would give -20 dB.
double DefaultAmplitudeDb() {
    return 20.0 * std::log10(double{sdk::settings::kDefaultAmplitude});
}

// The tone properties as testora-host's tone flags: those never set stay
// unset, so that the clip is described as the flags would describe it.
struct ToneProperties {
    // Empty means never set, which differs from set to the default: mode=tone given explicitly
    // counts as a tone property in AnyTone.
    std::optional<Mode> mode;
    std::optional<float> frequency;
    std::optional<double> amplitudeDb;
    Ident ident = Ident::kNone;
    int channels = 0;  // 0: negotiated
    int rate = 0;      // 0: negotiated
    std::string settingsFile;

    bool Surround() const { return ident == Ident::kEbu51 || ident == Ident::kBlits; }
    // The rate is not looked at here, so Start tests it separately. An ident of kNone and a
    // channel count of 0 count as not given.
    bool AnyTone() const {
        return mode || frequency || amplitudeDb || ident != Ident::kNone || channels != 0;
    }

    // The flags for a clip at this rate and channel count.
    host::ToneOptions Options(int negotiatedRate, int negotiatedChannels) const {
        host::ToneOptions options;
        options.rate = static_cast<float>(negotiatedRate);
        // A settings file describes the whole clip, so the tone fields and the channel count are
        // left at their defaults.
        if (!settingsFile.empty()) {
            options.settingsFile = settingsFile;
            return options;
        }
        if (mode) {
            options.mode = *mode == Mode::kIdent ? "ident" : "tone";
        }
        options.frequency = frequency;
        options.amplitudeDb = amplitudeDb;
        options.ident = kIdentNames[static_cast<int>(ident)];
        // The negotiated count is used, not the property. The two agree when the property is set,
        // because ClipCaps then offers that count alone.
        options.channels = negotiatedChannels;
        return options;
    }
};

// The element's own part. The properties are read and written under the
// object lock; the rest belongs to the streaming thread and the state changes.
struct AudioState {
    // What the application has set. It may change while the element runs, without touching the
    // clip that is open.
    ToneProperties tone;
    int samplesPerBuffer = kDefaultSamplesPerBuffer;
    std::string module;

    // Under the object lock, from the start to the stop: the properties the
    // clip was opened with, and the shape of a clip a settings file fixed.
    bool started = false;
    // Start's copy of tone. SetCaps describes the clip from it, so a property changed during
    // playback takes effect at the next start.
    ToneProperties running;
    struct Shape {
        int channels;
        int rate;
    };
    // Empty unless a settings file is in use. GetCaps then offers exactly this shape.
    std::optional<Shape> fileClip;

    // From the start to the stop: the module, and the clip described.
    std::optional<host::ModuleSession> session;
    std::optional<host::DescribedClip> clip;  // destroyed before the session
    GstAudioInfo info{};
    // True once SetCaps has succeeded, and false again from Stop or the next Start. DoSeek, Query
    // and Create test it before they use info, which has no rate until then.
    bool negotiated = false;
    std::vector<std::size_t> order;  // per interleaved channel, the module's channel
    std::optional<hostkit::ChannelBuffers> buffers;
    // The position of the next buffer's first sample. SetCaps and DoSeek place it, and Create
    // moves it on by what it rendered.
    std::uint64_t nextSample = 0;
};

}  // namespace

// GObject casts between the instance and its parent, so parent must come first. GObject allocates
// this memory without running C++ constructors, which is why the C++ members live behind a
// pointer.
struct _TestoraAudioSrc {
    GstPushSrc parent;
    AudioState* state;
};

// Also declares the class and instance init functions defined at the end, and
// testora_audio_src_parent_class, through which the overrides reach the base class.
G_DEFINE_TYPE(TestoraAudioSrc, testora_audio_src, GST_TYPE_PUSH_SRC)

namespace {

// One thread registers the type while others wait in g_once_init_enter. GObject keeps using the
// table after the call, so it has to be static, and the zero entry ends it.
GType ModeType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue kValues[] = {
            {static_cast<gint>(Mode::kTone), "Steady tone", "tone"},
            {static_cast<gint>(Mode::kIdent), "Channel identification", "ident"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("TestoraToneMode", kValues));
    }
    return type;
}

// Registered once in the same way as ModeType. The last string of an entry is the name users type.
// SetProperty casts the number back to Ident, so the numbers must be those of the enum.
GType IdentType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue kValues[] = {
            {static_cast<gint>(Ident::kNone), "None (the mode's default)", "none"},
            {static_cast<gint>(Ident::kEbuStereo1k), "EBU Stereo (1000 Hz)", "ebu-stereo-1k"},
            {static_cast<gint>(Ident::kEbuStereo400), "EBU Stereo (400 Hz)", "ebu-stereo-400"},
            {static_cast<gint>(Ident::kEbu51), "EBU Multichannel (5.1)", "ebu-5.1"},
            {static_cast<gint>(Ident::kBlits), "BLITS (5.1)", "blits"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("TestoraIdentification", kValues));
    }
    return type;
}

// Valid from the instance init, which allocates the state, until Finalize deletes it.
AudioState& State(gpointer object) {
    return *TESTORA_AUDIO_SRC(object)->state;
}

std::filesystem::path ModulePathOf(const std::string& module) {
    return module.empty() ? testora_gst::DefaultModulePath() : std::filesystem::path(module);
}

// A string property may be set to null, which std::string cannot be built from, so null is read as
// empty.
std::string StringOf(const GValue* value) {
    const char* text = g_value_get_string(value);
    return text != nullptr ? text : "";
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    AudioState& state = State(object);
    // The base class stores this one, and its setter takes the object lock itself. That lock is
    // not recursive, so this has to happen before it is taken below.
    if (id == kPropertyIsLive) {
        gst_base_src_set_live(GST_BASE_SRC(object), g_value_get_boolean(value));
        return;
    }
    GST_OBJECT_LOCK(object);
    switch (id) {
        case kPropertyMode:
            state.tone.mode = static_cast<Mode>(g_value_get_enum(value));
            break;
        case kPropertyFrequency:
            state.tone.frequency = g_value_get_float(value);
            break;
        case kPropertyAmplitudeDb:
            state.tone.amplitudeDb = g_value_get_double(value);
            break;
        case kPropertyIdent:
            state.tone.ident = static_cast<Ident>(g_value_get_enum(value));
            break;
        case kPropertyChannels:
            state.tone.channels = g_value_get_int(value);
            break;
        case kPropertyRate:
            state.tone.rate = g_value_get_int(value);
            break;
        case kPropertySettingsFile:
            state.tone.settingsFile = StringOf(value);
            break;
        case kPropertySamplesPerBuffer:
            // Create reads this for every buffer, so a change applies from the next one.
            state.samplesPerBuffer = g_value_get_int(value);
            break;
        case kPropertyModule:
            state.module = StringOf(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    AudioState& state = State(object);
    if (id == kPropertyIsLive) {
        g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(object)));
        return;
    }
    GST_OBJECT_LOCK(object);
    const ToneProperties& tone = state.tone;
    switch (id) {
        case kPropertyMode:
            // An unset mode is shown as what the ident implies: ident when a signal is chosen,
            // otherwise tone. Reading it does not set it.
            g_value_set_enum(value, static_cast<gint>(tone.mode.value_or(
                                        tone.ident != Ident::kNone ? Mode::kIdent : Mode::kTone)));
            break;
        case kPropertyFrequency:
            g_value_set_float(value, tone.frequency.value_or(sdk::settings::kDefaultFrequency));
            break;
        case kPropertyAmplitudeDb:
            g_value_set_double(value, tone.amplitudeDb.value_or(DefaultAmplitudeDb()));
            break;
        case kPropertyIdent:
            g_value_set_enum(value, static_cast<gint>(tone.ident));
            break;
        case kPropertyChannels:
            g_value_set_int(value, tone.channels);
            break;
        case kPropertyRate:
            g_value_set_int(value, tone.rate);
            break;
        case kPropertySettingsFile:
            g_value_set_string(value, tone.settingsFile.c_str());
            break;
        case kPropertySamplesPerBuffer:
            g_value_set_int(value, state.samplesPerBuffer);
            break;
        case kPropertyModule:
            // Gives the path that would be loaded, so an empty property shows the default module's
            // location.
            g_value_set_string(value, ModulePathOf(state.module).c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

// The parent's finalize comes last, because it goes on to release the rest of the object.
void Finalize(GObject* object) {
    TestoraAudioSrc* self = TESTORA_AUDIO_SRC(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(testora_audio_src_parent_class)->finalize(object);
}

// GStreamer's positions for the containers' order of each channel count:
// 5.1 as front left, front right, centre, LFE, rear left, rear right.
guint64 ChannelMask(int channels) {
    using P = GstAudioChannelPosition;
    // Each position is a bit number in the mask, so stereo gives 0x3 and the six channels of 5.1
    // give 0x3F.
    const auto bit = [](P position) { return guint64{1} << position; };
    if (channels == 2) {
        return bit(GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT) |
               bit(GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT);
    }
    if (channels == 6) {
        return bit(GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT) |
               bit(GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT) |
               bit(GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER) | bit(GST_AUDIO_CHANNEL_POSITION_LFE1) |
               bit(GST_AUDIO_CHANNEL_POSITION_REAR_LEFT) |
               bit(GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT);
    }
    // Other counts have no positions here. AudioStructure does not ask for a mask for mono.
    return 0;
}

// One structure for a channel count (its mask with it), at rate, or at any
// rate for rate 0.
GstStructure* AudioStructure(int channels, int rate) {
    // Samples are in the machine's own byte order, which is why Create can copy floats as they
    // are.
    GstStructure* s =
        gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32), "layout",
                          G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, channels, nullptr);
    if (rate > 0) {
        gst_structure_set(s, "rate", G_TYPE_INT, rate, nullptr);
    } else {
        gst_structure_set(s, "rate", GST_TYPE_INT_RANGE, 1, kMaxRate, nullptr);
    }
    // Raw audio caps with more than two channels must carry a mask; mono goes without one.
    if (channels > 1) {
        gst_structure_set(s, "channel-mask", GST_TYPE_BITMASK, ChannelMask(channels), nullptr);
    }
    return s;
}

// What the clip can be: the channel counts and rate the properties fix, or
// the ones the clip from the settings file has.
GstCaps* ClipCaps(const ToneProperties& tone, const std::optional<AudioState::Shape>& fileClip) {
    GstCaps* caps = gst_caps_new_empty();
    // The settings file fixes both values, so there is one structure and nothing left to
    // negotiate.
    if (fileClip) {
        gst_caps_append_structure(caps, AudioStructure(fileClip->channels, fileClip->rate));
        return caps;
    }
    // The order is the order of preference, since Fixate keeps the first structure left: stereo,
    // then mono, then 5.1. With ident=blits and no channel count set, six channels are the only
    // offer.
    const std::vector<int> counts = tone.channels != 0 ? std::vector<int>{tone.channels}
                                    : tone.Surround()  ? std::vector<int>{6}
                                                       : std::vector<int>{2, 1, 6};
    for (const int channels : counts) {
        gst_caps_append_structure(caps, AudioStructure(channels, tone.rate));
    }
    return caps;
}

// Opens the module for one run. With a settings file the clip is described here; with tone
// properties it has to wait for SetCaps, which knows the rate and channel count.
gboolean Start(GstBaseSrc* src) {
    AudioState& state = State(src);
    GST_OBJECT_LOCK(src);
    // The copy and the module path are taken under one lock, so they belong to the same moment.
    // The slow work of loading then runs without the lock.
    state.running = state.tone;
    const std::filesystem::path module = ModulePathOf(state.module);
    GST_OBJECT_UNLOCK(src);
    const ToneProperties& tone = state.running;
    std::optional<AudioState::Shape> fileClip;
    try {
        // The property's range of 0 to 6 also lets 3, 4 and 5 through, so they are refused here.
        if (tone.channels != 0 && tone.channels != 1 && tone.channels != 2 && tone.channels != 6) {
            throw host::UsageError("channels=" + std::to_string(tone.channels) +
                                   ": a clip has 1, 2 or 6 channels (0: as negotiated)");
        }
        // The file already holds the tone, the rate and the channels, so a second source for them
        // is refused instead of one silently winning.
        if (!tone.settingsFile.empty() && (tone.AnyTone() || tone.rate != 0)) {
            throw host::UsageError(
                "give settings-file or the tone properties (mode, frequency, amplitude-db, "
                "ident, channels, rate), not both");
        }
        state.session.emplace(module);
        state.session->Start();
        // A settings file fixes the clip's rate and channels: the clip is
        // described now, and the caps are its.
        if (!tone.settingsFile.empty()) {
            // With a settings file, Options ignores the channel count, so 0 is enough. The clip's
            // real rate and channels are read back from Info.
            state.clip.emplace(*state.session, tone.Options(kPreferredRate, 0));
            const host::ClipInfo& info = state.clip->Info();
            // The range test is written as a negation so that NaN, which fails every comparison,
            // is refused too. The floor test refuses fractions such as 44100.5, since caps hold a
            // whole rate.
            if (!(info.sampleRate >= 1.0f && info.sampleRate <= float(kMaxRate)) ||
                info.sampleRate != std::floor(info.sampleRate)) {
                throw host::HostError(
                    "the module describes the clip at " + std::to_string(info.sampleRate) +
                    " Hz; a stream takes whole hertz, 1 to " + std::to_string(kMaxRate));
            }
            fileClip = AudioState::Shape{info.channelCount, static_cast<int>(info.sampleRate)};
        }
    } catch (...) {
        // Reports the exception being handled, so it has to be called inside the catch block. The
        // clip is then dropped before its session, and a failed start leaves neither behind.
        testora_gst::PostCurrentError(GST_ELEMENT(src), "opening the module's clip");
        state.clip.reset();
        state.session.reset();
        return FALSE;
    }
    state.negotiated = false;
    state.nextSample = 0;
    // Set together under the lock, so that GetCaps cannot see a started element without the shape
    // its file fixed.
    GST_OBJECT_LOCK(src);
    state.fileClip = fileClip;
    state.started = true;
    GST_OBJECT_UNLOCK(src);
    return TRUE;
}

// Undoes Start and SetCaps. Clearing started first sends GetCaps back to the current properties;
// the clip then goes before the session it was made with.
gboolean Stop(GstBaseSrc* src) {
    AudioState& state = State(src);
    GST_OBJECT_LOCK(src);
    state.started = false;
    state.fileClip.reset();
    GST_OBJECT_UNLOCK(src);
    state.buffers.reset();
    state.negotiated = false;
    state.clip.reset();
    state.session.reset();
    return TRUE;
}

// May be asked before the start as well as during a run. While started it answers from the running
// copy, so that the caps match the clip and not properties changed since.
GstCaps* GetCaps(GstBaseSrc* src, GstCaps* filter) {
    GST_OBJECT_LOCK(src);
    const AudioState& state = State(src);
    GstCaps* caps = ClipCaps(state.started ? state.running : state.tone, state.fileClip);
    GST_OBJECT_UNLOCK(src);
    if (filter != nullptr) {
        // The result follows the filter's order, so the caller's preference comes before the order
        // in ClipCaps. The intersection is a new object, so the caps built above are released.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Takes over the caps it is given and returns fixed ones. Truncating keeps the first structure,
// and the rate goes as near to 48000 as it allows: a range of 8000 to 44100 gives 44100. The base
// class settles what is left.
GstCaps* Fixate(GstBaseSrc* src, GstCaps* caps) {
    caps = gst_caps_truncate(gst_caps_make_writable(caps));
    gst_structure_fixate_field_nearest_int(gst_caps_get_structure(caps, 0), "rate", kPreferredRate);
    return GST_BASE_SRC_CLASS(testora_audio_src_parent_class)->fixate(src, caps);
}

// Undoes TimeOf in spite of its rounding down. At 48000 Hz, sample 1 starts at 20833 ns, which is
// 0.99998 samples: rounding gives 1 again, where truncating would give 0. An invalid time counts
// as the start.
std::uint64_t SampleAt(int rate, GstClockTime time) {
    // The nearest sample: a buffer's own time gives back its first sample.
    return GST_CLOCK_TIME_IS_VALID(time) ? gst_util_uint64_scale_int_round(time, rate, GST_SECOND)
                                         : 0;
}

// Rounds down to whole nanoseconds. The 64-bit scaling helper keeps the product of sample and
// GST_SECOND from overflowing at large positions.
GstClockTime TimeOf(int rate, std::uint64_t sample) {
    return gst_util_uint64_scale_int(sample, GST_SECOND, rate);
}

// testora-host's reasons for refusing tone flags, with the flags named as
// the properties they are here ("--ident blits" as "ident=blits").
std::string InPropertyWords(std::string reason) {
    // The whole phrase has to come first: the "--channels " entry would also match inside it and
    // leave "leave channels=out".
    static const std::pair<const char*, const char*> kWords[] = {
        {"leave --channels out", "leave channels unset"},
        {"--ident ", "ident="},
        {"--mode ", "mode="},
        {"--channels ", "channels="},
        {"--frequency ", "frequency="},
        {"--amplitude-db ", "amplitude-db="},
        {"--rate ", "rate="},
    };
    for (const auto& [flag, property] : kWords) {
        // The search goes on behind the inserted text, so that text is not scanned again and the
        // loop ends.
        for (auto at = reason.find(flag); at != std::string::npos;
             at = reason.find(flag, at + std::strlen(property))) {
            reason.replace(at, std::strlen(flag), property);
        }
    }
    return reason;
}

// The clip the tone properties describe at the negotiated rate and channels,
// as testora-host describes it from the same flags.
void DescribeFromProperties(AudioState& state, int rate, int channels) {
    // Only a UsageError speaks of flags, so it alone is reworded; other exceptions pass through to
    // SetCaps as they are.
    try {
        state.clip.emplace(*state.session, state.running.Options(rate, channels));
    } catch (const host::UsageError& error) {
        throw host::UsageError(InPropertyWords(error.what()));
    }
}

// Turns the negotiated caps into a described clip, its buffers and a first sample position. It may
// run again when the format is renegotiated.
gboolean SetCaps(GstBaseSrc* src, GstCaps* caps) {
    AudioState& state = State(src);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps)) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("the caps are not raw audio"),
                          ("caps %" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    const int rate = GST_AUDIO_INFO_RATE(&info);
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    try {
        // A clip from tone properties depends on the rate and channel count, so each negotiation
        // describes it anew. One from a settings file was made in Start and is kept.
        if (state.running.settingsFile.empty()) {
            state.clip.reset();
            DescribeFromProperties(state, rate, channels);
        }
        const host::ClipInfo& clip = state.clip->Info();
        // The module has the last word on the clip's shape. Going on with a mismatch would
        // interleave the wrong number of channels or give wrong times.
        if (clip.channelCount != channels || clip.sampleRate != static_cast<float>(rate)) {
            throw host::HostError("the module describes the clip with " +
                                  std::to_string(clip.channelCount) + " channels at " +
                                  std::to_string(clip.sampleRate) + " Hz, not the " +
                                  std::to_string(channels) + " channels at " +
                                  std::to_string(rate) + " Hz negotiated");
        }
        // Starts with room for no samples; Create enlarges the buffers at the first request.
        state.buffers.emplace(channels, 0);
    } catch (...) {
        testora_gst::PostCurrentError(GST_ELEMENT(src), "describing the clip");
        return FALSE;
    }
    state.info = info;
    // Gives, for each place in the interleaved output, the module's channel to read. Create walks
    // it once per sample.
    state.order = host::ContainerChannelOrder(channels);
    state.negotiated = true;
    GST_OBJECT_LOCK(src);
    // A seek that came before negotiation could not be turned into samples for lack of a rate, so
    // the position is taken from the segment here. One second becomes sample 48000 at 48 kHz, or
    // 44100 at 44.1 kHz.
    state.nextSample = SampleAt(rate, src->segment.position);
    GST_OBJECT_UNLOCK(src);
    GST_DEBUG_OBJECT(src, "negotiated %" GST_PTR_FORMAT, static_cast<void*>(caps));
    return TRUE;
}

gboolean IsSeekable(GstBaseSrc*) {
    return TRUE;  // the module renders any range
}

gboolean DoSeek(GstBaseSrc* src, GstSegment* segment) {
    AudioState& state = State(src);
    // Create only moves forward, so reverse playback is refused.
    if (segment->rate < 0.0) {
        return FALSE;
    }
    segment->time = segment->start;
    // Without a negotiated rate the time cannot be converted yet; SetCaps does it from the segment
    // later.
    if (state.negotiated) {
        state.nextSample = SampleAt(GST_AUDIO_INFO_RATE(&state.info), segment->position);
    }
    return TRUE;
}

void GetTimes(GstBaseSrc* src, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
    // The base class waits on the clock for a buffer with a valid start time. Without one it
    // pushes at once, so a source that is not live runs as fast as downstream takes the data.
    if (gst_base_src_is_live(src)) {
        *start = GST_BUFFER_PTS(buffer);
        *end = GST_CLOCK_TIME_IS_VALID(*start) && GST_BUFFER_DURATION_IS_VALID(buffer)
                   ? *start + GST_BUFFER_DURATION(buffer)
                   : GST_CLOCK_TIME_NONE;
    } else {
        *start = GST_CLOCK_TIME_NONE;
        *end = GST_CLOCK_TIME_NONE;
    }
}

// Takes the object lock itself, so callers must not already hold it.
int SamplesPerBuffer(GstBaseSrc* src) {
    GST_OBJECT_LOCK(src);
    const int samples = State(src).samplesPerBuffer;
    GST_OBJECT_UNLOCK(src);
    return samples;
}

gboolean Query(GstBaseSrc* src, GstQuery* query) {
    AudioState& state = State(src);
    // Before negotiation there is no rate to work the latency out from, and the query goes to the
    // base class.
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && state.negotiated) {
        // A live buffer is pushed when its last sample is due.
        const GstClockTime latency =
            TimeOf(GST_AUDIO_INFO_RATE(&state.info), std::uint64_t(SamplesPerBuffer(src)));
        // Minimum and maximum are both one buffer: 1024 samples at 48000 Hz are 21,333,333 ns.
        gst_query_set_latency(query, gst_base_src_is_live(src), latency, latency);
        return TRUE;
    }
    // Converts between time, samples and bytes from the negotiated format: one second of 48000 Hz
    // stereo is 48000 x 2 x 4 = 384,000 bytes.
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONVERT && state.negotiated) {
        GstFormat from;
        gint64 value;
        GstFormat to;
        gint64 result;
        gst_query_parse_convert(query, &from, &value, &to, nullptr);
        if (!gst_audio_info_convert(&state.info, from, value, to, &result)) {
            return FALSE;
        }
        gst_query_set_convert(query, from, value, to, result);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(testora_audio_src_parent_class)->query(src, query);
}

// Renders one buffer: it settles the sample count, has the module fill one plane per channel,
// interleaves the planes and stamps the times. Nothing but a finished buffer moves nextSample on.
GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
    GstBaseSrc* src = GST_BASE_SRC(push);
    AudioState& state = State(push);
    if (!state.negotiated) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, (nullptr), ("no format was negotiated"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const int rate = GST_AUDIO_INFO_RATE(&state.info);
    const int channels = GST_AUDIO_INFO_CHANNELS(&state.info);
    std::uint64_t count = static_cast<std::uint64_t>(SamplesPerBuffer(src));
    // A segment with an end stops at the sample nearest it.
    GST_OBJECT_LOCK(src);
    // Copied under the lock, because the segment is shared with other threads.
    const GstClockTime stop = src->segment.stop;
    GST_OBJECT_UNLOCK(src);
    if (GST_CLOCK_TIME_IS_VALID(stop)) {
        const std::uint64_t last = SampleAt(rate, stop);
        // Also covers a seek to the end or beyond it, and keeps the subtraction below from
        // wrapping around.
        if (state.nextSample >= last) {
            return GST_FLOW_EOS;
        }
        // Shortens the last buffer. With an end at sample 48000 and 1024 per buffer, 46 full
        // buffers reach 47104 and the last one holds 896.
        count = std::min(count, last - state.nextSample);
    }

    GstBuffer* buffer = nullptr;
    try {
        // The buffers only grow here, so a short last buffer or a lowered samples-per-buffer
        // reuses the room there is.
        if (state.buffers->Count() < count) {
            state.buffers.emplace(channels, static_cast<std::int64_t>(count));
        }
        // Silence first: a signal the module does not know leaves the
        // buffers as they are.
        state.buffers->Fill(0.0f, count);
        // The request names its absolute position, so no state from the buffer before is relied
        // on. The count fits 32 bits, as the property allows 2^20 at most.
        state.session->RequestAudio(state.clip->Settings(),
                                    static_cast<std::int64_t>(state.nextSample),
                                    static_cast<std::uint32_t>(count), state.buffers->Pointers());
        buffer = gst_buffer_new_allocate(nullptr, count * channels * sizeof(float), nullptr);
        GstMapInfo map;
        // A failed allocation or mapping is thrown so that it takes the same way out as a failure
        // in the module.
        if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            throw std::bad_alloc();
        }
        float* const* planes = state.buffers->Pointers();
        unsigned char* data = map.data;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Writes one sample of every channel in container order before the next sample. The
            // bytes are copied, so the mapped memory need not be aligned for float.
            for (const std::size_t channel : state.order) {
                std::memcpy(data, &planes[channel][i], sizeof(float));
                data += sizeof(float);
            }
        }
        gst_buffer_unmap(buffer, &map);
    } catch (...) {
        // Releases the buffer if there is one. nextSample has not moved and nothing was handed
        // out.
        gst_clear_buffer(&buffer);
        testora_gst::PostCurrentError(GST_ELEMENT(src), "rendering audio");
        return GST_FLOW_ERROR;
    }
    // Worked out from the position instead of adding up durations, so rounding errors do not build
    // up over a long run.
    const GstClockTime time = TimeOf(rate, state.nextSample);
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    // The difference of two rounded times, so each buffer ends exactly where the next begins. At
    // 48000 Hz, buffers of 1024 samples last 21333333, 21333333 and then 21333334 ns.
    GST_BUFFER_DURATION(buffer) = TimeOf(rate, state.nextSample + count) - time;
    // Offsets count samples per channel, not bytes.
    GST_BUFFER_OFFSET(buffer) = state.nextSample;
    GST_BUFFER_OFFSET_END(buffer) = state.nextSample + count;
    state.nextSample += count;
    *out = buffer;
    return GST_FLOW_OK;
}

// The element's properties, each named as testora-host's flag for it.
void InstallProperties(GObjectClass* object) {
    namespace limits = sdk::settings_limits;
    // The ready flag tells applications to set these before the element starts, because Start
    // takes its copy then. The static-strings flag needs names and texts that live as long as the
    // program, as literals do.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY);
    // GObject brings a value into the range given in its spec before SetProperty sees it, so the
    // setter makes no range checks. Rules that span several properties are left to Start and the
    // module.
    g_object_class_install_property(
        object, kPropertyMode,
        g_param_spec_enum("mode", "Mode",
                          "Steady tone or channel identification (as testora-host's --mode; "
                          "an ident implies ident)",
                          ModeType(), static_cast<gint>(Mode::kTone), flags));
    g_object_class_install_property(
        object, kPropertyFrequency,
        g_param_spec_float("frequency", "Frequency",
                           "Steady-tone frequency in Hz, below half the sample rate (--frequency)",
                           static_cast<float>(limits::kMinFrequency),
                           static_cast<float>(limits::FrequencyLimit(limits::kMaxSampleRate)),
                           sdk::settings::kDefaultFrequency, flags));
    g_object_class_install_property(
        object, kPropertyAmplitudeDb,
        g_param_spec_double(
            "amplitude-db", "Amplitude", "Steady-tone amplitude in dB full scale (--amplitude-db)",
            limits::kMinAmplitudeDb, limits::kMaxAmplitudeDb, DefaultAmplitudeDb(), flags));
    g_object_class_install_property(
        object, kPropertyIdent,
        g_param_spec_enum("ident", "Identification",
                          "Channel-identification signal (--ident; implies mode=ident, and the "
                          "5.1 ones six channels)",
                          IdentType(), static_cast<gint>(Ident::kNone), flags));
    g_object_class_install_property(
        object, kPropertyChannels,
        g_param_spec_int("channels", "Channels",
                         "Channel count of the clip: 1, 2 or 6 (5.1: front left, front right, "
                         "centre, LFE, rear left, rear right); 0: as negotiated, stereo unless "
                         "the signal is 5.1",
                         0, 6, 0, flags));
    g_object_class_install_property(
        object, kPropertyRate,
        g_param_spec_int("rate", "Rate",
                         "The host's sample rate in Hz (--rate); 0: as negotiated, 48000 "
                         "unless downstream asks for another",
                         0, kMaxRate, 0, flags));
    g_object_class_install_property(
        object, kPropertySettingsFile,
        g_param_spec_string("settings-file", "Settings file",
                            "The clip's stored settings, a file of the 32 bytes a host keeps "
                            "(testora-host settings new|edit); its rate and channels are the "
                            "clip's. Not with the tone properties",
                            "", flags));
    // The one property marked as changeable while playing, since Create reads it afresh for each
    // buffer.
    g_object_class_install_property(
        object, kPropertySamplesPerBuffer,
        g_param_spec_int("samples-per-buffer", "Samples per buffer",
                         "Samples in each buffer, one audio request each", 1, kMaxSamplesPerBuffer,
                         kDefaultSamplesPerBuffer,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object, kPropertyIsLive,
        g_param_spec_boolean("is-live", "Is live",
                             "Push each buffer when its time comes on the pipeline clock (a live "
                             "source), or as fast as downstream takes them",
                             FALSE, flags));
    g_object_class_install_property(
        object, kPropertyModule,
        g_param_spec_string("module", "Module",
                            "The Testora module file to load (empty: the one installed with "
                            "this plug-in)",
                            "", flags));
}

// What the element says it is, and the caps its pad can give.
void DescribeElement(GstElementClass* element) {
    gst_element_class_set_static_metadata(
        element, "Testora tone and identification", "Source/Audio",
        "The Testora module's steady tone and channel-identification signals, rendered by the "
        "module for every sample position",
        "Testora");
    GstCaps* all = gst_caps_new_empty();
    // The template has to cover whatever GetCaps may offer, so it lists each channel count a clip
    // can have, at any rate.
    for (const int channels : {1, 2, 6}) {
        gst_caps_append_structure(all, AudioStructure(channels, 0));
    }
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, all));
    // The pad template keeps its own reference, so the one made here is given back.
    gst_caps_unref(all);
}

}  // namespace

// Runs once for the type, before its first instance. The debug category comes first, since logging
// through it needs it set up.
static void testora_audio_src_class_init(TestoraAudioSrcClass* klass) {
    GST_DEBUG_CATEGORY_INIT(testora_audio_src_debug, "testoraaudiosrc", 0,
                            "Testora tone and identification source");
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    InstallProperties(object);
    DescribeElement(GST_ELEMENT_CLASS(klass));

    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = Start;
    base->stop = Stop;
    base->get_caps = GetCaps;
    base->fixate = Fixate;
    base->set_caps = SetCaps;
    base->is_seekable = IsSeekable;
    base->do_seek = DoSeek;
    base->get_times = GetTimes;
    base->query = Query;
    GST_PUSH_SRC_CLASS(klass)->create = Create;
    // Marks the two enum types as part of the plug-in's interface, so that its generated
    // documentation includes them.
    gst_type_mark_as_plugin_api(ModeType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(IdentType(), static_cast<GstPluginAPIFlags>(0));
}

// Runs for each instance; Finalize deletes what is allocated here. The time format makes the
// segment's position and stop nanoseconds, which is what SampleAt expects.
static void testora_audio_src_init(TestoraAudioSrc* self) {
    self->state = new AudioState();
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
