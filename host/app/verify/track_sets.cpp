#include "verify/track_sets.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "marks/sync_marks.h"
#include "verify/audio_analysis.h"
#include "verify/signal_features.h"
#include "verify/tone_bursts.h"
#include "verify/wording.h"

namespace host::verify {
namespace {

// Samples held a track at most while the sets are not known, whatever the
// tracks' count and rate (32 MB in all).
constexpr double kMostHeldSamples = 8.0 * 1024 * 1024;

// The widths a set is tried at, the wider first: a 5.1 set's first two
// tracks would pass for a stereo pair of its identities' no more than the
// pair for a 5.1 set.
constexpr int kSetWidths[] = {6, 2};

// Where the sync marks' bursts are in the channels' first length samples:
// each burst's first sample and the most a burst lasts. The bursts sound on
// every track at once, a set's channels whose turn has not come among them.
std::vector<std::pair<std::int64_t, std::int64_t>> SyncBursts(int rate,
                                                              const float* const* channels,
                                                              int count, std::int64_t length) {
    if (count <= 0 || length <= 0) {
        return {};
    }
    ToneBurstFinder finder(rate, count, {marks::kBurstHz, marks::kAccentBurstHz});
    finder.Add(channels, length);
    const auto longest = std::int64_t(std::ceil(kLongestBurstMs * rate / 1000.0));
    std::vector<std::pair<std::int64_t, std::int64_t>> bursts;
    for (const ToneBurst& burst : finder.Finish()) {
        bursts.emplace_back(std::int64_t(std::floor(burst.sample)), longest);
    }
    return bursts;
}

// Whether a track is silent but for the sync marks' bursts.
bool Silent(const std::vector<float>& samples, int rate) {
    const auto quiet = [](float x) { return std::abs(x) < kQuietLevel; };
    if (std::all_of(samples.begin(), samples.end(), quiet)) {
        return true;
    }
    const float* const channel = samples.data();
    std::int64_t from = 0;
    for (const auto& [first, count] : SyncBursts(rate, &channel, 1, std::int64_t(samples.size()))) {
        const std::int64_t to = std::clamp<std::int64_t>(first, from, std::ssize(samples));
        if (!std::all_of(samples.begin() + from, samples.begin() + to, quiet)) {
            return false;
        }
        from = std::min<std::int64_t>(std::max(from, first + count), std::ssize(samples));
    }
    return std::all_of(samples.begin() + from, samples.end(), quiet);
}

// The report of tracks [first, first + count) read as the first channels
// of a stream of width channels, the rest silent, from their held samples.
std::optional<AudioReport> Trial(const ModuleSession& session,
                                 const std::vector<AudioStreamInfo>& tracks,
                                 const std::vector<std::vector<float>>& held, std::size_t first,
                                 std::size_t count, int width) {
    std::size_t length = held[first].size();
    for (std::size_t t = first; t < first + count; ++t) {
        length = std::min(length, held[t].size());
    }
    if (length == 0) {
        return std::nullopt;
    }
    std::vector<int> order(std::size_t(width), -1);
    for (std::size_t c = 0; c < count; ++c) {
        order[c] = int(first + c);
    }
    AudioStreamInfo info = JoinTracks(tracks, order);
    info.startSeconds = 0.0;
    const std::vector<float> silence(length, 0.0f);
    std::vector<const float*> channels;
    for (int c = 0; c < width; ++c) {
        channels.push_back(std::size_t(c) < count ? held[first + std::size_t(c)].data()
                                                  : silence.data());
    }
    AudioAnalysis analysis(session, info, 0.0);
    analysis.AddSamples(channels.data(), std::int64_t(length));
    // The bursts are left out, as the stream's analysis leaves them out
    // once the set is read.
    for (const auto& [at, span] :
         SyncBursts(info.sampleRate, channels.data(), int(count), std::int64_t(length))) {
        analysis.LeaveOut(at, span);
    }
    return analysis.Finish();
}

std::optional<TrackSet> SetOf(const ModuleSession& session,
                              const std::vector<AudioStreamInfo>& tracks,
                              const std::vector<std::vector<float>>& held, std::size_t first,
                              std::size_t count, int width);

// The set tracks [first, ...) make at this width, if they make one: its
// tracks' places per channel and the identities none carries.
std::optional<TrackSet> SetAt(const ModuleSession& session,
                              const std::vector<AudioStreamInfo>& tracks,
                              const std::vector<std::vector<float>>& held, std::size_t first,
                              int width) {
    const std::size_t count = std::min(tracks.size() - first, std::size_t(width));
    if (count + 1 < std::size_t(width)) {
        return std::nullopt;
    }
    // A full run, else one short of it: a track of another set after a set
    // short of a track pulls the run away from the signal. The track left
    // out must hold enough to be judged another set's: one that holds under
    // half what the longest does started far later, or stopped, and tells
    // nothing of the set it belongs to.
    std::optional<TrackSet> set = SetOf(session, tracks, held, first, count, width);
    std::size_t longest = 0;
    for (const std::vector<float>& h : held) {
        longest = std::max(longest, h.size());
    }
    const bool lastJudged = 2 * held[first + count - 1].size() >= longest;
    if (!set && count == std::size_t(width) && lastJudged) {
        set = SetOf(session, tracks, held, first, count - 1, width);
    }
    return set;
}

// The set tracks [first, first + count) make at this width, if they do.
std::optional<TrackSet> SetOf(const ModuleSession& session,
                              const std::vector<AudioStreamInfo>& tracks,
                              const std::vector<std::vector<float>>& held, std::size_t first,
                              std::size_t count, int width) {
    const std::optional<AudioReport> report = Trial(session, tracks, held, first, count, width);
    const bool folded =
        report && std::any_of(report->faults.begin(), report->faults.end(),
                              [](const ClipFault& f) { return f.code == FaultCode::kFoldDown; });
    if (!report || !report->signal || *report->signal == "tone" || folded) {
        return std::nullopt;
    }
    // The run ends before the first track that sounds but carries none of
    // the signal's identities: it belongs to another set.
    std::size_t members = 0;
    std::size_t carriers = 0;
    while (members < count) {
        const bool carries = report->channels[members].carries.has_value();
        if (!carries && !Silent(held[first + members], tracks[0].sampleRate)) {
            break;
        }
        carriers += carries ? 1 : 0;
        ++members;
    }
    // A set one short of its width is read when most of its tracks carry
    // an identity: which one is missing is told from their order.
    const bool whole = members == std::size_t(width);
    if (members + 1 < std::size_t(width) || carriers == 0 || (!whole && 2 * carriers <= members)) {
        return std::nullopt;
    }
    std::vector<std::string> missing;
    for (int c = 0; c < width; ++c) {
        const std::optional<std::string>& expected = report->channels[std::size_t(c)].expected;
        const bool carried = std::any_of(
            report->channels.begin(), report->channels.begin() + std::ptrdiff_t(members),
            [&](const AudioChannelResult& channel) { return channel.carries == expected; });
        if (expected && !carried) {
            missing.push_back(*expected);
        }
    }
    TrackSet set;
    set.tracks.assign(std::size_t(width), -1);
    // The tracks keep their order; a missing one leaves out the channel of
    // its identity (the last when that is not one channel's). Beside a
    // silent track, the missing channel is the one that puts the most
    // tracks on their own identities' channels; where two places do as
    // well, either identity may be the one missing, and both are named.
    std::size_t absent = std::size_t(width);
    if (!whole) {
        absent = std::size_t(width) - 1;
        std::vector<std::string> absentOnes = missing;
        if (missing.size() == 1) {
            for (int c = 0; c < width; ++c) {
                if (report->channels[std::size_t(c)].expected == missing.front()) {
                    absent = std::size_t(c);
                }
            }
        } else if (missing.size() == members + 1 - carriers) {
            absentOnes.clear();
            int best = -1;
            for (std::size_t a = 0; a < std::size_t(width); ++a) {
                const std::optional<std::string>& expected = report->channels[a].expected;
                if (!expected ||
                    std::find(missing.begin(), missing.end(), *expected) == missing.end()) {
                    continue;
                }
                int matches = 0;
                for (std::size_t m = 0; m < members; ++m) {
                    const std::size_t c = m < a ? m : m + 1;
                    const auto& carries = report->channels[m].carries;
                    matches += carries && carries == report->channels[c].expected ? 1 : 0;
                }
                if (matches > best) {
                    best = matches;
                    absent = a;
                    absentOnes.clear();
                }
                if (matches == best) {
                    absentOnes.push_back(*expected);
                }
            }
        }
        set.missingUntold = absentOnes.size() > 1;
        for (std::size_t i = 0; i < absentOnes.size(); ++i) {
            set.missing += (i == 0                       ? ""
                            : i + 1 == absentOnes.size() ? " or "
                                                         : ", ") +
                           absentOnes[i];
        }
    }
    std::size_t next = first;
    for (std::size_t c = 0; c < std::size_t(width); ++c) {
        if (c != absent) {
            set.tracks[c] = int(next++);
        }
    }
    set.info = JoinTracks(tracks, set.tracks, set.missing);
    return set;
}

TrackSet Alone(const std::vector<AudioStreamInfo>& tracks, std::size_t track) {
    return TrackSet{tracks[track], {int(track)}, "", false, ""};
}

// The note of tracks read alone or in the file's order from too few
// samples to show an identification's pattern, "" for long enough or silent.
std::string TooShortNote(const std::vector<AudioStreamInfo>& tracks,
                         const std::vector<std::vector<float>>& held, const std::vector<int>& set) {
    const double rate = tracks[0].sampleRate;
    std::size_t shortest = held[std::size_t(set[0])].size();
    bool sounds = false;
    for (int t : set) {
        shortest = std::min(shortest, held[std::size_t(t)].size());
        sounds = sounds || !Silent(held[std::size_t(t)], int(rate));
    }
    if (!sounds || double(shortest) >= kPatternSeconds * rate) {
        return "";
    }
    return Printf(
               "the mono tracks are too short to tell which make a set: %.2f s, where the "
               "identifications show their patterns only after %.2f s (EBU stereo's first gap "
               "is at 2.75 s); ",
               double(shortest) / rate, kPatternSeconds) +
           (set.size() == 1 ? "this track is read alone" : "these tracks are read in order");
}

}  // namespace

bool ReadAsTrackSets(const std::vector<AudioStreamInfo>& streams) {
    return streams.size() >= 2 &&
           std::all_of(streams.begin(), streams.end(), [&](const AudioStreamInfo& s) {
               return s.channelCount == 1 && s.sampleRate == streams[0].sampleRate;
           });
}

std::vector<TrackSet> FindTrackSets(const ModuleSession& session,
                                    const std::vector<AudioStreamInfo>& tracks,
                                    const std::vector<std::vector<float>>& held) {
    std::vector<TrackSet> sets;
    bool found = false;
    for (std::size_t first = 0; first < tracks.size();) {
        std::optional<TrackSet> set;
        for (int width : kSetWidths) {
            if (!set) {
                set = SetAt(session, tracks, held, first, width);
            }
        }
        if (!set) {
            sets.push_back(Alone(tracks, first));
            sets.back().note = TooShortNote(tracks, held, {int(first)});
            ++first;
            continue;
        }
        found = true;
        first += std::size_t(
            std::count_if(set->tracks.begin(), set->tracks.end(), [](int t) { return t >= 0; }));
        sets.push_back(std::move(*set));
    }
    if (!found && (tracks.size() == 2 || tracks.size() == 6)) {
        std::vector<int> order(tracks.size());
        for (std::size_t t = 0; t < order.size(); ++t) {
            order[t] = int(t);
        }
        return {TrackSet{JoinTracks(tracks, order), order, "", false,
                         TooShortNote(tracks, held, order)}};
    }
    return sets;
}

struct TrackSetReader::State {
    const ModuleSession& session;
    std::vector<AudioStreamInfo> tracks;
    Handlers handlers;
    std::vector<std::vector<float>> held;  // per track, until the sets are found
    std::size_t holding;                   // samples a track to find the sets by
    std::size_t mostWaiting;
    bool found = false;
    std::vector<TrackSet> sets;
    // Per track: its set and its place among the set's present tracks.
    std::vector<std::pair<std::size_t, std::size_t>> placeOf;
    std::vector<std::vector<std::vector<float>>> waiting;  // [set][present track]
    std::vector<bool> broken;
    std::vector<float> silence;

