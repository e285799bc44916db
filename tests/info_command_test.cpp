// testora-host info: one plug-in file, its resources and its bitmap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The bitmap is read back with cairo, and FIFOs made with mkfifo: Linux's.
#if !defined(_WIN32)
#include <cairo.h>
#include <sys/stat.h>
#endif

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "module_file.h"
#include "scratch_directory.h"
#include "sdk/resources.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs testora-host's info command as a separate process and judges it by its exit code, its text
// and the files it leaves. The good path lists the plug-in's resources as text and as JSON, then
// exports the bitmap and reads sample pixels back. The bad paths give it things that are not
// plug-ins, and copies of the real module with one bitmap header field changed; each must end with
// exit code 2, a fitting message and no PNG.
TEST(InfoCommandTest, ListsTheResourcesTable) {
    const HostResult result = RunHost({"info", TESTORA_MODULE_PATH});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string(TESTORA_MODULE_PATH) + ": Testora\n"));
    // The padding is part of what is matched: the type fills 14 characters, so PROPERTYLIST is
    // followed by two spaces and IMPT by ten.
    for (const char* row : {"PROPERTYLIST  #16000", "IMPT          #1000", "TYPE          #1000",
                            "BITMAP        #2000", "VERSION       #1"}) {
        EXPECT_THAT(result.out, HasSubstr(row));
    }
    EXPECT_THAT(result.out, HasSubstr("290 bytes"));
    EXPECT_THAT(result.out, HasSubstr("307298 bytes"));

    const HostResult json = RunHost({"info", "--json", TESTORA_MODULE_PATH});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json description = nlohmann::json::parse(json.out);
    EXPECT_EQ(description["name"], "Testora");
    const nlohmann::json& resources = description["resources"];
    ASSERT_GE(resources.size(), 5u);
#if defined(_WIN32)
    // A PE directory lists named types alphabetically, then numbered ones:
    // IMPT, PLIMO, PROPERTYLIST, TYPE, BITMAP, VERSION.
    const nlohmann::json& list = resources[2];
#else
    const nlohmann::json& list = resources[0];
#endif
    EXPECT_EQ(list["type"], sdk::kPropertyListType);
    EXPECT_EQ(list["name"], sdk::kPropertyListName);
    EXPECT_EQ(list["size"], 290);
}

#if !defined(_WIN32)
TEST(InfoCommandTest, WritesTheBitmapAsAPng) {
    ScratchDirectory dir;
    const std::string png = dir / "bars.png";
    const HostResult result = RunHost({"info", "--bitmap", png});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    // Cairo reports a failed load through the surface's status, not a null pointer, so this comes
    // before any size or pixel is read.
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 640);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 480);
    // Rows lie stride bytes apart, and each pixel is a 32-bit native-endian word with red in bits
    // 16 to 23, so the shifts hold on either byte order. With a stride of 2560, pixel(128, 100)
    // reads at 100 * 2560 + 4 * 128 = 256512.
    const auto pixel = [surface](int x, int y) {
        std::uint32_t word;
        std::memcpy(&word,
                    cairo_image_surface_get_data(surface) +
                        y * cairo_image_surface_get_stride(surface) + 4 * x,
                    4);
        return std::array<int, 3>{int(word >> 16 & 0xFF), int(word >> 8 & 0xFF), int(word & 0xFF)};
    };
    // Yellow at the top, 100% white at the bottom: the picture is upright.
    const auto near = [](int expected) {
        return ::testing::AllOf(::testing::Ge(expected - 2), ::testing::Le(expected + 2));
    };
    EXPECT_THAT(pixel(128, 100), ElementsAre(near(191), near(191), near(0)));
    EXPECT_THAT(pixel(160, 430), ElementsAre(near(255), near(255), near(255)));
    cairo_surface_destroy(surface);
}
#endif

TEST(InfoCommandTest, WhatIsNotAPluginIsAUsageErrorAndWritesNothing) {
    ScratchDirectory dir;
    const std::string text = dir / "notes.txt";
    WriteFileBytes(text, FileBytes{'h', 'i'});
    const std::filesystem::path out = dir.Path() / "out";
    // The PNG gets a directory of its own: notes.txt and the FIFO lie beside it, not in it, so
    // is_empty shows that nothing was written.
    std::filesystem::create_directory(out);
    const std::string png = (out / "bars.png").string();
#if !defined(_WIN32)
    const std::string fifo = dir / "fifo.so";
    // Nothing opens the writing end, so a plain open for reading would block; the command has to
    // tell the file's kind first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"info", text, "--bitmap", png}, "is not a plug-in"},
        {{"info", dir / "missing.so"}, "no such file"},
        {{"info", dir.Path().string()}, "is a directory"},
#if !defined(_WIN32)
        {{"info", fifo}, "is a device or a FIFO"},
        {{"info", "/dev/zero"}, "is a device or a FIFO"},
#endif
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments[1];
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.arguments[1];
        EXPECT_TRUE(std::filesystem::is_empty(out)) << c.arguments[1];
    }
}

// The damaged copies are made by the ELF layout: Linux's.
#if !defined(_WIN32)
// A module whose bitmap is damaged: bad input, exit 2, no file.
TEST(InfoCommandTest, ADamagedBitmapFailsCleanly) {
    ScratchDirectory dir;
    const FileBytes module = ReadFileBytes(TESTORA_MODULE_PATH);
    const auto bitmap = ResourceDataOffset(module, sdk::kBitmapType, sdk::kBitmapName);
    ASSERT_TRUE(bitmap.has_value());
    struct Case {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    };
    // Offsets count from the start of the BITMAPINFOHEADER: width at 4, height at 8, bits per
    // pixel at 14, compression at 16, colours used at 32. 481 and 641 are one more than the real
    // 480 and 640, and 257 is one more than a byte can index.
    const Case cases[] = {
        {"taller than its bytes", 8, 481},
        {"wider than its bytes", 4, 641},
        {"huge", 4, 0x7FFFFFFF},
        {"24 bits", 14, 24},
        {"compressed", 16, 1},
        {"too many colours", 32, 257},
        {"fewer colours than used", 32, 3},
    };
    for (const Case& c : cases) {
        FileBytes damaged = module;
        // The bit count is a 16-bit field, so a four-byte write at 14 would also overwrite the
        // compression at 16.
        if (c.field == 14) {
            damaged[*bitmap + 14] = std::uint8_t(c.value);
        } else {
            WriteWordAt(damaged, *bitmap + c.field, c.value);
        }
        const std::string path = dir / "damaged.so";
        WriteFileBytes(path, damaged);
        const std::string png = dir / "bars.png";
        const HostResult result = RunHost({"info", path, "--bitmap", png});
        EXPECT_EQ(result.exitCode, 2) << c.what;
        EXPECT_THAT(result.err, HasSubstr("bitmap")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(png)) << c.what;
    }
}
#endif

}  // namespace
