// The picture formats a frame is written in, chosen by the output's
// extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

enum class PictureFile { kPng, kTiff, kDpx };

struct PictureFormat {
    PictureFile file = PictureFile::kPng;
    int bits = 8;      // per component: PNG 8 or 16, TIFF 8 or 16, DPX 10 or 16
    std::string name;  // "PNG, 16-bit", for the closing line
};

// .png (8-bit, or 16), .tif/.tiff (16-bit, or 8), .dpx (10-bit, or 16), any
// case; bits, when given, chooses among those. A stream (a device, a FIFO,
// standard output) named without one of them is PNG. UsageError for another
// extension or a depth the format does not hold.
PictureFormat PictureFormatFor(const std::filesystem::path& path, std::optional<int> bits,
                               bool stream);

}  // namespace host
