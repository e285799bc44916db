// The module file's version block: a well-formed tree whose strings name the
// product and the version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "module_file.h"
#include "sdk/resources.h"

namespace {

struct Node {
    std::string key;
    std::size_t valueOffset;
    std::size_t valueLength;  // as written: bytes, or characters for text
    std::size_t end;
    std::vector<std::size_t> children;
};

std::uint16_t Word(const FileBytes& bytes, std::size_t offset) {
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

std::size_t Align(std::size_t offset) {
    return (offset + 3) / 4 * 4;
}

// Walks the node at offset, checking that every length stays inside its
// parent; fills the texts found with their key.
void Walk(const FileBytes& bytes, std::size_t offset, std::size_t limit,
          std::map<std::string, std::string>& texts, Node& node) {
    ASSERT_LE(offset + 6, limit);
    const std::size_t length = Word(bytes, offset);
    node.valueLength = Word(bytes, offset + 2);
    const bool text = Word(bytes, offset + 4) == 1;
    node.end = offset + length;
    ASSERT_LE(node.end, limit);
    std::size_t at = offset + 6;
    for (; at + 1 < node.end && Word(bytes, at) != 0; at += 2) {
        node.key.push_back(char(bytes[at]));
    }
    node.valueOffset = Align(at + 2);
    const std::size_t valueBytes = text ? 2 * node.valueLength : node.valueLength;
    ASSERT_LE(node.valueOffset + valueBytes, node.end) << node.key;
    if (text && node.valueLength > 0) {
        std::string value;
        for (std::size_t i = 0; i + 1 < node.valueLength; ++i) {
            value.push_back(char(bytes[node.valueOffset + 2 * i]));
        }
        texts[node.key] = value;
    }
    for (std::size_t child = Align(node.valueOffset + valueBytes); child < node.end;) {
        Node inner;
        Walk(bytes, child, node.end, texts, inner);
        node.children.push_back(child);
        child = Align(inner.end);
    }
}

TEST(VersionBlockTest, NamesTheProductAndItsVersion) {
    const FileBytes block = PackedResource(sdk::kVersionType, sdk::kVersionName);
    ASSERT_GE(block.size(), 92u);
    std::map<std::string, std::string> texts;
    Node root;
    Walk(block, 0, block.size(), texts, root);
    EXPECT_EQ(root.end, block.size());
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.valueLength, 52u);
    EXPECT_EQ(ReadWordAt(block, root.valueOffset), 0xFEEF04BDu);  // the fixed part's signature
    // File version: major and minor, then patch and build 0.
    EXPECT_EQ(ReadWordAt(block, root.valueOffset + 8),
              std::uint32_t{TESTORA_VERSION_MAJOR} << 16 | TESTORA_VERSION_MINOR);
    EXPECT_EQ(ReadWordAt(block, root.valueOffset + 12), std::uint32_t{TESTORA_VERSION_PATCH} << 16);
    EXPECT_EQ(root.children.size(), 2u);
    EXPECT_EQ(texts["ProductName"], "Testora");
    EXPECT_EQ(texts["FileVersion"], TESTORA_VERSION ".0");
    EXPECT_EQ(texts["OriginalFilename"], "testora.so");
}

}  // namespace
