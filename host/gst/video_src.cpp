// testoravideosrc asks the module for every frame as a host does (initialise,
// file type, pixel format and the clip's description once, then a frame
// request per frame through the frame library), at the negotiated size, and
// pushes the frame: the SD card's bytes as they are, the HD card converted
// to 10-bit planes as the export converts it. A frame whose pixels equal the
// last one's is pushed as the same memory, not copied or converted again.
#include "video_src.h"

#include <gst/video/video.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "element_errors.h"
#include "module/described_clip.h"
#include "module/frame_buffer.h"
#include "module/frame_options.h"
#include "module/frame_planes.h"
#include "module/module_session.h"
#include "module/settings_file.h"
#include "module/tone_options.h"
#include "module_location.h"
#include "sdk/pixel_formats.h"
#include "video_caps.h"

GST_DEBUG_CATEGORY_STATIC(testora_video_src_debug);
#define GST_CAT_DEFAULT testora_video_src_debug

namespace {

using testora_gst::Card;

enum Property {
    kPropertyPattern = 1,
    kPropertyIsLive,
    kPropertySettingsFile,
    kPropertyModule,
};

// What the element holds beyond GObject's fields. The properties are read
// and written under the object lock; the rest belongs to the streaming
// thread (and to start and stop, which the state changes call).
struct VideoState {
    Card card = Card::kSd;
    std::string settingsFile;
    std::string module;

    std::optional<host::ModuleSession> session;
    std::optional<host::DescribedClip> clip;  // destroyed before the session
    // Under the object lock: the card of the clip opened at the start.
    bool started = false;
    // Copied from card by Start, so a pattern set while running changes nothing until the next
    // start.
    Card runningCard = Card::kSd;
    // True only while frames holds two buffers of the size and pixel format in format; Create,
    // Query and DoSeek test it before they use format.
    bool negotiated = false;
    testora_gst::CardFormat format{};
    // The module draws into one frame while the other holds the last frame
    // pushed, to compare with.
    std::array<std::optional<host::FrameBuffer>, 2> frames;
    // Index of the frame to draw into, 0 or 1; the other is 1 - drawInto. It flips only when a new
    // picture has been made, so the other frame keeps matching lastBuffer.
    int drawInto = 0;
    // Owns one reference through a plain pointer, so deleting the state does not release it;
    // DropFrames does.
    GstBuffer* lastBuffer = nullptr;  // the last frame pushed; its memory is pushed again
    std::uint64_t nextFrame = 0;      // frame index; its time is index / rate

    // Clears everything tied to one size and format. Dropping lastBuffer with the frames makes the
    // next Create write a full picture instead of comparing with a frame that has not been drawn.
    void DropFrames() {
        for (auto& frame : frames) {
            frame.reset();
        }
        gst_clear_buffer(&lastBuffer);
        negotiated = false;
    }
};

}  // namespace

struct _TestoraVideoSrc {
    // Must stay the first member: GObject treats a pointer to this struct as a pointer to its
    // parent.
    GstPushSrc parent;
    // GObject hands out zeroed memory and runs no C++ constructors, so the C++ members live in a
    // separate object, made in testora_video_src_init and deleted in Finalize.
    VideoState* state;
};

G_DEFINE_TYPE(TestoraVideoSrc, testora_video_src, GST_TYPE_PUSH_SRC)

