/*
 * Writes a clip's record as JSON text, reads it back, and tells from the stored settings bytes
 * which signal they play. The settings travel as lower-case hex, two digits a byte. Optional keys
 * are left out when they have nothing to say, and the parser takes their absence as the default.
 * Text that fails a check or lacks a required key comes back as nullopt rather than as an
 * exception.
 */
#include "module/clip_record.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "module/tone_options.h"
#include "sdk/record_access.h"
#include "sdk/records.h"

namespace host {

std::string ClipRecordText(const ClipRecord& record) {
    std::string settings;
    // The unsigned type keeps a byte of 0x80 or more from being sign-extended, so it prints as two
    // digits and fits hex with its terminator.
    for (unsigned char byte : record.settings) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        settings += hex;
    }
    nlohmann::json json = {
        {"size", std::to_string(record.width) + "x" + std::to_string(record.height)},
        {"frame_rate", record.frameRate},
        {"frames", record.frames},
        {"seconds", record.seconds},
        {"timecode", record.timecode},
        {"channels", record.channels},
        {"sample_rate", record.sampleRate},
        {"settings", settings}};
    // Only a clip with a leader says where its programme starts, so that a
    // plain clip's record stays as it was.
    if (record.programmeFrame > 0) {
        json["programme_frame"] = record.programmeFrame;
        // Written as a pair, because the parser requires black_frame once it finds slate_frame.
        if (record.slateFrame && record.blackFrame) {
            json["slate_frame"] = *record.slateFrame;
            json["black_frame"] = *record.blackFrame;
        }
    }
    if (!record.scan.empty()) {
        json["scan"] = record.scan;
    }
    return json.dump();
}

std::optional<ClipRecord> ParseClipRecord(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next test.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // at() and get() throw on a missing key or a wrong type; the catch below turns either into
    // nullopt.
    try {
        ClipRecord record;
        const std::string size = json.at("size").get<std::string>();
        if (std::sscanf(size.c_str(), "%dx%d", &record.width, &record.height) != 2) {
            return std::nullopt;
        }
        record.frameRate = json.at("frame_rate").get<std::string>();
        record.frames = json.at("frames").get<std::int64_t>();
        record.seconds = json.at("seconds").get<double>();
        record.timecode = json.at("timecode").get<std::string>();
        record.channels = json.at("channels").get<int>();
        record.sampleRate = json.at("sample_rate").get<int>();
        record.programmeFrame = json.value("programme_frame", std::int64_t{0});
        // The programme must start inside the clip: of 100 frames, 99 is accepted and 100 refused.
        // A start of 0 passes whatever the frame count.
        if (record.programmeFrame < 0 ||
            (record.programmeFrame > 0 && record.programmeFrame >= record.frames)) {
            return std::nullopt;
        }
        if (record.programmeFrame > 0 && json.contains("slate_frame")) {
            record.slateFrame = json.at("slate_frame").get<std::int64_t>();
            record.blackFrame = json.at("black_frame").get<std::int64_t>();
            // Keeps 0 <= slate <= black <= programme. Equal values pass, so a part may be empty.
            if (*record.slateFrame < 0 || *record.blackFrame < *record.slateFrame ||
                *record.blackFrame > record.programmeFrame) {
                return std::nullopt;
            }
        }
        record.scan = json.value("scan", std::string());
        if (!record.scan.empty() && record.scan != "progressive" && record.scan != "tff" &&
            record.scan != "bff") {
            return std::nullopt;
        }
        const std::string settings = json.at("settings").get<std::string>();
        // 32 bytes need exactly 64 characters; the loop below relies on this to stay inside the
        // string.
        if (settings.size() != 2 * record.settings.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < record.settings.size(); ++i) {
            unsigned value = 0;
            // The width of 2 stops the scan at this byte's digits; without it, the rest of the
            // string would be read as one number.
            if (std::sscanf(settings.c_str() + 2 * i, "%2x", &value) != 1) {
                return std::nullopt;
            }
            record.settings[i] = static_cast<unsigned char>(value);
        }
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

RecordedSignal SignalOf(const std::array<unsigned char, 32>& settings) {
    using namespace sdk::settings;
    // The tone mode decides which other fields are read: the format word for an identification
    // signal, which has no single frequency or level to report, else frequency and amplitude.
    if (sdk::ReadInt32(settings.data(), kToneMode) == kToneModeIdentification) {
        // A format word the module does not know plays its default signal.
        const std::string name = IdentName(sdk::ReadInt32(settings.data(), kIdentificationFormat));
        return {name.empty() ? IdentName(kDefaultIdentificationFormat) : name, std::nullopt,
                std::nullopt};
    }
    const double amplitude = sdk::ReadFloat(settings.data(), kAmplitude);
    // An amplitude of 0.1 gives about -20 dBFS. Zero or less has no logarithm, so the level is
    // left empty.
    return {"tone", double(sdk::ReadFloat(settings.data(), kFrequency)),
            amplitude > 0.0 ? std::optional<double>(20.0 * std::log10(amplitude)) : std::nullopt};
}

}  // namespace host
