/*
 * Describes a plug-in file from its embedded resources, without loading it as a library.
 * DescribePluginFile checks the machine, reads the resources, finds the property list among them
 * and has ReadPropertyList walk it; the importer marker then supplies the file type. Failures come
 * back as an empty result with a reason, whereas CheckPluginFileKind throws. PrintDescription and
 * ToJson show the finished description as text or JSON.
 */
#include "module/plugin_description.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string_view>

#include "cli/messages.h"
#include "host_error.h"
#include "platform/file_facts.h"
#include "platform/module_machine.h"
#include "qelcore/localizer.h"
#include "sdk/resources.h"

namespace host {
namespace {

namespace layout = sdk::property_list;

using Bytes = std::vector<std::uint8_t>;

// The three version words' keys, in the order of PluginDescription::versions.
constexpr const char* kVersionKeys[] = {"ePVR", "eSVR", "eVER"};

// Copied rather than cast, since a word inside a byte list need not be aligned. The bytes are
// taken in the machine's own order.
std::uint32_t Word32(const std::uint8_t* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Four stored bytes, characters reversed back into reading order.
std::string StoredCode(const std::uint8_t* at) {
    // The bytes "dnik" come back as "kind". The caller must make sure that four bytes are there.
    return {char(at[3]), char(at[2]), char(at[1]), char(at[0])};
}

std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        // Holds for bytes from 0x80 up whether char is signed (they are negative, below ' ') or
        // unsigned (they are above '~'), so text from the file comes out as plain ASCII.
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    return printable;
}

// A length byte, then the text, inside data.
std::string LengthPrefixed(std::string_view data) {
    if (data.empty()) {
        return {};
    }
    // The length byte is not trusted beyond the data: with 4 bytes of data and a length byte of 9,
    // min(9, 3) takes the 3 characters present.
    const std::size_t length = std::min<std::size_t>(std::uint8_t(data[0]), data.size() - 1);
    return Printable(data.substr(1, length));
}

// Without a zero byte, find gives npos and substr takes all the data.
std::string ZeroTerminated(std::string_view data) {
    return Printable(data.substr(0, data.find('\0')));
}

// The name in the user's language, as the host's localiser gives it.
std::string LocalizedName(const std::string& key) {
    const std::u16string text = qelcore::Localizer::Get().GetLocalizedString(key);
    std::string narrow;
    // Works by UTF-16 unit, so a character outside the basic plane, stored as two units, becomes
    // two question marks.
    for (const char16_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return Printable(narrow);
}

// The first match wins. The pointer refers into the caller's vector, so it must not be used once
// that vector is changed or gone.
const platform::ModuleResource* Find(const std::vector<platform::ModuleResource>& resources,
                                     const char* type, const char* name) {
    for (const platform::ModuleResource& resource : resources) {
        if (resource.type == type && resource.name == name) {
            return &resource;
        }
    }
    return nullptr;
}

// Fills description from the list; false with the reason if it is damaged or
// not an importer's.
bool ReadPropertyList(const Bytes& list, PluginDescription& description, std::string& reason) {
    if (list.size() < layout::kHeaderSize) {
        reason = "its property list is truncated";
        return false;
    }
    std::uint16_t version;
    std::memcpy(&version, list.data() + layout::kVersion, sizeof version);
    if (version != layout::kListVersion) {
        reason = "its property list has version " + std::to_string(version);
        return false;
    }
    // The count is the file's claim and may be far too large. The loop still ends, since each turn
    // uses up at least a property header and the size check stops it at the end of the list.
    const std::uint64_t count = Word32(list.data() + layout::kCount);
    const std::string vendor(layout::kVendor);
    std::string kind;
    std::size_t offset = layout::kHeaderSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        // offset never passes list.size(), so this subtraction cannot wrap; the padded check below
        // keeps that true for the next turn.
        if (list.size() - offset < layout::kPropertyHeaderSize) {
            reason = "its property list ends inside property " + std::to_string(i);
            return false;
        }
        const std::uint8_t* header = list.data() + offset;
        const std::uint64_t length = Word32(header + layout::kPropertyLength);
        // Rounds the length up to the alignment: were that 4, a length of 5 would give (5 + 3) / 4
        // * 4 = 8. The sum is done in 64 bits, so a length near the 32-bit limit does not wrap to
        // a small number and slip past the check below.
        const std::uint64_t padded = (length + layout::kPropertyAlignment - 1) /
                                     layout::kPropertyAlignment * layout::kPropertyAlignment;
        const std::size_t dataOffset = offset + layout::kPropertyHeaderSize;
        if (padded > list.size() - dataOffset) {
            reason = "property " + std::to_string(i) + " runs past its property list";
            return false;
        }
        // Moves on before the property is read, so the continue below also reaches the next one.
        // From here the current property is addressed by header and dataOffset.
        offset = dataOffset + static_cast<std::size_t>(padded);
        if (StoredCode(header + layout::kPropertyVendor) != vendor) {
            continue;  // another vendor's property: not ours to read
        }
        const std::string key = StoredCode(header + layout::kPropertyKey);
        // The view has the true length, without the padding.
        const std::string_view data(reinterpret_cast<const char*>(list.data() + dataOffset),
                                    static_cast<std::size_t>(length));
        // Data too short for a code is passed over, not reported. If a key occurs twice, the later
        // value replaces the earlier one.
        if (key == "kind" && data.size() >= 4) {
            kind = StoredCode(reinterpret_cast<const std::uint8_t*>(data.data()));
        } else if (key == "name") {
            description.nameKey = LengthPrefixed(data);
        } else if (key == "eMNA") {
            description.matchName = LengthPrefixed(data);
        } else if (key == "catg") {
            description.category = LengthPrefixed(data);
        } else if (key == "wx86") {
            description.entryPointX86 = ZeroTerminated(data);
        } else if (key == "8664") {
            description.entryPointX64 = ZeroTerminated(data);
        }
        for (std::size_t v = 0; v < std::size(kVersionKeys); ++v) {
            // A version that is absent or shorter than four bytes stays unset, and is later shown
            // as a dash or a JSON null.
            if (key == kVersionKeys[v] && data.size() >= 4) {
                description.versions[v] =
                    Word32(reinterpret_cast<const std::uint8_t*>(data.data()));
            }
        }
    }
    // Checked after the walk because the kind property may stand anywhere in the list. By then
    // description may be partly filled, so a caller must discard it on false.
    if (kind != layout::kKindImporter) {
        reason = kind.empty() ? "its property list names no kind"
                              : "it is not an importer (kind '" + Printable(kind) + "')";
        return false;
    }
    // Looked up once the whole list is read, when nameKey has its final value.
    description.name = LocalizedName(description.nameKey);
    return true;
}

std::string Hex(std::uint32_t word) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << word;
    return text.str();
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

// The highest byte comes first: 0x54535452 gives "TSTR".
std::string FourCharacterCode(std::uint32_t code) {
    return Printable(std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)});
}

