// The resources a host reads from an importer module's file, and the layout
// of its property list. Resource names that are integer ids are written '#'
// and the decimal id; types and names match without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

inline constexpr const char* kPropertyListType = "PROPERTYLIST";
inline constexpr const char* kPropertyListName = "#16000";
inline constexpr const char* kImporterMarkerType = "IMPT";  // 00 00, the file-type code
inline constexpr const char* kImporterMarkerName = "#1000";
inline constexpr const char* kTypeMarkerType = "TYPE";  // 00 00, 'IMPT' reversed
inline constexpr const char* kTypeMarkerName = "#1000";
inline constexpr const char* kBitmapType = "BITMAP";
inline constexpr const char* kBitmapName = "#2000";
inline constexpr const char* kVersionType = "VERSION";
inline constexpr const char* kVersionName = "#1";
inline constexpr const char* kLayoutScriptType = "PLIMO";

// Property list, little-endian: a header, then the properties one after
// another, each a header and its data padded with zeros to a multiple of 4.
// Four-character codes are stored with their characters reversed.
namespace property_list {
inline constexpr std::size_t kVersion = 0;              // uint16, 1
inline constexpr std::size_t kReserved = 2;             // uint32, 0
inline constexpr std::size_t kCount = 6;                // uint32, the number of properties
inline constexpr std::size_t kHeaderSize = 10;          // the first property follows
inline constexpr std::size_t kPropertyVendor = 0;       // four-character code
inline constexpr std::size_t kPropertyKey = 4;          // four-character code
inline constexpr std::size_t kPropertyId = 8;           // uint32, 0
inline constexpr std::size_t kPropertyLength = 12;      // uint32, the data's length
inline constexpr std::size_t kPropertyHeaderSize = 16;  // the data follows
inline constexpr std::size_t kPropertyAlignment = 4;

inline constexpr std::uint16_t kListVersion = 1;
inline constexpr char kVendor[5] = "VXLN";  // the host's vendor code, every property's
inline constexpr char kKindImporter[5] = "IMPT";
}  // namespace property_list

}  // namespace sdk
