/*
 * Turns preset JSON into Preset values and describes them in words. Built-in and user presets both
 * go through ParsePreset, so they meet the same checks and differ only in the source named in
 * errors. One table, kTextKeys, ties each plain text key to its field and serves both parsing and
 * printing; audio, duration and frames have their own branches in each. Text values are stored as
 * written, without checking that an export flag would accept them.
 */
#include "export/presets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "cli/messages.h"
#include "host_error.h"

namespace host {
namespace {

using Json = nlohmann::json;

// The string keys, each an export flag of the same name.
struct TextKey {
    const char* key;
    // A pointer to member lets one loop read or write whichever field the key names.
    std::optional<std::string> Preset::*member;
};
// PresetSettings prints the text settings in this order.
constexpr TextKey kTextKeys[] = {
    {"container", &Preset::container}, {"codec", &Preset::codec},
    {"size", &Preset::size},           {"fps", &Preset::fps},
    {"scan", &Preset::scan},           {"format", &Preset::format},
    {"matrix", &Preset::matrix},       {"sar", &Preset::sar},
    {"timecode", &Preset::timecode},
};

// Joins the values with single spaces and adds no quote marks, unlike the cli::Quoted used for
// paths.
std::string Quoted(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) {
        text += (text.empty() ? "" : " ") + value;
    }
    return text;
}

}  // namespace

Preset ParsePreset(const std::string& name, const std::string& text, const std::string& source) {
    // Builds the error but leaves throwing to the caller, so each check reads as a throw.
    const auto fail = [&](const std::string& why) -> UsageError {
        return UsageError("preset " + source + ": " + why);
    };
    // With exceptions turned off, malformed text comes back as a discarded value and is reported
    // below as a UsageError.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw fail("not a JSON object");
    }
    Preset preset;
    preset.name = name;
    // The parsed object holds a repeated key once, with its last value.
    for (const auto& item : json.items()) {
        // Named, not bound: a lambda below captures the key.
        const std::string& key = item.key();
        const Json& value = item.value();
        if (key == "description") {
            if (!value.is_string()) {
                throw fail("\"description\" is text");
            }
            preset.description = value.get<std::string>();
            continue;
        }
        if (key == "audio") {
            // An empty list passes and sets audio to no tracks, which differs from leaving the key
            // out.
            if (!value.is_array() || !std::all_of(value.begin(), value.end(),
                                                  [](const Json& v) { return v.is_string(); })) {
                throw fail("\"audio\" is a list of tracks, each as --audio takes it");
            }
            preset.audio = value.get<std::vector<std::string>>();
            continue;
        }
        if (key == "duration") {
            if (!value.is_number() || !std::isfinite(value.get<double>())) {
                throw fail("\"duration\" is a number of seconds");
            }
            preset.duration = value.get<double>();
            continue;
        }
        if (key == "frames") {
            // The type is tested first because get would throw the JSON library's own error on
            // text. 25.0 counts as a fraction and is refused.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 1) {
                throw fail("\"frames\" is a whole number of frames, at least 1");
            }
            preset.frames = value.get<std::int64_t>();
            continue;
        }
        const auto* found = std::find_if(std::begin(kTextKeys), std::end(kTextKeys),
                                         [&](const TextKey& k) { return key == k.key; });
        // Unknown keys are errors, so a misspelt setting can't be silently ignored.
        if (found == std::end(kTextKeys)) {
            throw fail("unknown key \"" + key +
                       "\"; a preset sets description, container, codec, size, fps, scan, "
                       "format, matrix, sar, timecode, audio, duration or frames");
        }
        if (!value.is_string()) {
            throw fail("\"" + key + "\" is text, as the --" + key + " flag takes it");
        }
        preset.*(found->member) = value.get<std::string>();
    }
    // Checked after the loop, since either key may come first.
    if (preset.duration && preset.frames) {
        throw fail("give \"duration\" or \"frames\", not both");
    }
    return preset;
}

std::vector<Preset> BuiltInPresets() {
    std::vector<Preset> presets;
    for (const PresetFile& file : PresetFiles()) {
        // One built-in file that fails to parse makes the whole call throw.
        presets.push_back(ParsePreset(file.name, file.text, file.name));
    }
    return presets;
}

Preset BuiltInPreset(const std::string& name) {
    std::vector<std::string> names;
    for (const PresetFile& file : PresetFiles()) {
        if (name == file.name) {
            return ParsePreset(file.name, file.text, file.name);
        }
        // Names gather only while nothing matches, so the list is complete by the time the error
        // below uses it.
        names.emplace_back(file.name);
    }
    throw UsageError("no preset " + name + "; the presets are " + Quoted(names) +
                     " (--list-presets says what each sets)");
}

Preset ReadPresetFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw UsageError("cannot read the preset file " + cli::Quoted(path));
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and ParsePreset then refuses it as not a JSON object.
    text << in.rdbuf();
    // Only the last extension goes: news.hd.json is named news.hd.
    return ParsePreset(path.stem().string(), text.str(), cli::Quoted(path));
}

// Gives settings only, without name or description, and returns empty text for a preset that sets
// nothing.
std::string PresetSettings(const Preset& preset) {
    std::string text;
    const auto add = [&text](const std::string& item) {
        text += (text.empty() ? "" : ", ") + item;
    };
    for (const TextKey& key : kTextKeys) {
        if (const auto& value = preset.*(key.member)) {
            add(std::string(key.key) + " " + *value);
        }
    }
    if (preset.audio) {
        for (std::size_t t = 0; t < preset.audio->size(); ++t) {
            // Tracks are numbered from 1 for the reader.
            add("audio " + std::to_string(t + 1) + " " + (*preset.audio)[t]);
        }
    }
    if (preset.duration) {
        std::ostringstream seconds;
        // A stream drops trailing zeros, so 60.0 prints as 60, where std::to_string would give
        // 60.000000.
        seconds << *preset.duration;
        add("duration " + seconds.str() + " s");
    }
    if (preset.frames) {
        add(std::to_string(*preset.frames) + " frames");
    }
    return text;
}

}  // namespace host
