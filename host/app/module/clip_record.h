// What export made, as it writes it into the clip's container metadata
// (the tag kClipRecordTag, a JSON object) and as verify reads it back to
// know what the clip should be.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

inline constexpr const char* kClipRecordTag = "testora";

struct ClipRecord {
    int width = 0;
    int height = 0;
    std::string frameRate;  // "25/1", "30000/1001"
    std::int64_t frames = 0;
    double seconds = 0.0;  // the pictures' duration
    std::string timecode;  // of the first frame; "" when none was written
    int channels = 0;      // the audio as the module described it
    int sampleRate = 0;
    std::array<unsigned char, 32> settings{};  // the stored settings record it played
    // The pictures of a head leader before the programme (bars and tone,
    // slate, countdown); 0: the clip is the programme alone. The programme's
    // picture and sound start on this frame as a plain clip's start.
    std::int64_t programmeFrame = 0;
    // The leader's slate and the black after it: their first frames (the
    // bars before the slate, the countdown after the black); none in a
    // record without a leader, or one that does not say.
    std::optional<std::int64_t> slateFrame;
    std::optional<std::int64_t> blackFrame;
    // How the pictures are scanned: "progressive", "tff" or "bff"; "" in a
    // record that does not say.
    std::string scan;
};

std::string ClipRecordText(const ClipRecord& record);
// nullopt for text that is not such a record.
std::optional<ClipRecord> ParseClipRecord(const std::string& text);

// What a settings record plays: the steady tone (its frequency, and its
// level as a sine's peak in dBFS) or an identification signal, by the names
// verify reports.
struct RecordedSignal {
    std::string signal;  // tone, ebu-stereo-1k, ebu-stereo-400, ebu-5.1, blits
    std::optional<double> frequencyHz;
    std::optional<double> levelDbfs;
};
RecordedSignal SignalOf(const std::array<unsigned char, 32>& settings);

}  // namespace host
