// Mono tracks read as the sets they are. MXF keeps each channel as a track
// of its own and names none, so which tracks make a stereo pair or a 5.1
// set is told by the signal each track carries: a delivery's EBU stereo
// identification on tracks 1-2 and BLITS on tracks 3-8 reads as two sets,
// and a set one track short reads as that set with the missing channel
// named.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "verify/media_reader.h"
#include "verify/verify_vocabulary.h"

namespace host {
class ModuleSession;
}

namespace host::verify {

// The sets are told from each track's first seconds: long enough for every
// identification to show its pattern (EBU stereo's first gap is at 2.75 s).
inline constexpr double kIdentifyingSeconds = 10.0;
// A set's tracks wait for each other this long at most: beyond it one has
// stopped or starts far later than its header says.
inline constexpr double kMostWaitingSeconds = 10.0;
// Tracks shorter than this cannot show every identification's pattern (EBU
// 5.1's first gap is at 3 s, EBU stereo's at 2.75 s): what they read alone
// may be a set's.
inline constexpr double kPatternSeconds = 3.0;

struct TrackSet {
    AudioStreamInfo info;     // the set as one stream (its members: each channel's track)
    std::vector<int> tracks;  // per channel: its track's place among the tracks given, or -1
    std::string missing;      // the identities no track of the set carries, "" when none
    // A silent track beside the missing one, where their order cannot tell
    // which of two identities is silent and which missing.
    bool missingUntold = false;
    std::string note;  // what the tracks were too short to tell, "" when nothing
};

// Whether the streams are mono tracks to read as sets: two or more, every
// one mono, all of one rate.
bool ReadAsTrackSets(const std::vector<AudioStreamInfo>& streams);

// The sets of the tracks, from their samples held from each one's first
// (held[t] for tracks[t]). Runs of tracks in the file's order are tried as
// a 5.1 set (six tracks, or five of them) and as a stereo pair (two, or
// one): a run is a set when the module's identification of that width is
// found on it and each of its tracks carries one of its identities (a
// silent track within a set is the set's fault, not another set). A set
// short of a track leaves out the channel whose identity no track carries
// (beside a silent track, the one the tracks' order tells).
// Tracks of no set are read alone; when none makes a set (a steady tone
// says nothing of its channel), two or six tracks are one stream, in
// order, as before the identification. Tracks that sound, read so from
// under kPatternSeconds, carry a note that their set could not be told.
std::vector<TrackSet> FindTrackSets(const ModuleSession& session,
                                    const std::vector<AudioStreamInfo>& tracks,
                                    const std::vector<std::vector<float>>& held);

// Reads mono tracks as their sets: each track's samples held until the
// sets are found (kIdentifyingSeconds of every track, a track that runs
// kMostWaitingSeconds past that beside one that has stopped, or the end of
// the file), then each set's channels handed on as all its tracks have
// them, a missing track's channel silent.
class TrackSetReader {
  public:
    struct Handlers {
        std::function<void(const std::vector<TrackSet>&)> sets;  // once, before any samples
        std::function<void(std::size_t set, const float* const* channels, std::int64_t count)>
            samples;
        std::function<void(ClipFault)> fault;
    };
    TrackSetReader(const ModuleSession& session, std::vector<AudioStreamInfo> tracks,
                   Handlers handlers);
    ~TrackSetReader();
    TrackSetReader(const TrackSetReader&) = delete;
    TrackSetReader& operator=(const TrackSetReader&) = delete;

    void Add(std::size_t track, const float* samples, std::int64_t count);
    // At the end of the file: the sets are found from what was held, if
    // they were not yet.
    void Finish();

  private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace host::verify
