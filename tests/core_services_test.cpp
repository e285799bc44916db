// The core library's services: localised texts, ASCII widening, the error
// service and the small-block allocator.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qelcore/ascii_to_utf16.h"
#include "qelcore/error.h"
#include "qelcore/localizer.h"
#include "qelcore/small_block_allocator.h"

namespace {

// The rule the table pins down: a text that starts with $$$ and has an equals sign yields what
// follows the first one, and anything else comes back whole.
TEST(CoreServicesTest, KeysAnswerTheirDefaultText) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"$$$/Vexlan/Importers/Testora/ToneSettingsDialog/BLITS5_1=BLITS (5.1)", u"BLITS (5.1)"},
        {"$$$/a/b=x=y", u"x=y"},  // the first equals sign ends the key
        {"$$$/a/b=", u""},        // an empty default
        {"$$$/no/default", u"$$$/no/default"},
        {"plain text", u"plain text"},  // not a key: as it stands
        {"", u""},
    };
    for (const auto& [key, text] : cases) {
        EXPECT_EQ(qelcore::Localizer::Get().GetLocalizedString(key), text) << key;
    }
}

// The count decides how much is read, not a terminator: 2 of the 5 letters give two units, and a
// zero byte inside the count is kept.
TEST(CoreServicesTest, AsciiWidensByteForByte) {
    EXPECT_EQ(qelcore::AsciiToUTF16("plimo", 5), u"plimo");
    EXPECT_EQ(qelcore::AsciiToUTF16("plimo", 2), u"pl");
    // The expected string needs its length too; built from the pointer alone it would end after
    // the a.
    EXPECT_EQ(qelcore::AsciiToUTF16("a\0b", 3), std::u16string(u"a\0b", 3));
    // Each byte above 0x7F becomes its own replacement character, so this two-byte UTF-8 sequence
    // gives two units rather than one letter.
    EXPECT_EQ(qelcore::AsciiToUTF16("\xC3\xA9", 2), u"\uFFFD\uFFFD");
}

TEST(CoreServicesTest, ThrowErrorRaisesWhatItWasGiven) {
    const qelcore::ReplacementValue none;
    EXPECT_TRUE(none.IsEmpty());
    try {
        qelcore::ThrowError(
            1, "$$$/qelcore/utility/Error/InvalidTypeConversion=Invalid type conversion.", 105, 21,
            true, none, none, none, none);
        // Reached only if the call comes back, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "returned";
    } catch (const qelcore::Error& e) {
        EXPECT_EQ(e.Level(), 1);
        // The error keeps the whole key, default text included, while what() gives only the part
        // after the equals sign.
        EXPECT_EQ(e.Key(),
                  "$$$/qelcore/utility/Error/InvalidTypeConversion=Invalid type conversion.");
        EXPECT_EQ(e.UnsignedNumber(), 105u);
        EXPECT_EQ(e.SignedNumber(), 21);
        EXPECT_STREQ(e.what(), "Invalid type conversion.");
    }
    // A null key must still end in the same exception type.
    EXPECT_THROW(qelcore::ThrowError(0, nullptr, 0, 0, false, none, none, none, none),
                 qelcore::Error);
}

// Containers on the pool from several threads at once; the sanitizers see
// any block handed out twice or lost.
TEST(CoreServicesTest, TheSmallBlockAllocatorServesContainersOnManyThreads) {
    using Map = std::map<std::int64_t, std::int32_t, std::less<>,
                         qelcore::SmallBlockAllocator<std::pair<const std::int64_t, std::int32_t>>>;
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they add; each thread writes only
    // its own.
    std::vector<std::int64_t> sums(4);
    for (std::size_t t = 0; t < sums.size(); ++t) {
        threads.emplace_back([&sums, t] {
            for (int round = 0; round < 50; ++round) {
                // Built and destroyed in every round, so blocks freed in one round can be handed
                // out again in the next, while other threads do the same.
                Map map;
                for (std::int32_t i = 0; i < 200; ++i) {
                    map[i] = i;
                }
                std::basic_string<char16_t, std::char_traits<char16_t>,
                                  qelcore::SmallBlockAllocator<char16_t>>
                    text(300, u'x');
                sums[t] += static_cast<std::int64_t>(map.size() + text.size());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::int64_t sum : sums) {
        // Each round adds 200 map entries and 300 characters, so 50 rounds make 25000 per thread.
        EXPECT_EQ(sum, 50 * 500);
    }
}

}  // namespace
