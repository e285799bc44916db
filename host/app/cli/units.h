// Quantities as people say them, one style for every closing line: sizes
// in decimal units, frame rates by their usual names, sample rates in kHz.
#pragma once

#include <cstdint>
#include <string>

namespace host::cli {

// A number as a person writes it: 48000, 0.5, -12.04.
std::string NumberText(double value);

// "812 B", "12.3 kB", "4.50 MB", "9.38 GB": powers of 1000, three
// significant digits.
std::string SizeText(std::uintmax_t bytes);

// "25 fps", "29.97 fps (30000/1001)", "23.976 fps (24000/1001)": to three
// decimals, the exact ratio beside a rate that is not whole. den > 0.
std::string FrameRateText(std::int64_t num, std::int64_t den);

// "48 kHz", "44.1 kHz", "22.05 kHz"; below 1 kHz, "800 Hz".
std::string SampleRateText(double hertz);

}  // namespace host::cli
