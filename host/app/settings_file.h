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

// UsageError, with the reason, when the file cannot be read or does not
// hold exactly 32 bytes.
SettingsBytes ReadSettingsBytes(const std::filesystem::path& path);

// Every word by name, and what the dialog shows for them.
std::string DescribeSettings(const SettingsBytes& bytes);
nlohmann::json SettingsJson(const SettingsBytes& bytes);

}  // namespace host
