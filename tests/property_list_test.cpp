// The property list and the type markers, byte for byte as a host reads them
// from the module file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "module_file.h"
#include "sdk/resources.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The expected list, written out field by field.
class ExpectedList {
  public:
    // Compares resources packed into the module with byte lists written by hand. ExpectedList
    // appends each field to one vector in the order of the calls, with integers low byte first, so
    // the calls in the test read like the layout itself. The tests then fetch the packed bytes
    // with PackedResource and require the same bytes in the same order, padding included.
    void Word16(std::uint16_t value) { Bytes({std::uint8_t(value), std::uint8_t(value >> 8)}); }
    void Word32(std::uint32_t value) {
        Bytes({std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
               std::uint8_t(value >> 24)});
    }
    void Text(const std::string& text) { mBytes.insert(mBytes.end(), text.begin(), text.end()); }
    void Bytes(std::initializer_list<std::uint8_t> bytes) { mBytes.insert(mBytes.end(), bytes); }
    void Zeros(std::size_t count) { mBytes.insert(mBytes.end(), count, 0); }
    // Vendor 'VXLN' and the key, both reversed; id 0; the data's length.
    void PropertyHeader(const std::string& reversedKey, std::uint32_t length) {
        Text("NLXV");
        Text(reversedKey);
        Word32(0);
        Word32(length);
    }
    const FileBytes& Get() const { return mBytes; }

  private:
    FileBytes mBytes;
};

TEST(PropertyListTest, IsTheRegistrationAHostExpects) {
    const std::string name = "$$$/Vexlan/Importers/ImporterTestora/Name=Testora";
    ExpectedList list;
    list.Word16(1);
    list.Word32(0);
    // The number of properties that follow; it must change when a PropertyHeader call is added or
    // removed.
    list.Word32(9);
    list.PropertyHeader("dnik", 4);  // kind
    list.Text("TPMI");
    list.PropertyHeader("eman", 64);  // name
    // The text is preceded by its length in one byte and padded to the property's length: 1 + 49 +
    // 14 zeros = 64.
    list.Bytes({std::uint8_t(name.size())});
    list.Text(name);
    list.Zeros(64 - 1 - name.size());
    list.PropertyHeader("ANMe", 20);  // match name
    list.Bytes({12});
    list.Text("QVXL Testora");
    list.Zeros(20 - 13);
    list.PropertyHeader("gtac", 12);  // category
    list.Bytes({8});
    list.Text("Importer");
    list.Zeros(3);
    list.PropertyHeader("68xw", 12);  // entry point, 32-bit
    // Unlike the names above, the entry point has no length byte: 7 letters and 5 zeros make the
    // 12 bytes.
    list.Text("xFilter");
    list.Zeros(5);
    list.PropertyHeader("4668", 12);  // entry point, 64-bit
    list.Text("xFilter");
    list.Zeros(5);
    list.PropertyHeader("RVPe", 4);
    list.Bytes({0x02, 0x00, 0x01, 0x00});
    list.PropertyHeader("RVSe", 4);
    list.Bytes({0x03, 0x00, 0x00, 0x00});
    list.PropertyHeader("REVe", 4);
    list.Bytes({0x00, 0x00, 0x30, 0x00});
    // The three leading words take 10 bytes, the nine headers 9 * 16 = 144, and the data 4 + 64 +
    // 20 + 3 * 12 + 3 * 4 = 136, together 290. A slip in the list written here thus shows up
    // before the module is compared with it.
    ASSERT_EQ(list.Get().size(), 290u);

    EXPECT_THAT(PackedResource(sdk::kPropertyListType, sdk::kPropertyListName),
                ElementsAreArray(list.Get()));
}

TEST(PropertyListTest, MarkersNameTheImporterAndItsFileType) {
    EXPECT_THAT(PackedResource(sdk::kImporterMarkerType, sdk::kImporterMarkerName),
                ElementsAre(0x00, 0x00, 0x52, 0x54, 0x53, 0x54));
    // The same four letters stand as the data of the kind property in the list above.
    EXPECT_THAT(PackedResource(sdk::kTypeMarkerType, sdk::kTypeMarkerName),
                ElementsAre(0x00, 0x00, 'T', 'P', 'M', 'I'));
}

}  // namespace
