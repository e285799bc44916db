/*
 * Turns an output's extension and an optional depth into the format a picture is written in. One
 * row of a table holds all that is known of an extension, and the depth check, the error text and
 * the returned name read the row that matched. The list of extensions in the other error message
 * is written by hand and must follow the table.
 */
#include "output/picture_format.h"

#include <algorithm>
#include <cctype>

#include "host_error.h"

namespace host {
namespace {

struct Kind {
    const char* extension;
    PictureFile file;
    const char* name;
    int defaultBits;
    int otherBits;
};

constexpr Kind kKinds[] = {
    {".png", PictureFile::kPng, "PNG", 8, 16},
    {".tif", PictureFile::kTiff, "TIFF", 16, 8},
    {".tiff", PictureFile::kTiff, "TIFF", 16, 8},
    {".dpx", PictureFile::kDpx, "DPX", 10, 16},
};

}  // namespace

PictureFormat PictureFormatFor(const std::filesystem::path& path, std::optional<int> bits,
                               bool stream) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (extension == k.extension) {
            kind = &k;
        }
    }
    // Only a stream whose extension matched nothing falls back, so a FIFO named x.dpx stays DPX.
    // The fallback is the first row, which must remain PNG.
    if (kind == nullptr && stream) {
        kind = &kKinds[0];
    }
    if (kind == nullptr) {
        throw UsageError("cannot tell the picture format of '" + path.string() +
                         "': name it .png, .tif, .tiff or .dpx");
    }
    const int chosen = bits.value_or(kind->defaultBits);
    if (chosen != kind->defaultBits && chosen != kind->otherBits) {
        throw UsageError(std::string(kind->name) + " is written with " +
                         std::to_string(std::min(kind->defaultBits, kind->otherBits)) + " or " +
                         std::to_string(std::max(kind->defaultBits, kind->otherBits)) +
                         " bits a component, not --depth " + std::to_string(chosen));
    }
    return PictureFormat{kind->file, chosen,
                         std::string(kind->name) + ", " + std::to_string(chosen) + "-bit"};
}

}  // namespace host
