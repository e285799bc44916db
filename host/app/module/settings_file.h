// The host's settings storage as a file: exactly the 32 bytes it keeps for a
// clip.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/records.h"

namespace host {

using sdk::SettingsBytes;

// Whether the words read are checked against the limits, or taken as they
// stand (to show what the module makes of any record).
enum class SettingsWords { kChecked, kAsStored };

// UsageError, with the reason, when the file cannot be read, does not hold
// exactly 32 bytes, or (checked) holds words CheckSettings refuses.
SettingsBytes ReadSettingsBytes(const std::filesystem::path& path,
                                SettingsWords words = SettingsWords::kChecked);

// The first word sdk/settings_limits.h refuses, as "word is value; what it
// may be", or empty when the record is one the host plays: version 1, a
// whole number of Hz in range, 1, 2 or 6 channels with the layout kind they
// stand for, a steady tone or identification, a frequency below half the
// rate, an amplitude from 0 to 1 (0 dB full scale), a known identification
// format that (in identification mode) the layout plays; no NaN anywhere.
std::string RefusedSettings(const SettingsBytes& bytes);

// UsageError naming the file and what RefusedSettings says, unless it says
// nothing.
void CheckSettings(const SettingsBytes& bytes, const std::filesystem::path& path);

// Every word by name, and what the dialog shows for them.
std::string DescribeSettings(const SettingsBytes& bytes);
nlohmann::json SettingsJson(const SettingsBytes& bytes);

}  // namespace host
