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

// UsageError naming the file, the first word outside the limits of
// sdk/settings_limits.h and its value: a rate that is not a whole number of
// Hz in range, an unknown channel count, mode or identification format, a
// frequency the dialog would not accept at that rate, an amplitude below 0
// or above 1 (0 dB full scale), or any of them not a finite number.
void CheckSettings(const SettingsBytes& bytes, const std::filesystem::path& path);

// Every word by name, and what the dialog shows for them.
std::string DescribeSettings(const SettingsBytes& bytes);
nlohmann::json SettingsJson(const SettingsBytes& bytes);

}  // namespace host