    State(const ModuleSession& moduleSession, std::vector<AudioStreamInfo> given, Handlers h)
        : session(moduleSession), tracks(std::move(given)), handlers(std::move(h)) {
        const int rate = tracks.empty() ? 0 : tracks[0].sampleRate;
        held.resize(tracks.size());
        holding = std::size_t(
            std::min(kIdentifyingSeconds * rate,
                     kMostHeldSamples / double(std::max<std::size_t>(1, tracks.size()))));
        mostWaiting = std::size_t(kMostWaitingSeconds * rate);
    }

    // The sets from what is held; a set whose tracks' headers put them
    // apart is read track by track.
    void Find() {
        found = true;
        for (TrackSet& set : FindTrackSets(session, tracks, held)) {
            std::vector<AudioStreamInfo> members;
            for (int t : set.tracks) {
                if (t >= 0) {
                    members.push_back(tracks[std::size_t(t)]);
                }
            }
            std::string apart = members.size() > 1 ? TracksApart(members) : "";
            if (apart.empty() && members.size() > 1) {
                apart = HeldApart(set);
            }
            if (apart.empty()) {
                sets.push_back(std::move(set));
                continue;
            }
            handlers.fault({FaultCode::kTracksMisaligned, apart});
            for (int t : set.tracks) {
                if (t >= 0) {
                    sets.push_back(Alone(tracks, std::size_t(t)));
                }
            }
        }
        placeOf.assign(tracks.size(), {0, 0});
        waiting.resize(sets.size());
        broken.assign(sets.size(), false);
        for (std::size_t s = 0; s < sets.size(); ++s) {
            for (int t : sets[s].tracks) {
                if (t >= 0) {
                    placeOf[std::size_t(t)] = {s, waiting[s].size()};
                    waiting[s].emplace_back();
                }
            }
        }
        handlers.sets(sets);
        std::vector<std::vector<float>> samples = std::move(held);
        held.clear();
        for (std::size_t t = 0; t < samples.size(); ++t) {
            Append(t, samples[t].data(), std::int64_t(samples[t].size()));
        }
        for (std::size_t s = 0; s < sets.size(); ++s) {
            Flush(s);
        }
    }

