/*
 * Turns a clip's measured timing into faults, JSON and text for the report. ContainerSync builds a
 * SyncReport from the audio analysis and has JudgeWindows fill its verdicts; TimingFaults,
 * AddTimingJson and TimingText then read a finished ClipTiming without changing it. The verdicts
 * in within must therefore be filled before either writer runs, since both only copy them. The
 * breaks come from the continuity report already sorted into dropped, repeated, frozen and jumped,
 * and are counted or listed here, not judged again.
 */
#include "verify/clip_timing.h"

#include <algorithm>
#include <cmath>

#include "verify/wording.h"

namespace host::verify {
namespace {

// An absent measurement is written as null, so a reader can tell it from a measured zero.
nlohmann::json OrNull(const std::optional<double>& value, double step) {
    return value ? nlohmann::json(Rounded(*value, step)) : nlohmann::json(nullptr);
}

// A drop lies between two pictures, so its frame is the last one before the gap ("after_frame"); a
// repeat or a freeze is of the frame itself ("frame"). No events give an empty array, not null.
nlohmann::json EventsJson(const std::vector<ContinuityEvent>& events, bool after) {
    nlohmann::json list = nlohmann::json::array();
    for (const ContinuityEvent& e : events) {
        // Each inner pair starts with a string, which is what makes nlohmann::json build an object
        // here and not an array of arrays.
        list.push_back({{after ? "after_frame" : "frame", e.frame},
                        {"count", e.count},
                        {"timecode", e.timecode},
                        {"seconds", Rounded(e.seconds, 0.001)}});
    }
    return list;
}

// A jump is told by its two ends. AnalyseContinuity gives each jump a count of 1, so the count is
// left out; to_frame is below after_frame when the codes go back.
nlohmann::json JumpsJson(const std::vector<ContinuityEvent>& jumps) {
    nlohmann::json list = nlohmann::json::array();
    for (const ContinuityEvent& e : jumps) {
        list.push_back({{"after_frame", e.frame},
                        {"to_frame", e.toFrame},
                        {"timecode", e.timecode},
                        {"seconds", Rounded(e.seconds, 0.001)}});
    }
    return list;
}

nlohmann::json SyncJson(const SyncReport& sync) {
    // Stays null when there is no offset to judge, which keeps "not judged" apart from "outside".
    nlohmann::json within = nullptr;
    if (sync.within) {
        within = nlohmann::json::object();
        // The verdicts carry no names of their own: entry w belongs to kSyncWindows[w], the order
        // JudgeWindows fills them in.
        for (std::size_t w = 0; w < kSyncWindowCount; ++w) {
            within[kSyncWindows[w].name] = (*sync.within)[w];
        }
    }
    nlohmann::json changes = nlohmann::json::array();
    for (const OffsetChange& change : sync.changes) {
        changes.push_back({{"from_s", Rounded(change.seconds, 0.001)},
                           {"offset_ms", Rounded(change.offsetMs, 0.01)}});
    }
    // Stream 0 is a real index and -1 stands for none measured, so the test is >= 0 and -1 goes
    // out as null.
    return {{"offset_ms", OrNull(sync.offsetMs, 0.01)},
            {"measured_from", sync.measuredFrom},
            {"stream", sync.stream >= 0 ? nlohmann::json(sync.stream) : nlohmann::json(nullptr)},
            {"drift_ppm", OrNull(sync.driftPpm, 0.1)},
            {"marks_paired", sync.pairs},
            {"changes", changes},
            {"within", within}};
}

// first_frame and last_frame are null when no code was read; source_fps is null too when fewer
// than two were, or when the file's rate is not above zero.
nlohmann::json ContinuityJson(const ContinuityReport& c) {
    return {{"pictures", c.picturesDecoded},
            {"frames_read", c.framesRead},
            {"first_frame", c.firstFrame ? nlohmann::json(*c.firstFrame) : nlohmann::json(nullptr)},
            {"last_frame", c.lastFrame ? nlohmann::json(*c.lastFrame) : nlohmann::json(nullptr)},
            {"dropped", EventsJson(c.dropped, true)},
            {"repeated", EventsJson(c.repeated, false)},
            {"frozen", EventsJson(c.frozen, false)},
            {"jumps", JumpsJson(c.jumps)},
            {"file_fps", Rounded(c.fileFps, 0.001)},
            {"source_fps", OrNull(c.sourceFps, 0.001)},
            {"converted", c.converted}};
}

// Only a count of 1 takes the singular, so zero reads "0 frames".
std::string Plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The lines are grouped by kind, not merged by time; within a kind they keep the report's order.
// Without breaks the text is empty and adds nothing to the caller's.
std::string ContinuityLines(const ContinuityReport& c) {
    std::string text;
    for (const ContinuityEvent& e : c.dropped) {
        text += "  " + Plural(e.count, "frame", "frames") + " dropped after frame " +
                std::to_string(e.frame) + ", at " + e.timecode + "\n";
    }
    // The count is of showings beyond the expected ones: frame 100 on three pictures of an
    // unconverted clip is 3 - 1, "repeated 2 times", timed at the first extra picture.
    for (const ContinuityEvent& e : c.repeated) {
        text += "  frame " + std::to_string(e.frame) + " repeated " +
                Plural(e.count, "time", "times") + ", at " + e.timecode + "\n";
    }
    for (const ContinuityEvent& e : c.frozen) {
        text += "  frozen on frame " + std::to_string(e.frame) + " for " +
                Plural(e.count, "more picture", "more pictures") + ", at " + e.timecode + "\n";
    }
    for (const ContinuityEvent& e : c.jumps) {
        text += "  jumped from frame " + std::to_string(e.frame) + " to frame " +
                std::to_string(e.toFrame) + ", at " + e.timecode + "\n";
    }
    return text;
}

}  // namespace

// Takes the first stream that has an offset and looks no further. measuredFrom keeps its default,
// kContainer, which is what later keeps this offset from being raised as a fault.
SyncReport ContainerSync(const std::vector<AudioReport>& audio) {
    SyncReport sync;
    for (const AudioReport& a : audio) {
        if (a.offsetMs) {
            sync.stream = a.stream;
            sync.offsetMs = a.offsetMs;
            if (a.speedRatio) {
                // A ratio below 1 gives a positive drift, audio falling later: 0.9999 gives 1 /
                // 0.9999 - 1, about +100 ppm.
                sync.driftPpm = (1.0 / *a.speedRatio - 1.0) * 1e6;
                sync.drifts = true;
            }
            break;
        }
    }
    // Called even when no stream had an offset, in which case within is left unset. With no
    // further offsets to pass, the verdicts rest on the one offset.
    JudgeWindows(sync, {});
    return sync;
}

// A window holds only if the report's offset and every one in offsetsMs lie inside it: 10, 12 and
// 70 ms fail a window that ends at 60 ms late, though the first two fit. An empty list leaves
// offsetMs to decide alone.
void JudgeWindows(SyncReport& sync, const std::vector<double>& offsetsMs) {
    if (!sync.offsetMs) {
        // Clears verdicts an earlier call may have left, so none outlives its offset.
        sync.within.reset();
        return;
    }
    std::array<bool, kSyncWindowCount> within{};
    for (std::size_t w = 0; w < kSyncWindowCount; ++w) {
        within[w] = Within(kSyncWindows[w], *sync.offsetMs);
        for (double offset : offsetsMs) {
            within[w] = within[w] && Within(kSyncWindows[w], offset);
        }
    }
    sync.within = within;
}

std::vector<ClipFault> TimingFaults(const ClipTiming& timing) {
    std::vector<ClipFault> faults;
    if (const auto& c = timing.continuity) {
        // Counts events, not frames: one drop of five frames is one break. However many there are,
        // they make a single fault.
        const std::size_t breaks =
            c->dropped.size() + c->repeated.size() + c->frozen.size() + c->jumps.size();
        if (breaks > 0) {
            faults.push_back(
                {FaultCode::kContinuity, "the pictures' frame codes break " +
                                             Plural(std::int64_t(breaks), "time", "times") +
                                             " (frames dropped, repeated, frozen or jumped)"});
        }
    }
    const SyncReport& sync = timing.sync;
    // An offset against the container's start is reported but is no fault. The comparison is
    // strict, so an offset of exactly the tolerance passes.
    if (sync.measuredFrom != SyncSource::kContainer && sync.offsetMs &&
        std::abs(*sync.offsetMs) > kOffsetToleranceMs) {
        // The figure is printed without its sign because the word carries it: -52.5 reads "52.50
        // ms early".
        faults.push_back(
            {FaultCode::kSyncOffset,
             Printf("the sound is %.2f ms ", std::abs(*sync.offsetMs)) +
                 (*sync.offsetMs > 0 ? "late" : "early") + " against its pictures, by the " +
                 (sync.measuredFrom == SyncSource::kMarks ? "sync marks"
                                                          : "signal and the frame codes")});
    }
    return faults;
}

// Sets all three keys whatever was measured, so a reader can count on finding them; a missing part
// is null.
void AddTimingJson(const ClipTiming& timing, nlohmann::json& report) {
    report["sync"] = SyncJson(timing.sync);
    report["continuity"] =
        timing.continuity ? ContinuityJson(*timing.continuity) : nlohmann::json(nullptr);
    nlohmann::json leader = nullptr;
    if (timing.leader) {
        // Set to null first so the key is there even when no 2-pop was found.
        leader = {{"two_pop", nullptr}};
        if (const auto& pop = timing.leader->twoPop) {
            leader["two_pop"] = {{"frame", pop->frame},
                                 {"timecode", pop->timecode},
                                 {"audio_offset_ms", OrNull(pop->audioOffsetMs, 0.01)}};
        }
        leader["programme"] = nullptr;
        if (const auto& from = timing.leader->programmeFrom) {
            leader["programme"] = {{"frame", timing.leader->programmeFrame}, {"from", *from}};
        }
        nlohmann::json pictures = nlohmann::json::array();
        for (const LeaderPictureCheck& c : timing.leader->pictures) {
            // number is written only above zero, and null otherwise; found is null when the
            // picture has no reading to compare with expected.
            pictures.push_back(
                {{"part", kLeaderPartNames[std::size_t(c.part)]},
                 {"number", c.number > 0 ? nlohmann::json(c.number) : nlohmann::json(nullptr)},
                 {"frame", c.frame},
                 {"timecode", c.timecode},
                 {"expected", Text(c.expected)},
                 {"found", c.found ? nlohmann::json(Text(*c.found)) : nlohmann::json(nullptr)}});
        }
        leader["pictures"] = pictures;
    }
    report["leader"] = leader;
}

// Leaves out the parts that were not measured, so the text can be empty. Every line ends in a
// newline, which lets the sections be joined as they are.
std::string TimingText(const ClipTiming& timing) {
    std::string text;
    const SyncReport& sync = timing.sync;
    if (sync.offsetMs) {
        // Adding 0.0 turns a negative zero into a positive one: -0.003 can round to -0.0, which
        // %+.2f would print as "-0.00".
        text += Printf("sync: offset %+.2f ms (positive: audio late), ",
                       Rounded(*sync.offsetMs, 0.01) + 0.0);
        switch (sync.measuredFrom) {
            case SyncSource::kMarks:
                text += "from the sync marks (" +
                        Plural(std::int64_t(sync.pairs), "flash and burst", "flashes and bursts") +
                        ")";
                break;
            case SyncSource::kSignal:
                text += "from the signal's pattern and the pictures' frame codes";
                break;
            case SyncSource::kContainer:
                text += "measured against the container's start (no marks in the essence)";
                break;
        }
        text += "\n";
        // A drift too small to resolve is still told for marks, with a note saying so; from
        // another source it is left out.
        if (sync.driftPpm && (sync.drifts || sync.measuredFrom == SyncSource::kMarks)) {
            text += Printf("  drift %+.1f ppm", Rounded(*sync.driftPpm, 0.1) + 0.0) +
                    (sync.drifts ? "" : " (within what the marks resolve)") + "\n";
        }
        for (const OffsetChange& change : sync.changes) {
            text += Printf("  the offset becomes %+.2f ms at %.3f s\n", change.offsetMs,
                           change.seconds);
        }
        if (sync.within) {
            // This space and the one the first window adds make the two-space indent; later
            // windows follow on the same line after "; ".
            text += " ";
            for (std::size_t w = 0; w < kSyncWindowCount; ++w) {
                const SyncWindow& window = kSyncWindows[w];
                text +=
                    std::string(w == 0 ? " " : "; ") + window.text +
                    Printf(" (%.0f ms early to %.0f ms late): ", window.earlyMs, window.lateMs) +
                    ((*sync.within)[w] ? "within" : "outside");
            }
            text += "\n";
        }
    }
    if (const auto& c = timing.continuity) {
        text += "continuity: " + Plural(c->framesRead, "frame code", "frame codes") + " read of " +
                Plural(c->picturesDecoded, "picture", "pictures");
        // Testing firstFrame is enough to read lastFrame, as AnalyseContinuity sets both together.
        if (c->firstFrame) {
            text += ", frames " + std::to_string(*c->firstFrame) + " to " +
                    std::to_string(*c->lastFrame);
        }
        text += "\n";
        // Without a conversion the two rates may still differ by up to kSameRateShare, so only the
        // file's is told.
        if (c->sourceFps) {
            text += c->converted ? Printf("  made at %.3f fps, converted to the file's %.3f fps\n",
                                          *c->sourceFps, c->fileFps)
                                 : Printf("  made at the file's rate, %.3f fps\n", c->fileFps);
        }
        text += ContinuityLines(*c);
    }
    if (timing.leader) {
        if (const auto& pop = timing.leader->twoPop) {
            text +=
                "leader: 2-pop on picture " + std::to_string(pop->frame) + " at " + pop->timecode;
            if (pop->audioOffsetMs) {
                text += Printf(", its pip %+.2f ms (positive: late)", *pop->audioOffsetMs);
            } else {
                text += ", no pip heard with it";
            }
            text += "\n";
        } else {
            text += "leader: no 2-pop found\n";
        }
        // For a programme placed from the essence, a 2-pop without a pip offset selects the
        // wording about flashes; otherwise the pips are named.
        if (const auto& from = timing.leader->programmeFrom) {
            text += "  the programme from picture " +
                    std::to_string(timing.leader->programmeFrame) +
                    (*from == LeaderSource::kRecord ? ", as the export's record says\n"
                     : timing.leader->twoPop && !timing.leader->twoPop->audioOffsetMs
                         ? ", found from the essence (the countdown's flashes a second apart; "
                           "no pip was heard): the file keeps no record of a leader\n"
                         : ", found from the essence (the countdown's pips a second apart and "
                           "its 2-pop's flash): the file keeps no record of a leader\n");
        }
        const std::vector<LeaderPictureCheck>& pictures = timing.leader->pictures;
        if (!pictures.empty()) {
            const auto right = std::count_if(pictures.begin(), pictures.end(),
                                             [](const LeaderPictureCheck& c) { return c.Right(); });
            // Each part read, once, in the order read.
            std::string parts;
            std::vector<LeaderPartRead> said;
            for (const LeaderPictureCheck& c : pictures) {
                if (std::find(said.begin(), said.end(), c.part) != said.end()) {
                    continue;
                }
                said.push_back(c.part);
                // Indexed by the value of LeaderPartRead, so the entries must keep that enum's
                // order, and a new part needs its own entry or the lookup runs past the end.
                static constexpr std::array<const char*, 5> kParts = {
                    "the countdown's flashes white", "its numbers figures on black",
                    "its black black", "its bars the card", "its slate a figure on black"};
                parts += (parts.empty() ? "" : ", ") + std::string(kParts[std::size_t(c.part)]);
            }
            text += "  its pictures read: " + std::to_string(right) + " of " +
                    std::to_string(pictures.size()) + " as they should be (" + parts + ")\n";
        }
    }
    return text;
}

}  // namespace host::verify
