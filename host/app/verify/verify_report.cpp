/*
 * Turns a finished VerifyReport into its three results: a yes or no on whether the clip is intact,
 * a JSON document and a text report. AllIntact decides the verdict, and ReportJson and ReportText
 * both ask it, so the two forms cannot disagree. The helpers each render one part of the report,
 * and what both forms must say alike, such as the unchecked items, the display aspect and the
 * first frame's timecode, comes from functions they share. Nothing is measured or changed here:
 * the report comes in const, so its faults and verdicts must be settled before these calls.
 */
#include "verify/verify_report.h"
#include "verify/wording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace host::verify {
namespace {

// An absent value becomes JSON null rather than a dropped key, so a reader of the report finds the
// same keys whether or not a thing was measured.
template <typename T>
nlohmann::json Optional(const std::optional<T>& value) {
    // Both arms are wrapped as json because a conditional needs one common type, and a bare T and
    // nullptr have none.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The step is chosen by the caller for each quantity, as in 0.01 for decibels or 0.001 for
// seconds; it is used only when there is a value.
nlohmann::json OptionalRounded(const std::optional<double>& value, double step) {
    return value ? nlohmann::json(Rounded(*value, step)) : nlohmann::json(nullptr);
}

// The report's structs hold a name the file does not state as an empty string; null keeps that
// apart from a stated one.
nlohmann::json OrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The array's order is fixed as Y, Cb, Cr. A caller handing over codes in another order would have
// them mislabelled without an error.
nlohmann::json Codes(const std::array<double, 3>& codes) {
    return {{"y", Rounded(codes[0], 0.1)},
            {"cb", Rounded(codes[1], 0.1)},
            {"cr", Rounded(codes[2], 0.1)}};
}

nlohmann::json FaultsJson(const std::vector<ClipFault>& faults) {
    // Started as an array because a default json is null: a clip without faults then gives [] and
    // not null.
    nlohmann::json json = nlohmann::json::array();
    for (const ClipFault& fault : faults) {
        json.push_back({{"code", fault.code}, {"text", fault.sentence}});
    }
    return json;
}

// "  code: sentence", as a picture's findings lead with their verdict.
std::string FaultText(const ClipFault& fault) {
    return "  " + Text(fault.code) + ": " + fault.sentence + "\n";
}

// What verify does not measure, said so that no one takes it as checked.
std::vector<std::string> NotChecked(const VerifyReport& report) {
    // Each entry is a full phrase that both outputs use unchanged: the JSON lists it under
    // not_checked, the text puts "not checked: " before it.
    std::vector<std::string> out;
    if (report.video) {
        out.push_back("the pictures between those measured (only their packets' timestamps)");
    }
    // A leader is counted here only once its programme was placed, since ReadClip leaves
    // leaderPictures unset otherwise.
    if (report.leaderPictures > 0) {
        const std::vector<LeaderPictureCheck> none;
        const auto& read = report.timing.leader ? report.timing.leader->pictures : none;
        // One bars or slate picture among those read is enough to change the wording, as the bars
        // and slate are then unchecked except for a picture of each. If the pictures read were all
        // of other parts, bars, tone and slate are named as wholly unchecked.
        const bool bars = std::any_of(read.begin(), read.end(), [](const LeaderPictureCheck& c) {
            return c.part == LeaderPartRead::kBars || c.part == LeaderPartRead::kSlate;
        });
        // With 250 leader pictures of which 3 were read, one of them bars, this gives "the
        // leader's 250 pictures before the programme but the 3 read for what they show: its tone,
        // and its bars and slate but for a picture of each", then the closing bracket.
        out.push_back("the leader's " + std::to_string(report.leaderPictures) +
                      " pictures before the programme" +
                      (read.empty() ? std::string()
                                    : " but the " + std::to_string(read.size()) +
                                          " read for what they show") +
                      (bars ? ": its tone, and its bars and slate but for a picture of each"
                            : ": its bars, tone and slate") +
                      " (the card and the signal are measured on the programme)");
    }
    // The stream states a start timecode but no run of labels was collected, so nothing shows
    // whether later pictures count on from it. The two reasons are kept apart: a frame rate
    // timecode cannot count, or a file that holds just the start.
    if (report.videoInfo && !report.videoInfo->timecode.empty() && report.timecode.empty()) {
        out.push_back(report.timecodeUncounted
                          ? "whether the timecode runs on past the first frame's: timecode "
                            "cannot count the clip's frame rate"
                          : "whether the timecode runs on past the first frame's: the file "
                            "keeps its start only");
    }
    // Coverage has one entry for each stream read, while the container counts those it holds. One
    // video and four audio streams with three read give 5 - 3, "2 other audio or video streams of
    // the file".
    const int read = int(report.coverage.size());
    const int held = report.container.videoStreams + report.container.audioStreams;
    if (held > read) {
        out.push_back(std::to_string(held - read) + " other audio or video stream" +
                      (held - read == 1 ? "" : "s") + " of the file");
    }
    return out;
}

// Times go out in milliseconds' steps and in the order given; no times give an empty array.
nlohmann::json PictureTimes(const std::vector<double>& seconds) {
    nlohmann::json times = nlohmann::json::array();
    for (double s : seconds) {
        times.push_back(Rounded(s, 0.001));
    }
    return times;
}

// Written as a corner and a size, unlike the patches' rect in VideoJson, which is the two corners
// x0, y0, x1, y1.
nlohmann::json Rect(const PixelRect& r) {
    return {{"x", r.x0}, {"y", r.y0}, {"width", r.Width()}, {"height", r.Height()}};
}

nlohmann::json PlacementJson(const CardPlacement& p) {
    return {{"drawn_width", p.sourceWidth},         {"drawn_height", p.sourceHeight},
            {"scale_x", Rounded(p.scaleX, 1e-4)},   {"scale_y", Rounded(p.scaleY, 1e-4)},
            {"x", Rounded(p.offsetX, 0.1)},         {"y", Rounded(p.offsetY, 0.1)},
            {"edge_rms_px", Rounded(p.rmsPx, 0.01)}};
}

// Two optionals decide how much of this is real. Without a layout, the orientation, largest error,
// edge error and grain are null; without a best reading, so are the matrix, range, code bits and
// chroma swap. The plain fields behind them may hold defaults, which must not go out as measured
// zeros.
nlohmann::json VideoJson(const VideoReport& v) {
    nlohmann::json patches = nlohmann::json::array();
    for (const PatchResult& p : v.patches) {
        // The rect is a bare array of two corners, so its third and fourth numbers are not a width
        // and height.
        patches.push_back({{"index", p.index},
                           {"rect", {p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1}},
                           {"expected", Codes(p.expected)},
                           {"measured", Codes(p.measured)},
                           {"error", Rounded(p.error, 0.1)}});
    }
    // The gamma scale is named only when gamma is further than kGammaTolerance from 1. At a gamma
    // of 1 the curve is a straight line on either scale, and naming one would mean nothing.
    nlohmann::json json = {
        {"stream", v.stream},
        {"codec", v.codec},
        {"pixel_format", v.pixelFormat},
        {"rgb", v.rgb},
        {"width", v.width},
        {"height", v.height},
        {"bits", v.bits},
        {"scan", v.scan},
        {"tags",
         {{"matrix", OrNull(v.taggedMatrixName)},
          {"range", Optional(v.taggedRange)},
          {"convention", OrNull(v.tagsConvention)}}},
        {"layout", Optional(v.layout)},
        {"orientation", v.layout ? nlohmann::json(Text(v.orientation)) : nlohmann::json(nullptr)},
        {"verdict", v.verdict},
        {"matrix", v.best ? nlohmann::json(v.best->matrix) : nlohmann::json(nullptr)},
        {"range", v.best ? nlohmann::json(v.best->range) : nlohmann::json(nullptr)},
        {"code_bits", v.best ? nlohmann::json(v.best->bits) : nlohmann::json(nullptr)},
        {"chroma_swapped", v.best ? nlohmann::json(v.best->swapped) : nlohmann::json(nullptr)},
        {"max_error", v.layout ? Codes(v.maxError) : nlohmann::json(nullptr)},
        {"edge_error_px",
         v.layout ? nlohmann::json(Rounded(v.worstEdge, 0.01)) : nlohmann::json(nullptr)},
        {"edges", {{"measured", v.edges}, {"off", v.edgesOff}}},
        {"levels",
         v.levels ? nlohmann::json{{"luma_gain", Rounded(v.levels->lumaGain, 0.001)},
                                   {"black_offset", Rounded(v.levels->blackOffset, 0.1)},
                                   {"chroma_gain", Rounded(v.levels->chromaGain, 0.001)},
                                   {"gamma", Rounded(v.levels->gamma, 0.01)},
                                   {"gamma_scale", std::abs(v.levels->gamma - 1.0) > kGammaTolerance
                                                       ? nlohmann::json(v.levels->gammaOnFullScale
                                                                            ? "full"
                                                                            : "black-to-white")
                                                       : nlohmann::json(nullptr)}}
                  : nlohmann::json(nullptr)},
        {"grain", v.layout ? Codes(v.grain) : nlohmann::json(nullptr)},
        {"active_picture", Rect(v.activePicture)},
        {"placement", v.placement ? PlacementJson(*v.placement) : nlohmann::json(nullptr)},
        {"differing_area", v.differingArea ? Rect(*v.differingArea) : nlohmann::json(nullptr)},
        {"bars_at_s", PictureTimes(v.barsSeconds)},
        {"no_bars_at_s", PictureTimes(v.noBarsSeconds)},
        {"patches", patches},
        {"pictures", v.pictures},
        {"picture_times_s", PictureTimes(v.pictureSeconds)},
        {"picture", v.still ? "still" : "changing"},
        {"findings", v.findings},
        {"faults", FaultsJson(v.faults)}};
    // Both branches set the key, so "ramp" is there for a card without one too, as null.
    if (v.ramp) {
        json["ramp"] = {{"first", Rounded(v.ramp->first, 0.1)},
                        {"last", Rounded(v.ramp->last, 0.1)},
                        {"monotonic", v.ramp->monotonic},
                        {"max_error", Rounded(v.ramp->maxError, 0.1)}};
    } else {
        json["ramp"] = nullptr;
    }
    return json;
}

// Every video stream of the file: the one measured as `video` has it, the
// others as the file states them.
nlohmann::json VideoStreamsJson(const VerifyReport& report) {
    nlohmann::json streams = nlohmann::json::array();
    for (const VideoStreamInfo& info : report.container.videos) {
        // Matched on the stream's index in the file, not on its place in this list, since audio or
        // other streams may lie between the video ones.
        if (report.video && report.video->stream == info.index) {
            nlohmann::json measured = VideoJson(*report.video);
            // The flag is added to this copy alone; the same stream under the report's "video" key
            // does not have it.
            measured["measured"] = true;
            streams.push_back(measured);
            continue;
        }
        // A stream not measured has these few stated facts and no verdict, so a reader has to look
        // at "measured" before asking for one.
        streams.push_back({{"stream", info.index},
                           {"codec", info.codec},
                           {"width", info.width},
                           {"height", info.height},
                           {"frame_rate", OrNull(info.frameRate)},
                           {"measured", false}});
    }
    return streams;
}

nlohmann::json RampJson(const LevelRamp& ramp) {
    nlohmann::json json = {{"from_s", Rounded(ramp.fromSeconds, 0.001)},
                           {"to_s", Rounded(ramp.toSeconds, 0.001)},
                           {"from_db", Rounded(ramp.fromDb, 0.01)},
                           {"to_db", Rounded(ramp.toDb, 0.01)}};
    for (const LevelStretch& s : ramp.stretches) {
        // Indexing makes the key as null and the first push_back turns that null into an array, so
        // no array has to be set up beforehand.
        json["stretches"].push_back({{"from_s", Rounded(s.fromSeconds, 0.001)},
                                     {"to_s", Rounded(s.toSeconds, 0.001)},
                                     {"low_db", Rounded(s.lowDb, 0.01)},
                                     {"high_db", Rounded(s.highDb, 0.01)}});
    }
    return json;
}

// The line-up level and how far it is from each alignment level.
nlohmann::json LineUpJson(const std::optional<double>& level) {
    // No line-up level was found: the whole object is null, rather than an object of nulls.
    if (!level) {
        return nullptr;
    }
    // The differences are level minus reference, so positive means louder than the standard. A
    // line-up at -20 dBFS is -2 against EBU R 68's -18 and 0 against SMPTE RP 155's -20.
    return {{"level_dbfs", Rounded(*level, 0.01)},
            {"against_ebu_r68_db", Rounded(*level - kEbuR68Dbfs, 0.01)},
            {"against_smpte_rp155_db", Rounded(*level - kSmpteRp155Dbfs, 0.01)}};
}

nlohmann::json AudioJson(const AudioReport& a) {
    nlohmann::json channels = nlohmann::json::array();
    for (const AudioChannelResult& c : a.channels) {
        // A channel's track is absent when the stream was not built from mono tracks, and negative
        // when its set has no track for it. JSON shows null for both; AudioText tells them apart.
        channels.push_back({{"index", c.index},
                            {"layout_name", c.layoutName},
                            {"carries", Optional(c.carries)},
                            {"expected", Optional(c.expected)},
                            {"gain_db", OptionalRounded(c.gainDb, 0.01)},
                            {"level_dbfs", OptionalRounded(c.levelDbfs, 0.01)},
                            {"polarity", Optional(c.polarity)},
                            {"frequency_hz", OptionalRounded(c.frequencyHz, 0.01)},
                            {"frequency_ratio", OptionalRounded(c.frequencyRatio, 0.0001)},
                            {"tone_hz", OptionalRounded(c.toneHz, 0.01)},
                            {"alike", c.alike},
                            {"unheard", c.unheard},
                            {"offset_ms", OptionalRounded(c.offsetMs, 0.01)},
                            {"dc_offset", Rounded(c.dcOffset, 0.0001)},
                            {"clipped_share", Rounded(c.clippedShare, 0.0001)},
                            {"ramp", c.ramp ? RampJson(*c.ramp) : nlohmann::json(nullptr)},
                            {"track", c.track && *c.track >= 0 ? nlohmann::json(*c.track)
                                                               : nlohmann::json(nullptr)}});
    }
    nlohmann::json cuts = nlohmann::json::array();
    for (const AudioCut& cut : a.cuts) {
        // The kind and the material are used as indexes into their name tables, so the tables must
        // keep the enums' order, and a new enum value needs its name at the same place.
        cuts.push_back(
            {{"kind", kCutKindNames[std::size_t(cut.kind)]},
             {"from_s", Rounded(cut.fromSeconds, 0.001)},
             {"to_s", Rounded(cut.toSeconds, 0.001)},
             {"missing_ms", Rounded(cut.missingMs, 0.1)},
             {"length_ms", Rounded(cut.lengthMs, 0.1)},
             {"material", cut.material
                              ? nlohmann::json(kCutMaterialNames[std::size_t(*cut.material)])
                              : nlohmann::json(nullptr)}});
    }
    // The speed ratio has the finest step because its effect grows with time: a ratio off by
    // 0.00001 amounts to 36 ms over an hour. "streams" lists the streams behind this one report,
    // more than one when mono tracks were read as a set.
    return {{"stream", a.stream},
            {"streams", a.streams},
            {"codec", a.codec},
            {"sample_rate", a.sampleRate},
            {"layout", a.layout},
            {"seconds", Rounded(a.seconds, 0.001)},
            {"signal", Optional(a.signal)},
            {"verdict", a.verdict},
            {"offset_ms", OptionalRounded(a.offsetMs, 0.01)},
            {"speed_ratio", OptionalRounded(a.speedRatio, 0.00001)},
            {"drift_ms", OptionalRounded(a.driftMs, 0.01)},
            {"channels", channels},
            {"cuts", cuts},
            {"faults", FaultsJson(a.faults)},
            {"notes", a.notes},
            {"loudness",
             {{"integrated_lufs", OptionalRounded(a.loudness.integratedLufs, 0.01)},
              {"range_lu", Rounded(a.loudness.rangeLu, 0.01)},
              {"true_peak_dbtp", OptionalRounded(a.loudness.truePeakDbtp, 0.01)}}},
            {"line_up", LineUpJson(a.lineUpDbfs)}};
}

// Width x pixel aspect : height, reduced.
nlohmann::json DisplayAspect(const VideoStreamInfo& v) {
    // Without a size there is no shape to tell. Returning here also keeps the numerator at 1 or
    // more, so the divisor below cannot be zero.
    if (v.width <= 0 || v.height <= 0) {
        return nullptr;
    }
    // Widened to 64 bits before multiplying, so large sizes and aspect terms do not overflow an
    // int. 720x576 with 16:15 pixels gives 11520 and 8640, whose divisor 2880 leaves 4:3. An
    // unstated pixel aspect counts as square: 1920x1080 gives 16:9.
    std::int64_t num = std::int64_t(v.width) * std::max(1, v.aspectNum);
    std::int64_t den = std::int64_t(v.height) * (v.aspectNum > 0 ? v.aspectDen : 1);
    const std::int64_t divisor = std::gcd(num, den);
    return std::to_string(num / divisor) + ":" + std::to_string(den / divisor);
}

// What the file says of its pictures.
nlohmann::json MetadataJson(const VerifyReport& report) {
    // An audio-only clip has no picture facts, so the whole section is null.
    if (!report.videoInfo) {
        return nullptr;
    }
    const VideoStreamInfo& v = *report.videoInfo;
    // An unstated pixel aspect is null here, although the display aspect beside it is still given,
    // worked out with square pixels. A duration of zero counts as unstated.
    return {
        {"frame_rate", OrNull(v.frameRate)},
        {"fps", Rounded(v.framesPerSecond, 0.001)},
        {"duration_s", v.durationSeconds > 0.0 ? nlohmann::json(Rounded(v.durationSeconds, 0.001))
                                               : nlohmann::json(nullptr)},
        {"width", v.width},
        {"height", v.height},
        {"pixel_aspect", v.aspectNum > 0 ? nlohmann::json(std::to_string(v.aspectNum) + ":" +
                                                          std::to_string(v.aspectDen))
                                         : nlohmann::json(nullptr)},
        {"display_aspect", DisplayAspect(v)},
        {"field_order", OrNull(v.fieldOrder)},
        {"primaries", OrNull(v.primaries)},
        {"transfer", OrNull(v.transfer)},
        {"timecode", OrNull(FirstFrameTimecode(v.timecode, report.timecode))}};
}

nlohmann::json ContainerJson(const ContainerFacts& c) {
    // The duration is the one the container declares. How far the streams were really read is in
    // LookedAtJson, and the two can differ.
    return {
        {"format", c.format},
        {"duration_s", c.declaredSeconds > 0.0 ? nlohmann::json(Rounded(c.declaredSeconds, 0.001))
                                               : nlohmann::json(nullptr)},
        {"video_streams", c.videoStreams},
        {"audio_streams", c.audioStreams},
        {"tags", c.tags}};
}

// What was measured: the streams read, how far each was read, which
// pictures were measured and how much audio.
nlohmann::json LookedAtJson(const VerifyReport& report) {
    nlohmann::json streams = nlohmann::json::array();
    for (const StreamCoverage& s : report.coverage) {
        // Both ends are timestamps, not lengths: a stream read for 10 s from 1.4 s has a to_s of
        // 11.4. A stream without a first timestamp gets null, where LookedAtText counts from 0.
        streams.push_back(
            {{"stream", s.index},
             {"kind", s.video ? "video" : "audio"},
             {"packets", s.packets},
             {"from_s", s.firstSeconds ? nlohmann::json(Rounded(*s.firstSeconds, 0.001))
                                       : nlohmann::json(nullptr)},
             {"to_s", Rounded(s.endSeconds, 0.001)}});
    }
    // Summed over the audio reports, so two separate streams of 60 s count as 120 s, while six
    // mono tracks read as one set are one report and count once.
    double audioSeconds = 0.0;
    for (const AudioReport& a : report.audio) {
        audioSeconds += a.seconds;
    }
    nlohmann::json timecode = nlohmann::json::array();
    for (const TimecodeRun& run : report.timecode) {
        // A run may have labels and yet give no start; its text is asked for only when there is
        // one.
        const std::optional<Timecode> start = run.Start();
        timecode.push_back({{"source", run.Source()},
                            {"labels", run.Labels()},
                            {"start", start ? nlohmann::json(start->Text()) : nullptr},
                            {"breaks", run.BreakCount()}});
    }
    return {{"streams", streams},
            {"timecode", timecode},
            {"pictures_s",
             report.video ? PictureTimes(report.video->pictureSeconds) : nlohmann::json::array()},
            {"audio_s", Rounded(audioSeconds, 0.001)},
            {"not_checked", NotChecked(report)}};
}

// "loudness -21.03 LUFS, range 0.00 LU, true peak -18.05 dBTP" and the
// line-up level against the alignment levels.
std::string LoudnessText(const AudioReport& a) {
    std::string text = "  loudness ";
    // Integrated loudness is averaged over the blocks that pass a gate. When none passes there is
    // no figure to print, which is said in words.
    text += a.loudness.integratedLufs ? Printf("%.2f LUFS", *a.loudness.integratedLufs)
                                      : std::string("below the gate");
    text += Printf(", range %.2f LU", a.loudness.rangeLu);
    // A silent stream has no true peak, which is also how ShowsLeaderPictures in verify_clip.cpp
    // tells that a file is without sound.
    if (a.loudness.truePeakDbtp) {
        text += Printf(", true peak %.2f dBTP", *a.loudness.truePeakDbtp);
    }
    text += "\n";
    if (a.lineUpDbfs) {
        // The references are subtracted as constants but written out as -18 and -20 in the text,
        // so the wording has to change along with the constants. A line-up at -20 dBFS reads
        // "-2.00 dB" and then "+0.00 dB".
        text +=
            Printf("  line-up %.2f dBFS: %+.2f dB against EBU R 68 (-18 dBFS), ", *a.lineUpDbfs,
                   *a.lineUpDbfs - kEbuR68Dbfs) +
            Printf("%+.2f dB against SMPTE RP 155 (-20 dBFS)\n", *a.lineUpDbfs - kSmpteRp155Dbfs);
    }
    return text;
}

// The field order in words; JSON keeps FFmpeg's short names.
std::string FieldOrderText(const std::string& order) {
    static const std::map<std::string, std::string> kWords = {
        {"", "field order not stated"},
        {"tt", "interlaced, top field first"},
        {"bb", "interlaced, bottom field first"},
        {"tb", "interlaced, top field coded first, bottom shown first"},
        {"bt", "interlaced, bottom field coded first, top shown first"},
    };
    // An order not in the table is printed as it stands, so "progressive" needs no entry.
    const auto words = kWords.find(order);
    return words != kWords.end() ? words->second : order;
}

std::string MetadataText(const VerifyReport& report) {
    std::string text;
    if (report.videoInfo) {
        const VideoStreamInfo& v = *report.videoInfo;
        // This comes back as json null when the size is unknown, hence the is_string test before
        // the text is taken out of it.
        const nlohmann::json aspect = DisplayAspect(v);
        const std::string timecode = FirstFrameTimecode(v.timecode, report.timecode);
        // A timecode the file does not state: whose labels gave it.
        std::string by;
        for (const TimecodeRun& run : report.timecode) {
            // The first run that has a start is the one named, and only when the stream itself
            // states no timecode; a stated one needs no source beside it.
            if (v.timecode.empty() && by.empty() && run.Start()) {
                by = " (by " + run.Source() + ")";
            }
        }
        text += "metadata: " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                Printf(", %.3f fps", v.framesPerSecond) +
                (v.durationSeconds > 0.0 ? Printf(", %.3f s", v.durationSeconds) : "") +
                (v.aspectNum > 0
                     ? ", pixels " + std::to_string(v.aspectNum) + ":" + std::to_string(v.aspectDen)
                     : ", pixel shape not stated") +
                (aspect.is_string() ? " (display " + aspect.get<std::string>() + ")" : "") + ", " +
                FieldOrderText(v.fieldOrder) + ", primaries " +
                (v.primaries.empty() ? "not stated" : v.primaries) + ", transfer " +
                (v.transfer.empty() ? "not stated" : v.transfer) + ", " +
                (timecode.empty() ? "no timecode" : "timecode " + timecode) + by + "\n";
    }
    // Stands outside the video block because an audio-only clip can be checked against
    // expectations too.
    if (!report.expected.Empty()) {
        text += "checked against " + report.expected.source + "\n";
    }
    return text;
}

std::string LookedAtText(const VerifyReport& report) {
    std::string text = "looked at:";
    std::string separator = " ";
    // How long each stream was read for, from its first packet; where that
    // is not the container's time 0 (MPEG-TS starts at 1.4 s), the times
    // the reading ran between too.
    for (const StreamCoverage& s : report.coverage) {
        // A missing first timestamp is taken as 0, so the length below is then simply the end
        // time.
        const double first = s.firstSeconds.value_or(0.0);
        // The length is the end less the first timestamp: a stream from 1.4 s to 11.4 s reads "for
        // 10.000 s (its timestamps 1.400 s to 11.400 s)". The limit of 0.0005 is half the last
        // digit printed, so a start that would show as 0.000 is not mentioned.
        text += separator + (s.video ? "video" : "audio") + " stream " + std::to_string(s.index) +
                Printf(" for %.3f s", s.endSeconds - first) +
                (std::abs(first) >= 0.0005
                     ? Printf(" (its timestamps %.3f s to %.3f s)", first, s.endSeconds)
                     : std::string());
        // The first stream follows the colon after a space, the later ones after a comma.
        separator = ", ";
    }
    if (report.video && !report.video->pictureSeconds.empty()) {
        // The range is read off the first and last entries, so the times must be non-empty, as
        // tested above, and held in time order.
        const auto& times = report.video->pictureSeconds;
        text += "; " + std::to_string(times.size()) +
                (times.size() == 1 ? " picture measured" : " pictures measured") +
                Printf(" from %.3f s to %.3f s", times.front(), times.back());
    }
    text += "\n";
    for (const TimecodeRun& run : report.timecode) {
        const std::optional<Timecode> start = run.Start();
        text += "looked at: " + run.Source() + ": " + std::to_string(run.Labels()) +
                (run.Labels() == 1 ? " label" : " labels") +
                (start ? ", the first picture at " + start->Text() : std::string()) + ", " +
                (run.BreakCount() == 0 ? std::string("no break")
                                       : std::to_string(run.BreakCount()) +
                                             (run.BreakCount() == 1 ? " break" : " breaks")) +
                "\n";
    }
    for (const std::string& item : NotChecked(report)) {
        text += "not checked: " + item + "\n";
    }
    return text;
}

// A video stream's lines of the text report.
std::string VideoText(const VideoReport& v) {
    std::string text = "video stream " + std::to_string(v.stream) + ": " + Text(v.verdict);
    // The bracket depends on a card having been recognised. Every layout other than kSd is worded
    // as the float card, so a further Card value would need its own words here.
    if (v.layout) {
        text += " (" + std::string(*v.layout == Card::kSd ? "8-bit card" : "float card with ramp") +
                ", " + v.codec + " " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                " " + v.pixelFormat + ")";
    }
    text += "\n";
    // Besides "progressive", only "tff" is told apart: whatever else scan holds is printed as
    // bottom field first.
    if (v.scan != "progressive") {
        text +=
            std::string("  interlaced, ") + (v.scan == "tff" ? "top" : "bottom") + " field first\n";
    }
    for (const std::string& finding : v.findings) {
        text += "  " + finding + "\n";
    }
    // Sets the codes the pictures really hold beside what they claim to hold. R'G'B' pictures name
    // the conversion used, stated tags read "tagged", and tags filled in by a convention read
    // "read as" with that convention named after them.
    if (v.best) {
        text +=
            "  codes: " + Text(v.best->matrix) + " " + Text(v.best->range) + " range, " +
            std::to_string(v.best->bits) + "-bit scale; " +
            (v.rgb                      ? "R'G'B' pictures, converted as "
             : v.tagsConvention.empty() ? "tagged "
                                        : "read as ") +
            (v.taggedMatrixName.empty() ? "(no matrix)" : v.taggedMatrixName) + " " +
            (v.taggedRange ? Text(*v.taggedRange) : "(no range)") +
            (v.tagsConvention.empty() || v.rgb ? ""
                                               : " (by " + v.tagsConvention + "'s convention)") +
            "\n";
        // The errors are in codes of the pictures' own depth, v.bits, which is printed with them
        // because the same number means less at a greater depth: 4 codes in 10 bits are 1 code in
        // 8.
        text += Printf("  largest code error: Y %.1f, Cb %.1f, Cr %.1f", v.maxError[0],
                       v.maxError[1], v.maxError[2]) +
                " (" + std::to_string(v.bits) + "-bit codes)\n";
    }
    if (v.ramp) {
        // Whole codes are enough for reading; the JSON keeps tenths.
        text += Printf("  ramp: %.0f to %.0f, ", v.ramp->first, v.ramp->last) +
                (v.ramp->monotonic ? "rising steadily" : "not monotonic") + "\n";
    }
    text += "  " + std::to_string(v.pictures) +
            (v.pictures == 1 ? " picture sampled, " : " pictures sampled, ") +
            (v.still ? "a still picture" : "a changing picture") + "\n";
    return text;
}

// An audio stream's lines of the text report.
std::string AudioText(const AudioReport& a) {
    std::string streams = "audio stream " + std::to_string(a.stream);
    // A set of mono tracks is one report over several streams, named by its first and last: tracks
    // 1 to 6 read "audio streams 1-6".
    if (a.streams.size() > 1) {
        streams = "audio streams " + std::to_string(a.streams.front()) + "-" +
                  std::to_string(a.streams.back());
    }
    std::string text = streams + ": " + Text(a.verdict) + " (" +
                       (a.signal ? *a.signal : std::string("no Testora signal")) + ", " + a.codec +
                       " " + a.layout + " " + std::to_string(a.sampleRate) + " Hz)\n";
    for (const ClipFault& fault : a.faults) {
        text += FaultText(fault);
    }
    for (const std::string& note : a.notes) {
        text += "  note: " + note + "\n";
    }
    if (a.offsetMs) {
        text += Printf("  offset %+.2f ms (positive: audio late)\n", *a.offsetMs);
    }
    text += LoudnessText(a);
    for (const AudioChannelResult& c : a.channels) {
        // A negative track marks a channel the set has no track for. Nothing was measured for it,
        // so its line ends here, before levels and tones that would be mere defaults. Channels
        // count from 1 in the text, one more than the JSON's index.
        if (c.track && *c.track < 0) {
            text += "  " + std::to_string(c.index + 1) + " " + c.layoutName + ": no track\n";
            continue;
        }
        // The order of the cases matters. A recognised identity wins; a plain tone signal is
        // judged by whether a frequency was found, before the identity cases are reached; then
        // comes a clip too short for the channel's turn; and what is left has no identity.
        text +=
            "  " + std::to_string(c.index + 1) + " " +
            (c.layoutName.empty() ? std::string("-") : c.layoutName) +
            (c.track ? " (audio stream " + std::to_string(*c.track) + ")" : std::string()) + ": " +
            (c.carries                         ? *c.carries
             : a.signal && *a.signal == "tone" ? std::string(c.frequencyHz ? "tone" : "no tone")
             : c.unheard ? "not heard: the clip ends before " + c.expected.value_or("") + " sounds"
                         : std::string("no identity"));
        // The level as it is and against the module's, side by side.
        if (c.levelDbfs) {
            text += Printf(", %.2f dBFS", *c.levelDbfs);
        }
        if (c.gainDb) {
            // The gain goes in brackets after a printed level, as in ", -18.05 dBFS (-0.05 dB
            // against the module's)", and stands on its own after a comma when there is none.
            text += Printf(c.levelDbfs ? " (%+.2f dB against the module's)"
                                       : ", %+.2f dB against the module's",
                           *c.gainDb);
        }
        // The identification tone where the channel carries one.
        if (c.toneHz || c.frequencyHz) {
            // The identification tone is preferred to the general frequency when both are known.
            // The condition above guarantees one of them, so the final 0.0 is never printed.
            text += Printf(", %.1f Hz", c.toneHz.value_or(c.frequencyHz.value_or(0.0)));
        }
        text += (c.polarity ? ", " + Text(*c.polarity) : std::string()) + "\n";
    }
    return text;
}

}  // namespace

// A stream's own fault list is not looked at, only its verdict. Code that adds a fault to an audio
// report must therefore also set the verdict to kFaults, as ReportMissingTrack does. Faults of
// timing and leader count because ReadClip copies them into report.faults.
bool AllIntact(const VerifyReport& report) {
    // A report with neither pictures nor sound is not intact: with nothing measured, an empty
    // fault list proves nothing. Problems fail the clip as faults do, but notes do not.
    if ((!report.video && report.audio.empty()) || !report.faults.empty() ||
        !report.problems.empty()) {
        return false;
    }
    // Having no video is no failure in itself, so an audio-only clip can be intact.
    if (report.video && report.video->verdict != VideoVerdict::kIntact) {
        return false;
    }
    for (const AudioReport& a : report.audio) {
        if (a.verdict != AudioVerdict::kIntact) {
            return false;
        }
    }
    return true;
}

nlohmann::json ReportJson(const VerifyReport& report) {
    nlohmann::json audio = nlohmann::json::array();
    for (const AudioReport& a : report.audio) {
        audio.push_back(AudioJson(a));
    }
    nlohmann::json json = {
        {"file", report.file},
        {"verdict", AllIntact(report) ? "intact" : "faults"},
        {"video", report.video ? VideoJson(*report.video) : nlohmann::json(nullptr)},
        {"video_streams", VideoStreamsJson(report)},
        {"audio", audio},
        {"faults", FaultsJson(report.faults)},
        {"metadata", MetadataJson(report)},
        {"expected", ExpectationsJson(report.expected)},
        {"container", ContainerJson(report.container)},
        {"looked_at", LookedAtJson(report)},
        {"notes", report.notes},
        {"problems", report.problems}};
    // Adds the timing keys to this same object, so it has to run after the object is built and
    // before it is returned.
    AddTimingJson(report.timing, json);
    return json;
}

std::string ReportText(const VerifyReport& report) {
    // The verdict comes first and the file's faults directly after it, so the outcome and its
    // causes are read before any measurements.
    std::string text = report.file + ": " + (AllIntact(report) ? "intact" : "faults found") + "\n";
    for (const ClipFault& fault : report.faults) {
        text += FaultText(fault);
    }
    if (report.video) {
        text += VideoText(*report.video);
    }
    for (const AudioReport& a : report.audio) {
        text += AudioText(a);
    }
    // These lines count against the verdict on the first line, unlike the notes further down,
    // which only inform.
    for (const std::string& problem : report.problems) {
        text += "problem: " + problem + "\n";
    }
    text += TimingText(report.timing);
    text += MetadataText(report);
    for (const std::string& note : report.notes) {
        text += "note: " + note + "\n";
    }
    // Placed last so that the report ends with the limits of the check: what was read, and what
    // was not.
    text += LookedAtText(report);
    return text;
}

}  // namespace host::verify