void CheckPluginFileKind(const std::filesystem::path& path) {
    std::error_code error;
    const platform::FileFacts facts = platform::Examine(path, error);
    const std::string name = cli::Quoted(path);
    if (error) {
        throw UsageError("cannot read " + name + ": " + error.message());
    }
    // A regular file is the only kind that returns; the others each throw a message of their own.
    switch (facts.kind) {
        case platform::FileKind::kRegular:
            return;
        case platform::FileKind::kMissing:
            throw UsageError("no such file: " + name);
        case platform::FileKind::kDirectory:
            throw UsageError(name + " is a directory; give the plug-in file in it");
        case platform::FileKind::kStream:
            throw UsageError(name + " is a device or a FIFO, not a plug-in file");
        case platform::FileKind::kOther:
            throw UsageError(name + " is not a regular file, so not a plug-in file");
    }
}

std::optional<PluginDescription> DescribePluginFile(
    const std::filesystem::path& path, std::string& reason,
    std::vector<platform::ModuleResource>* resources) {
    // An empty reason means that the machine matches, so the text serves as both the test and the
    // explanation.
    reason = platform::ForeignMachine(path);
    if (!reason.empty()) {
        return std::nullopt;
    }
    auto read = platform::ReadModuleResources(path, reason);
    if (!read) {
        return std::nullopt;
    }
    const platform::ModuleResource* list =
        Find(*read, sdk::kPropertyListType, sdk::kPropertyListName);
    if (list == nullptr) {
        reason = "it has no property list";
        return std::nullopt;
    }
    PluginDescription description;
    description.path = path;
    if (!ReadPropertyList(list->bytes, description, reason)) {
        return std::nullopt;
    }
    const platform::ModuleResource* marker =
        Find(*read, sdk::kImporterMarkerType, sdk::kImporterMarkerName);
    // The code is the four bytes after the first two, hence at least 6. A marker that is missing
    // or too short leaves the file type unset but does not fail the description.
    if (marker != nullptr && marker->bytes.size() >= 6) {
        description.fileType = Word32(marker->bytes.data() + 2);
    }
    // Only type, name and size are kept here. This must come before the move below, which empties
    // the vector; a caller who wants the bytes passes resources, which is left untouched on
    // failure.
    for (const platform::ModuleResource& resource : *read) {
        description.resources.push_back({resource.type, resource.name, resource.bytes.size()});
    }
    if (resources != nullptr) {
        *resources = std::move(*read);
    }
    return description;
}

