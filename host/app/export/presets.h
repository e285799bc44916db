// Export presets: a delivery's raster, rate, scan, codec, container, audio
// tracks, timecode and length under one name. Each is a small JSON file;
// those in presets/ are built into the program, and a user's own is read
// with --preset-file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A preset file as built in: its name (the file's, without .json) and text.
struct PresetFile {
    const char* name;
    const char* text;
};

// The built-in preset files, in name order (generated from presets/).
const std::vector<PresetFile>& PresetFiles();

// What a preset sets; what it leaves out stays the command's default.
struct Preset {
    std::string name;
    std::string description;
    // As the export flags of the same names take them.
    std::optional<std::string> container;
    std::optional<std::string> codec;
    std::optional<std::string> size;
    std::optional<std::string> fps;
    std::optional<std::string> scan;
    std::optional<std::string> format;
    std::optional<std::string> matrix;
    std::optional<std::string> sar;
    std::optional<std::string> timecode;
    std::optional<std::vector<std::string>> audio;  // one --audio track each
    // The length: seconds, or whole frames.
    std::optional<double> duration;
    std::optional<std::int64_t> frames;
};

// A preset from its JSON text: an object of the keys above ("description",
// "container", ..., "audio" a list of tracks, "duration" seconds or
// "frames"). UsageError, naming where it came from, for anything else.
Preset ParsePreset(const std::string& name, const std::string& text, const std::string& source);

// The built-in preset of that name; UsageError listing them for any other.
Preset BuiltInPreset(const std::string& name);

// Every built-in preset, in name order.
std::vector<Preset> BuiltInPresets();

// A user's preset file (its name is the file's stem); UsageError when it
// cannot be read or is not a preset.
Preset ReadPresetFile(const std::filesystem::path& path);

// What the preset sets, for people: "container mov, codec prores-hq, ...".
std::string PresetSettings(const Preset& preset);

}  // namespace host