    // A set's tracks whose samples came far apart, though their headers put
    // them together: one holds under half what another does when the sets
    // are found (it starts far later, or has stopped).
    std::string HeldApart(const TrackSet& set) const {
        int longest = -1;
        int shortest = -1;
        for (int t : set.tracks) {
            if (t < 0) {
                continue;
            }
            if (longest < 0 || held[std::size_t(t)].size() > held[std::size_t(longest)].size()) {
                longest = t;
            }
            if (shortest < 0 || held[std::size_t(t)].size() < held[std::size_t(shortest)].size()) {
                shortest = t;
            }
        }
        const std::size_t most = held[std::size_t(longest)].size();
        const std::size_t least = held[std::size_t(shortest)].size();
        if (2 * least >= most) {
            return "";
        }
        const double rate = tracks[0].sampleRate;
        return "the mono tracks do not line up: audio stream " +
               std::to_string(tracks[std::size_t(shortest)].index) +
               Printf(" had given %.3f s of samples where stream ", double(least) / rate) +
               std::to_string(tracks[std::size_t(longest)].index) +
               Printf(" had given %.3f s (it starts far later, or has stopped)",
                      double(most) / rate);
    }

    // A track's samples into its set's, and the set's channels handed on
    // as far as all its tracks reach.
    void Join(std::size_t track, const float* samples, std::int64_t count) {
        Append(track, samples, count);
        Flush(placeOf[track].first);
    }

