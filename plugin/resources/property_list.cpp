/*
 * Builds three small blobs that describe the module; they take no input, so repeated calls give
 * the same bytes. The property list is a header with a count, followed by the entries of
 * Properties() one after another, each a fixed header and then its data padded to the alignment.
 * Codes are stored reversed, text with a length byte or just a terminator. Each marker is two zero
 * bytes and one four-byte code.
 */
#include "resources/property_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/resources.h"

namespace testora {
namespace {

namespace layout = sdk::property_list;

// The key has to be four characters, since its whole length is copied into the entry's key slot.
// Data may fall short of length: "Importer" gives 10 bytes for a length of 12, so two zeros
// follow.
struct Property {
    const char* key;
    std::size_t length;              // of the data, before padding
    std::vector<std::uint8_t> data;  // shorter than length: the rest is zeros
};

// A four-character code as it is stored: characters reversed.
std::vector<std::uint8_t> Reversed(std::string_view code) {
    return {code.rbegin(), code.rend()};
}

// A length byte, the text, a zero byte.
std::vector<std::uint8_t> LengthPrefixed(const std::string& text) {
    std::vector<std::uint8_t> data(text.size() + 2, 0);
    // One byte holds the length, so the text may have at most 255 characters; the longest here,
    // the name, has 49.
    data[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), data.begin() + 1);
    return data;
}

std::vector<std::uint8_t> ZeroTerminated(const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// clang-format off
std::vector<Property> Properties() {
    return {
        {"kind", 4,  Reversed(layout::kKindImporter)},
        {"name", 64, LengthPrefixed("$$$/Vexlan/Importers/ImporterTestora/Name=Testora")},
        {"eMNA", 20, LengthPrefixed("QVXL Testora")},            // match name
        {"catg", 12, LengthPrefixed("Importer")},                // category
        {"wx86", 12, ZeroTerminated("xFilter")},                 // entry point, 32-bit
        {"8664", 12, ZeroTerminated("xFilter")},                 // entry point, 64-bit
        {"ePVR", 4,  {0x02, 0x00, 0x01, 0x00}},
        {"eSVR", 4,  {0x03, 0x00, 0x00, 0x00}},
        {"eVER", 4,  {0x00, 0x00, 0x30, 0x00}},
    };
}
// clang-format on

}  // namespace

std::vector<std::uint8_t> MakePropertyList() {
    const std::vector<Property> properties = Properties();
    std::vector<std::uint8_t> bytes(layout::kHeaderSize);
    sdk::WriteField<std::uint16_t>(bytes.data(), layout::kVersion, layout::kListVersion);
    sdk::WriteUInt32(bytes.data(), layout::kReserved, 0);
    sdk::WriteUInt32(bytes.data(), layout::kCount, static_cast<std::uint32_t>(properties.size()));
    for (const Property& property : properties) {
        const std::size_t start = bytes.size();
        // Rounds up to the next multiple of the alignment; the length stored in the entry stays
        // the unpadded one.
        const std::size_t padded = (property.length + layout::kPropertyAlignment - 1) /
                                   layout::kPropertyAlignment * layout::kPropertyAlignment;
        bytes.resize(start + layout::kPropertyHeaderSize + padded);
        // Taken after the resize, which may move the buffer. The resize also zero-fills the new
        // bytes, padding included.
        std::uint8_t* header = bytes.data() + start;
        const auto vendor = Reversed(layout::kVendor);
        std::memcpy(header + layout::kPropertyVendor, vendor.data(), vendor.size());
        const auto reversedKey = Reversed(property.key);
        std::memcpy(header + layout::kPropertyKey, reversedKey.data(), reversedKey.size());
        sdk::WriteUInt32(header, layout::kPropertyId, 0);
        sdk::WriteUInt32(header, layout::kPropertyLength,
                         static_cast<std::uint32_t>(property.length));
        // Data longer than the declared length would be cut off here, terminator included.
        std::memcpy(header + layout::kPropertyHeaderSize, property.data.data(),
                    std::min(property.data.size(), property.length));
    }
    return bytes;
}

std::vector<std::uint8_t> MakeImporterMarker() {
    std::vector<std::uint8_t> bytes(6, 0);
    sdk::WriteUInt32(bytes.data(), 2, sdk::kFileTypeCode);
    return bytes;
}

std::vector<std::uint8_t> MakeTypeMarker() {
    std::vector<std::uint8_t> bytes(2, 0);
    const auto kind = Reversed(sdk::property_list::kKindImporter);
    bytes.insert(bytes.end(), kind.begin(), kind.end());
    return bytes;
}

}  // namespace testora
