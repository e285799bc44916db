/*
 * Builds the version block as a tree of nodes, from the leaves up: a child is finished as its own
 * byte vector and then copied into its parent, whose length is written last, once its size is
 * known. The root holds the fixed information and two children, one leading to the string table
 * and one to the translation pair. The same version goes into the fixed information as numbers and
 * into two of the strings as text.
 */
#include "resources/version_block.h"

#include <string>
#include <utility>

#include "sdk/record_access.h"

namespace testora {
namespace {

constexpr std::uint16_t kBinaryValue = 0;
constexpr std::uint16_t kTextValue = 1;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedInfoVersion = 0x00010000;
constexpr std::uint32_t kFlagsMask = 0x3F;
constexpr std::uint32_t kOsWindows32 = 0x00040004;
constexpr std::uint32_t kTypeLibrary = 2;
// The string table's key "040904b0" names the same pair with the language first; the two have to
// change together.
constexpr std::uint32_t kLanguageUsEnglishUnicode = 0x04B00409;  // language 0409, code page 04b0

using Bytes = std::vector<std::uint8_t>;

void AlignTo4(Bytes& bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
}

// Each character gets a zero high byte, which suits ASCII text only; the two-byte terminator is
// added even to empty text.
void AppendWide(Bytes& bytes, const std::string& ascii) {
    for (const char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {0, 0});
}

// One node of the block: its length, the value's length (in bytes for binary
// values, in characters with the terminator for text), the value's kind, its
// key, then the value and the children, each on a 4-byte boundary.
Bytes Node(const std::string& key, std::uint16_t valueKind, const Bytes& value,
           std::uint16_t valueLength, const std::vector<Bytes>& children) {
    // For InternalName, 6 bytes plus 26 of key make 32, already aligned; 16 bytes of text then
    // give a length of 48 and a value length of 8.
    Bytes bytes(6, 0);
    AppendWide(bytes, key);
    AlignTo4(bytes);
    bytes.insert(bytes.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes in before a child, so a node's own length does not count the padding that
        // follows it in its parent.
        AlignTo4(bytes);
        bytes.insert(bytes.end(), child.begin(), child.end());
    }
    sdk::WriteField<std::uint16_t>(bytes.data(), 0, static_cast<std::uint16_t>(bytes.size()));
    sdk::WriteField<std::uint16_t>(bytes.data(), 2, valueLength);
    sdk::WriteField<std::uint16_t>(bytes.data(), 4, valueKind);
    return bytes;
}

Bytes Text(const std::string& key, const std::string& text) {
    Bytes value;
    AppendWide(value, text);
    return Node(key, kTextValue, value, static_cast<std::uint16_t>(text.size() + 1), {});
}

Bytes FixedInfo(const FileVersion& version) {
    Bytes bytes(52, 0);
    const std::uint32_t high = std::uint32_t{version[0]} << 16 | version[1];
    const std::uint32_t low = std::uint32_t{version[2]} << 16 | version[3];
    // Thirteen words fill the 52 bytes; the version pair appears twice, for the file and for the
    // product.
    const std::uint32_t words[] = {
        kFixedInfoSignature, kFixedInfoVersion, high, low, high, low, kFlagsMask, 0,
        kOsWindows32,        kTypeLibrary,      0,    0,   0};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        sdk::WriteUInt32(bytes.data(), 4 * i, words[i]);
    }
    return bytes;
}

}  // namespace

Bytes MakeVersionBlock(const FileVersion& version) {
    const std::string text = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
                             std::to_string(version[2]) + "." + std::to_string(version[3]);
    const Bytes strings = Node("040904b0", kTextValue, {}, 0,
                               {
                                   Text("FileDescription", "Testora importer"),
                                   Text("FileVersion", text),
                                   Text("InternalName", "testora"),
                                   Text("OriginalFilename", "testora.so"),
                                   Text("ProductName", "Testora"),
                                   Text("ProductVersion", text),
                               });
    Bytes translation(4, 0);
    sdk::WriteUInt32(translation.data(), 0, kLanguageUsEnglishUnicode);
    const Bytes fixed = FixedInfo(version);
    return Node("VS_VERSION_INFO", kBinaryValue, fixed, static_cast<std::uint16_t>(fixed.size()),
                {
                    Node("StringFileInfo", kTextValue, {}, 0, {strings}),
                    Node("VarFileInfo", kTextValue, {}, 0,
                         {Node("Translation", kBinaryValue, translation, 4, {})}),
                });
}

}  // namespace testora