    void Append(std::size_t track, const float* samples, std::int64_t count) {
        const auto [s, place] = placeOf[track];
        if (!broken[s] && count > 0) {
            waiting[s][place].insert(waiting[s][place].end(), samples, samples + count);
        }
    }

    void Flush(std::size_t s) {
        auto& tracksWaiting = waiting[s];
        if (broken[s] || tracksWaiting.empty()) {
            return;
        }
        std::size_t ready = tracksWaiting[0].size();
        for (const auto& other : tracksWaiting) {
            ready = std::min(ready, other.size());
        }
        if (ready > 0) {
            if (silence.size() < ready) {
                silence.resize(ready, 0.0f);
            }
            std::vector<const float*> channels;
            std::size_t next = 0;
            for (int t : sets[s].tracks) {
                channels.push_back(t >= 0 ? tracksWaiting[next++].data() : silence.data());
            }
            handlers.samples(s, channels.data(), std::int64_t(ready));
            for (auto& other : tracksWaiting) {
                other.erase(other.begin(), other.begin() + std::ptrdiff_t(ready));
            }
        }
        for (std::size_t place = 0; place < tracksWaiting.size(); ++place) {
            if (tracksWaiting[place].size() <= mostWaiting) {
                continue;
            }
            // One track runs on while another has stopped: what is joined so
            // far is measured, and the rest is said to be missing.
            broken[s] = true;
            std::size_t next = 0;
            int stream = 0;
            for (int t : sets[s].tracks) {
                if (t >= 0 && next++ == place) {
                    stream = tracks[std::size_t(t)].index;
                }
            }
            handlers.fault({FaultCode::kTracksMisaligned,
                            "the mono tracks do not line up: audio stream " +
                                std::to_string(stream) + " runs on " +
                                std::to_string(int(kMostWaitingSeconds)) +
                                " s past another track's last sample; the tracks are measured "
                                "up to there"});
            tracksWaiting.clear();
            return;
        }
    }
};

TrackSetReader::TrackSetReader(const ModuleSession& session, std::vector<AudioStreamInfo> tracks,
                               Handlers handlers)
    : mState(std::make_unique<State>(session, std::move(tracks), std::move(handlers))) {}

TrackSetReader::~TrackSetReader() = default;

void TrackSetReader::Add(std::size_t track, const float* samples, std::int64_t count) {
    State& s = *mState;
    if (track >= s.tracks.size() || count <= 0) {
        return;
    }
    if (s.found) {
        s.Join(track, samples, count);
        return;
    }
    std::vector<float>& mine = s.held[track];
    const auto keep = std::int64_t(std::min<std::size_t>(
        std::size_t(count),
        s.holding + s.mostWaiting - std::min(mine.size(), s.holding + s.mostWaiting)));
    mine.insert(mine.end(), samples, samples + keep);
    const bool enough = std::all_of(s.held.begin(), s.held.end(), [&](const std::vector<float>& h) {
        return h.size() >= s.holding;
    });
    // A track held this far past the holding while another is short has
    // run on past it (or the other starts much later): the sets are found
    // from what is there, and the track's joining says the rest.
    if (enough || mine.size() >= s.holding + s.mostWaiting) {
        s.Find();
        if (keep < count) {
            s.Join(track, samples + keep, count - keep);
        }
    }
}

void TrackSetReader::Finish() {
    if (!mState->found) {
        mState->Find();
    }
}

}  // namespace host::verify