namespace {

GType CardType() {
    static GType type = 0;
    // Threads may ask for the type at once: one registers it while the others wait, and the stored
    // nonzero type makes later calls skip the block.
    if (g_once_init_enter(&type)) {
        static const GEnumValue kValues[] = {
            {static_cast<gint>(Card::kSd), "SD bars (the module's 8-bit format): VUYA, BT.601",
             "sd"},
            {static_cast<gint>(Card::kHd),
             "HD bars with the luminance ramp (the module's float format): 10-bit Y444_10LE or "
             "I422_10LE, BT.709 or BT.601",
             "hd"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("TestoraVideoCard", kValues));
    }
    return type;
}

VideoState& State(gpointer object) {
    return *TESTORA_VIDEO_SRC(object)->state;
}

// An empty name means the module that belongs to this plug-in, and the result may itself be empty
// when that cannot be found.
std::filesystem::path ModulePathOf(const std::string& module) {
    return module.empty() ? testora_gst::DefaultModulePath() : std::filesystem::path(module);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    VideoState& state = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
        case kPropertyPattern:
            state.card = static_cast<Card>(g_value_get_enum(value));
            break;
        case kPropertyIsLive:
            // gst_base_src_set_live takes the object lock itself and the lock is not recursive, so
            // it is released first and the shared unlock below is skipped.
            GST_OBJECT_UNLOCK(object);
            gst_base_src_set_live(GST_BASE_SRC(object), g_value_get_boolean(value));
            return;
        case kPropertySettingsFile:
            // A string property may be set to null, from which a std::string cannot be built; it
            // is stored as empty.
            state.settingsFile = g_value_get_string(value) ? g_value_get_string(value) : "";
            break;
        case kPropertyModule:
            state.module = g_value_get_string(value) ? g_value_get_string(value) : "";
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    VideoState& state = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
        case kPropertyPattern:
            g_value_set_enum(value, static_cast<gint>(state.card));
            break;
        case kPropertyIsLive:
            GST_OBJECT_UNLOCK(object);
            g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(object)));
            return;
        case kPropertySettingsFile:
            g_value_set_string(value, state.settingsFile.c_str());
            break;
        case kPropertyModule:
            // Reports the path that would be loaded, so with nothing set it gives the default
            // module's path and not the empty string stored.
            g_value_set_string(value, ModulePathOf(state.module).c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
    TestoraVideoSrc* self = TESTORA_VIDEO_SRC(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(testora_video_src_parent_class)->finalize(object);
}

// A running element keeps answering for the card it was opened with; a stopped one answers for the
// pattern property. Both are read under the object lock, since caps queries can come from other
// threads.
Card CapsCard(GstBaseSrc* src) {
    GST_OBJECT_LOCK(src);
    const VideoState& state = State(src);
    const Card card = state.started ? state.runningCard : state.card;
    GST_OBJECT_UNLOCK(src);
    return card;
}

// The module is loaded and the clip described when the element starts, as a
// host opens a clip; both are released when it stops.
gboolean Start(GstBaseSrc* src) {
    VideoState& state = State(src);
    GST_OBJECT_LOCK(src);
    // Copies what it needs under the lock and opens the module without it, so the file reads and
    // module calls do not block property access.
    const std::string settingsFile = state.settingsFile;
    const std::filesystem::path module = ModulePathOf(state.module);
    state.runningCard = state.card;
    GST_OBJECT_UNLOCK(src);
    try {
        // With no file named the optional stays empty, and the clip is described with the module's
        // defaults instead of stored bytes.
        const std::optional<sdk::SettingsBytes> stored =
            settingsFile.empty() ? std::nullopt
                                 : std::optional(host::ReadSettingsBytes(settingsFile));
        state.session.emplace(module);
        state.session->Start();
        // Needs the started session, so it comes last; the catch block and Stop undo the two in
        // reverse order.
        state.clip.emplace(*state.session, host::kDefaultHostSampleRate, stored);
    } catch (...) {
        testora_gst::PostCurrentError(GST_ELEMENT(src), "opening the module's clip");
        state.clip.reset();
        state.session.reset();
        return FALSE;
    }
    state.nextFrame = 0;
    GST_OBJECT_LOCK(src);
    state.started = true;
    GST_OBJECT_UNLOCK(src);
    return TRUE;
}

gboolean Stop(GstBaseSrc* src) {
    VideoState& state = State(src);
    GST_OBJECT_LOCK(src);
    // Cleared first, so that caps queries follow the pattern property again before the frames, the
    // clip and the session are released, the clip ahead of the session it was made from.
    state.started = false;
    GST_OBJECT_UNLOCK(src);
    state.DropFrames();
    state.clip.reset();
    state.session.reset();
    return TRUE;
}

GstCaps* GetCaps(GstBaseSrc* src, GstCaps* filter) {
    // The card chosen now, or the one the running clip was opened with.
    const Card card = CapsCard(src);
    GstCaps* caps = testora_gst::CardCaps(card);
    if (filter != nullptr) {
        // The filter comes first, so the result keeps the filter's order of preference. The
        // intersection is a new reference, and the card's own caps are released.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

GstCaps* Fixate(GstBaseSrc* src, GstCaps* caps) {
    caps = testora_gst::FixateCardCaps(caps);
    return GST_BASE_SRC_CLASS(testora_video_src_parent_class)->fixate(src, caps);
}

// Start time of a frame in nanoseconds, rounded down. The scale function keeps the product in 128
// bits, so a long run does not overflow it. Each time comes from the index, not from adding up
// durations, so rounding does not build up: at 30000/1001 fps, frame 30000 is at exactly 1001 s.
GstClockTime FrameTime(const GstVideoInfo& info, std::uint64_t frame) {
    return gst_util_uint64_scale(frame, GST_SECOND * GST_VIDEO_INFO_FPS_D(&info),
                                 GST_VIDEO_INFO_FPS_N(&info));
}

// The frame showing at time: the one that starts at it or before it.
std::uint64_t FrameAt(const GstVideoInfo& info, GstClockTime time) {
    if (!GST_CLOCK_TIME_IS_VALID(time)) {
        return 0;
    }
    // Rounds down to a whole frame: at 25 fps, 130 ms gives 3.25 and so frame 3, which started at
    // 120 ms.
    return gst_util_uint64_scale(time, GST_VIDEO_INFO_FPS_N(&info),
                                 GST_SECOND * GST_VIDEO_INFO_FPS_D(&info));
}

gboolean SetCaps(GstBaseSrc* src, GstCaps* caps) {
    VideoState& state = State(src);
    // Filled as a local so that caps refused by ReadCardFormat leave the current format and frames
    // as they were.
    testora_gst::CardFormat format{};
    std::string reason;
    if (!testora_gst::ReadCardFormat(state.runningCard, caps, format, reason)) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("%s", reason.c_str()),
                          ("caps %" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    const host::FrameSize size{GST_VIDEO_INFO_WIDTH(&format.info),
                               GST_VIDEO_INFO_HEIGHT(&format.info)};
    try {
        host::CheckFrameBytes(size, format.pixelFormat, 0);
        state.DropFrames();
        for (auto& frame : state.frames) {
            frame.emplace(size.width, size.height, format.pixelFormat);
        }
    } catch (...) {
        testora_gst::PostCurrentError(GST_ELEMENT(src), "making frames of the negotiated size");
        state.DropFrames();
        return FALSE;
    }
    state.format = format;
    state.negotiated = true;
    state.drawInto = 0;
    // Frames go on from the segment's position (where a seek before the
    // first caps, or the last frame before new caps, left it), at the rate.
    GST_OBJECT_LOCK(src);
    // At 25 fps a position of 2 s gives frame 50; after a change to 50 fps the same position gives
    // frame 100, so time runs on while the index jumps.
    state.nextFrame = FrameAt(format.info, src->segment.position);
    GST_OBJECT_UNLOCK(src);
    GST_DEBUG_OBJECT(src, "negotiated %" GST_PTR_FORMAT, static_cast<void*>(caps));
    return TRUE;
}

gboolean IsSeekable(GstBaseSrc*) {
    return TRUE;  // every frame can be drawn at any time
}

// Frames go on from the one showing at the segment's position.
gboolean DoSeek(GstBaseSrc* src, GstSegment* segment) {
    VideoState& state = State(src);
    // Create only counts frames upwards, so reverse playback is refused.
    if (segment->rate < 0.0) {
        return FALSE;
    }
    segment->time = segment->start;
    // Without a rate there is no index to work out; SetCaps does it from the segment later.
    if (state.negotiated) {
        state.nextFrame = FrameAt(state.format.info, segment->position);
    }
    return TRUE;
}

void GetTimes(GstBaseSrc* src, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
    // A live source's frames are due at their times; otherwise as fast as
    // downstream takes them.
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

gboolean Query(GstBaseSrc* src, GstQuery* query) {
    VideoState& state = State(src);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && state.negotiated) {
        // A live frame is pushed when its time has come: a frame late.
        const GstClockTime frame = FrameTime(state.format.info, 1);
        // Minimum and maximum are both one frame: 40 ms at 25 fps.
        gst_query_set_latency(query, gst_base_src_is_live(src), frame, frame);
        return TRUE;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONVERT && state.negotiated) {
        GstFormat from;
        gint64 value;
        GstFormat to;
        gint64 result;
        gst_query_parse_convert(query, &from, &value, &to, nullptr);
        // Converts between bytes, frames and time from the negotiated size and rate: 50 frames at
        // 25 fps are 2 s.
        if (!gst_video_info_convert(&state.format.info, from, value, to, &result)) {
            return FALSE;
        }
        gst_query_set_convert(query, from, value, to, result);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(testora_video_src_parent_class)->query(src, query);
}

// Both frames must have the same size and pixel format, which SetCaps ensures by making them
// together. Compares row by row over the pixels alone, so any padding after a row is left out. The
// comparison is of bytes, not of float values: 0.0 and -0.0 count as different, which costs a
// conversion but does not repeat a wrong picture.
bool SamePixels(const host::FrameBuffer& a, const host::FrameBuffer& b) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(a.Width()) * FW_BytesPerPixel(a.PixelFormat());
    for (std::int32_t r = 0; r < a.Height(); ++r) {
        if (std::memcmp(a.Row(r), b.Row(r), rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

// The module's frame (rows bottom-up) as the negotiated picture.
void WritePicture(const host::FrameBuffer& frame, const testora_gst::CardFormat& format,
                  GstVideoFrame& picture) {
    if (format.pixelFormat == sdk::kPixelFormatVuya8) {
        const std::size_t rowBytes = static_cast<std::size_t>(frame.Width()) * 4;
        auto* data = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, 0);
        for (std::int32_t y = 0; y < frame.Height(); ++y) {
            // The top line of the picture is the last row of the frame: at height 1080, y = 0
            // copies row 1079.
            std::memcpy(data + std::ptrdiff_t{stride} * y, frame.Row(frame.Height() - 1 - y),
                        rowBytes);
        }
        return;
    }
    // The stride is in bytes and is halved to count 16-bit samples: 3840 bytes are 1920 samples.
    const auto plane = [&picture](int index) {
        return host::Plane10{
            static_cast<std::uint16_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, index)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&picture, index) / 2};
    };
    const bool k422 = GST_VIDEO_FRAME_FORMAT(&picture) == GST_VIDEO_FORMAT_I422_10LE;
    host::ConvertToPlanes(
        frame,
        host::PlanarPicture10{plane(GST_VIDEO_COMP_Y), plane(GST_VIDEO_COMP_U),
                              plane(GST_VIDEO_COMP_V),
                              k422 ? host::ChromaSampling::k422 : host::ChromaSampling::k444},
        format.matrix);
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
    GstBaseSrc* src = GST_BASE_SRC(push);
    VideoState& state = State(push);
    if (!state.negotiated) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, (nullptr), ("no format was negotiated"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const host::FrameBuffer& frame = *state.frames[state.drawInto];
    GstBuffer* buffer = nullptr;
    try {
        state.session->RequestFrame(frame);
        // lastBuffer is null for the first frame after SetCaps, so the other frame, not drawn yet,
        // is not compared.
        if (state.lastBuffer != nullptr && SamePixels(frame, *state.frames[1 - state.drawInto])) {
            // A new buffer over the same memory: downstream that writes into
            // it gets a copy of its own.
            buffer = gst_buffer_copy(state.lastBuffer);
        } else {
            buffer =
                gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&state.format.info), nullptr);
            GstVideoFrame picture;
            if (buffer == nullptr ||
                !gst_video_frame_map(&picture, &state.format.info, buffer, GST_MAP_WRITE)) {
                throw std::bad_alloc();
            }
            WritePicture(frame, state.format, picture);
            gst_video_frame_unmap(&picture);
            // Adds a reference for lastBuffer and releases the previous one; the reference in
            // buffer goes to the caller. Swapping drawInto then leaves this frame in place as the
            // one the next is compared with.
            gst_buffer_replace(&state.lastBuffer, buffer);
            state.drawInto = 1 - state.drawInto;
        }
    } catch (...) {
        gst_clear_buffer(&buffer);
        testora_gst::PostCurrentError(GST_ELEMENT(src), "drawing a frame");
        return GST_FLOW_ERROR;
    }
    const GstVideoInfo& info = state.format.info;
    const GstClockTime time = FrameTime(info, state.nextFrame);
    // Overwrites the times and offsets that a copied buffer brings along from the earlier frame.
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    // Difference of two start times, so a frame ends exactly where the next starts: at 30 fps
    // frames 0 and 1 last 33333333 ns and frame 2 lasts 33333334 ns.
    GST_BUFFER_DURATION(buffer) = FrameTime(info, state.nextFrame + 1) - time;
    GST_BUFFER_OFFSET(buffer) = state.nextFrame;
    GST_BUFFER_OFFSET_END(buffer) = state.nextFrame + 1;
    ++state.nextFrame;
    *out = buffer;
    return GST_FLOW_OK;
}

}  // namespace

static void testora_video_src_class_init(TestoraVideoSrcClass* klass) {
    GST_DEBUG_CATEGORY_INIT(testora_video_src_debug, "testoravideosrc", 0,
                            "Testora colour bars source");
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        object, kPropertyPattern,
        g_param_spec_enum("pattern", "Pattern",
                          "Which of the module's cards: sd, the SD colour bars it draws in its "
                          "8-bit format (VUYA, BT.601 codes as they are), or hd, the HD bars "
                          "with the luminance ramp it draws in its float format (converted to "
                          "10-bit as the export converts it; BT.709 from 1280 wide or 720 high "
                          "unless downstream asks for BT.601)",
                          CardType(), static_cast<gint>(Card::kSd), flags));
    g_object_class_install_property(
        object, kPropertyIsLive,
        g_param_spec_boolean("is-live", "Is live",
                             "Push each frame when its time comes on the pipeline clock (a live "
                             "source), or as fast as downstream takes them",
                             FALSE, flags));
    g_object_class_install_property(
        object, kPropertySettingsFile,
        g_param_spec_string("settings-file", "Settings file",
                            "The clip's stored settings, a file of the 32 bytes a host keeps "
                            "(testora-host settings new); the clip is described with them. "
                            "Empty: the module's defaults",
                            "", flags));
    g_object_class_install_property(
        object, kPropertyModule,
        g_param_spec_string("module", "Module",
                            "The Testora module file to load (empty: the one installed with "
                            "this plug-in)",
                            "", flags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Testora colour bars", "Source/Video",
        "The Testora module's colour-bar test cards, drawn by the module for every frame",
        "Testora");
    // The pad template belongs to the class and so covers both cards; GetCaps narrows it to one.
    // gst_caps_merge takes both its arguments, and the template keeps its own reference, so only
    // the merged caps are released here.
    GstCaps* sd = testora_gst::CardCaps(Card::kSd);
    GstCaps* all = gst_caps_merge(sd, testora_gst::CardCaps(Card::kHd));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, all));
    gst_caps_unref(all);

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
    gst_type_mark_as_plugin_api(CardType(), static_cast<GstPluginAPIFlags>(0));
}

static void testora_video_src_init(TestoraVideoSrc* self) {
    self->state = new VideoState();
    // Segments are in time, because SetCaps and DoSeek read the position as nanoseconds.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