void PrintDescription(std::ostream& out, const PluginDescription& description, bool withResources) {
    out << description.path.string() << ": " << OrDash(description.name) << '\n';
    out << "  match name:   " << OrDash(description.matchName) << '\n';
    out << "  category:     " << OrDash(description.category) << '\n';
    out << "  file type:    "
        << (description.fileType ? "'" + FourCharacterCode(*description.fileType) + "' (" +
                                       Hex(*description.fileType) + ")"
                                 : "-")
        << '\n';
    out << "  entry points: " << OrDash(description.entryPointX86) << " (x86), "
        << OrDash(description.entryPointX64) << " (x64)\n";
    out << "  versions:    ";
    for (std::size_t v = 0; v < description.versions.size(); ++v) {
        out << ' ' << kVersionKeys[v] << ' '
            << (description.versions[v] ? Hex(*description.versions[v]) : "-");
    }
    out << '\n';
    if (withResources) {
        out << "  resources:\n";
        for (const ResourceSummary& resource : description.resources) {
            // setw lasts for one item, but left and right persist, so the alignment is switched
            // back for the size column.
            out << "    " << std::left << std::setw(14) << resource.type << std::setw(36)
                << resource.name << std::right << std::setw(8) << resource.size << " bytes\n";
        }
    }
}

// Unset values are written as null, so file_type and the version keys are present in any case;
// resources appears only on request. Versions are plain numbers here, where PrintDescription
// writes hex.
nlohmann::json ToJson(const PluginDescription& description, bool withResources) {
    nlohmann::json json = {
        {"path", description.path.string()},
        {"plugin", true},
        {"name", description.name},
        {"name_key", description.nameKey},
        {"match_name", description.matchName},
        {"category", description.category},
        {"file_type", description.fileType
                          ? nlohmann::json(FourCharacterCode(*description.fileType))
                          : nlohmann::json(nullptr)},
        {"entry_points", {{"x86", description.entryPointX86}, {"x64", description.entryPointX64}}},
    };
    for (std::size_t v = 0; v < description.versions.size(); ++v) {
        json["versions"][kVersionKeys[v]] = description.versions[v]
                                                ? nlohmann::json(*description.versions[v])
                                                : nlohmann::json(nullptr);
    }
    if (withResources) {
        json["resources"] = nlohmann::json::array();
        for (const ResourceSummary& resource : description.resources) {
            json["resources"].push_back(
                {{"type", resource.type}, {"name", resource.name}, {"size", resource.size}});
        }
    }
    return json;
}

}  // namespace host
