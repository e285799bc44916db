// testora-host settings, run as a user runs it: files made, shown and edited,
// and every failure leaving the stored file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "hostkit/settings.h"
#include "scratch_directory.h"

namespace {

using hostkit::Settings;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<unsigned char>;

// Binary mode matters on Windows, where text mode would alter line ends and lose bytes. A file
// that cannot be opened reads as empty, so comparing it with a stored record fails the test.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opening the stream cuts an existing file to nothing first, so a longer record from an earlier
// case leaves no tail behind.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// version 1, rate, kind, count, mode 0, 1000 Hz, 0.25, format 0.
Bytes Defaults(std::array<unsigned char, 4> rate, unsigned char kind, unsigned char count) {
    // Eight words of four bytes, low byte first: version at 0, rate at 4, kind at 8, count at 12,
    // mode at 16, frequency at 20, amplitude at 24 and format at 28. The tests below change and
    // compare single bytes by these offsets.
    return {0x01, 0x00,  0x00, 0x00, rate[0], rate[1], rate[2], rate[3], kind, 0x00, 0x00,
            0x00, count, 0x00, 0x00, 0x00,    0x00,    0x00,    0x00,    0x00, 0x00, 0x00,
            0x7A, 0x44,  0x00, 0x00, 0x80,    0x3E,    0x00,    0x00,    0x00, 0x00};
}

// The sample rates 48000 and 44100 as 32-bit floats, low byte first, ready to be placed in the
// rate word.
constexpr std::array<unsigned char, 4> k48k = {0x00, 0x80, 0x3B, 0x47};
constexpr std::array<unsigned char, 4> k44k1 = {0x00, 0x44, 0x2C, 0x47};

// The first row shows what is used when no flag is given: 48000 Hz and two channels. The layout
// kind follows from the channel count: 1 gives kind 1, 2 gives kind 2 and 6 gives kind 3.
TEST(SettingsCommandTest, NewWritesTheDefaultsForTheHostsSequence) {
    ScratchDirectory dir;
    struct Case {
        std::vector<std::string> flags;
        Bytes expected;
    };
    const Case cases[] = {
        {{}, Defaults(k48k, 2, 2)},
        {{"--rate", "44100", "--channels", "6"}, Defaults(k44k1, 3, 6)},
        {{"--channels", "1"}, Defaults(k48k, 1, 1)},
    };
    for (const Case& c : cases) {
        const std::string file = dir / "new.bin";
        // All cases write to the same file, so from the second one on the command would be refused
        // without --overwrite.
        std::vector<std::string> arguments = {"settings", "new", file, "--overwrite"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadBytes(file), c.expected);
    }
}

// The record is written directly and not by "settings new", so this test depends on the show
// command alone.
TEST(SettingsCommandTest, ShowNamesEveryWordAndTheDialogsTerms) {
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    WriteBytes(file, Defaults(k44k1, 3, 6));
    const HostResult text = RunHost({"settings", "show", file});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("sampleRate            44100\n"));
    EXPECT_THAT(text.out, HasSubstr("mode       steady tone\n"));
    // The stored word is the linear amplitude 0.25, shown in decibels: 20 * log10(0.25) = -12.04.
    EXPECT_THAT(text.out, HasSubstr("amplitude  -12.04 dB\n"));

    const HostResult json = RunHost({"settings", "show", file, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    // The JSON has two parts: "words" holds the stored numbers, and "dialog" the same settings in
    // the terms of the user interface. Six channels thus appear as 6 in one and as the layout 5.1
    // in the other.
    EXPECT_EQ(parsed["words"]["channel_count"], 6);
    EXPECT_EQ(parsed["dialog"]["layout"], "5.1");
    EXPECT_EQ(parsed["dialog"]["format"], "EBU Stereo (1000 Hz)");
    EXPECT_NEAR(parsed["dialog"]["amplitude_db"].get<double>(), -12.0412, 1e-4);
}

TEST(SettingsCommandTest, EditPlaysTheActionsAndStoresOnlyWhatOkGives) {
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    struct Case {
        const char* script;
        // The value 7 selects the branch that builds the expected bytes. That branch sets two
        // words, the mode (word 4, byte 16) and the format (word 7, byte 28), since the script
        // changes both.
        std::size_t changedWord;  // the word OK changes, or 8 for none
        const char* said;
    };
    // All three scripts switch to identification first, so Cancel and close have a real change to
    // throw away.
    const Case cases[] = {
        {"click identifyChannelsBtn; choose identifierFormatPopup 1; press okButton", 7, "updated"},
        {"click identifyChannelsBtn; press cancelButton", 8, "unchanged"},
        {"click identifyChannelsBtn; close", 8, "unchanged"},
    };
    for (const Case& c : cases) {
        const Bytes stored = Defaults(k48k, 2, 2);
        // Written again for each case, because the first one leaves a changed record behind.
        WriteBytes(file, stored);
        const HostResult result =
            RunHost({"settings", "edit", file, "--ui", "script", "--script", c.script});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.said));
        Bytes expected = stored;
        if (c.changedWord == 7) {
            expected[16] = 1;  // identification
            expected[28] = 1;  // EBU Stereo (400 Hz)
        }
        EXPECT_EQ(ReadBytes(file), expected) << c.script;
    }
    // The directory holds nothing but the record: no temporary or backup file is left by any of
    // the three runs.
    EXPECT_THAT(dir.Files(), ElementsAre("s.bin"));
}

// --list-controls names what a script can work, with the values the dialog
// opens with, its limits and each popup's items; it only reads the file. A
// number the dialog keeps within its limits is said, and a control the
// dialog lacks is answered with those it has.
TEST(SettingsCommandTest, TheDialogsControlsCanBeFound) {
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    const Bytes stored = Defaults(k48k, 2, 2);
    WriteBytes(file, stored);
    // The option stands before the file name here, while other tests put options after it; both
    // orders have to work.
    const HostResult listed = RunHost({"settings", "edit", "--list-controls", file});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("steadyTonesBtn (click ID): on\n"));
    EXPECT_THAT(listed.out,
                HasSubstr("frequencyHotTextNumber (set ID N): 1000, from 1 to 24000\n"));
    // The popup is listed as disabled because the stored mode is the steady tone. Its items and
    // the chosen one are still shown, so a script's author can find the position to use once
    // identification is on.
    EXPECT_THAT(listed.out, HasSubstr("identifierFormatPopup (choose ID N), disabled\n"
                                      "  0 (chosen) EBU Stereo (1000 Hz)\n"
                                      "  1 EBU Stereo (400 Hz)\n"));
    EXPECT_THAT(listed.out, HasSubstr("okButton (press ID)\n"));
    EXPECT_EQ(ReadBytes(file), stored);

    // The amplitude control works in decibels, and its upper limit is 0. The 5 is therefore cut to
    // 0 dB and OK stores 1.0, whose float bytes at 24 to 27 end in 0x80, 0x3F. The run still
    // succeeds, with the adjustment told in the output.
    const HostResult clamped = RunHost({"settings", "edit", file, "--ui", "script", "--script",
                                        "set amplitudeHotTextNumber 5; press okButton"});
    ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
    EXPECT_THAT(clamped.out, HasSubstr("updated; amplitudeHotTextNumber 5 became 0"));
    EXPECT_EQ(ReadBytes(file)[26], 0x80);  // amplitude 1.0: 0 dB
    EXPECT_EQ(ReadBytes(file)[27], 0x3F);

    // The answer names the two radio buttons, since those are what click works on, and not the
    // number fields or push buttons.
    const HostResult unknown =
        RunHost({"settings", "edit", file, "--ui", "script", "--script", "click toneBtn"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_THAT(unknown.err, HasSubstr("no control 'toneBtn'; click works steadyTonesBtn, "
                                       "identifyChannelsBtn"));
}

// The file edited is changed where it is, and only when OK changed it: its
// inode, mode, hard links and the links that name it stay; a Cancel leaves
// even a read-only file untouched.
// Links, modes and the file's identity: Linux's (the Windows build's file
// layer keeps only the read-only attribute).
#if !defined(_WIN32)
TEST(SettingsCommandTest, EditChangesTheFileInPlaceAndOnlyWhenChanged) {
    // The two scripts differ only in the closing button, so a difference in the file's fate comes
    // from OK or Cancel.
    const char* const ok = "click identifyChannelsBtn; press okButton";
    const char* const cancel = "click identifyChannelsBtn; press cancelButton";
    struct Case {
        const char* name;
        const char* script;
        unsigned mode;
        bool throughLink;
        bool changed;
    };
    // The modes 0640 and 0604 are unlike those a newly created file usually gets, so a file
    // replaced by a new one would show in st_mode.
    const Case cases[] = {
        {"OK, through a link", ok, 0640, true, true},
        {"OK, by its own name", ok, 0604, false, true},
        {"Cancel on a read-only file", cancel, 0444, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        const std::string file = dir / "s.bin";
        const Bytes stored = Defaults(k48k, 2, 2);
        WriteBytes(file, stored);
        // The second name reveals a replaced file: if a new one were renamed over s.bin, this name
        // would keep the old inode and bytes, and the link count of s.bin would fall from 2 to 1.
        std::filesystem::create_hard_link(file, dir / "second-name.bin");
        // The target is relative and is looked up in the link's own directory, so it means the
        // s.bin next to it.
        std::filesystem::create_symlink("s.bin", dir / "link.bin");
        // Set after the record is written, because mode 0444 would keep an ordinary user from
        // writing it. It also has to come before the first stat, which records the mode to compare
        // with.
        chmod(file.c_str(), c.mode);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const HostResult result =
            RunHost({"settings", "edit", c.throughLink ? dir / "link.bin" : file, "--ui", "script",
                     "--script", c.script});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, 2u);
        // Saving through the link must follow it to the file. A rename onto the link's path would
        // leave a regular file in its place.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
        EXPECT_EQ(ReadBytes(dir / "second-name.bin"), ReadBytes(file));
        EXPECT_EQ(ReadBytes(file) != stored, c.changed);
        if (!c.changed) {
            // Equal bytes alone would not show that Cancel wrote nothing, since the same record
            // could have been written again. The modification time, compared down to the
            // nanosecond, does.
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        // The three names are the file, its hard link and its symbolic link, so a leftover
        // temporary file would make a fourth.
        EXPECT_EQ(dir.Files().size(), 3u);
    }
}

#endif

// A damaged record (or one another program wrote) is refused before any
// request, naming the word and its value: nothing is played or written.
// show still lists every word before naming the damaged one.
TEST(SettingsCommandTest, DamagedWordsAreRefusedByEveryCommand) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Damage {
        // Changes a default record, so each row states just the words that differ from a valid
        // one.
        std::function<void(Settings&)> apply;
        const char* said;
        // Kept apart from apply, because the version is written into the finished bytes. Rows that
        // do not name one get the current version.
        std::int32_t version = sdk::settings::kRecordVersion;
    };
    const auto none = [](Settings&) {};
    // The messages rest on the defaults of 48000 Hz and two channels: 30000 Hz is refused because
    // it lies above half the rate, and 24000 Hz because the limit itself is excluded. 0xDEADBEEF
    // reads as -559038737 in a signed 32-bit word.
    const Damage damages[] = {
        {[](Settings& s) { s.amplitude = kInf; }, "amplitude is inf"},
        {[](Settings& s) { s.amplitude = 2.0f; }, "amplitude is 2;"},
        {[](Settings& s) { s.amplitude = -0.5f; }, "amplitude is -0.5"},
        {[](Settings& s) { s.amplitude = kNaN; }, "amplitude is nan"},
        {[](Settings& s) { s.frequency = kNaN; }, "frequency is nan"},
        {[](Settings& s) { s.frequency = 0.0f; }, "frequency is 0 Hz"},
        {[](Settings& s) { s.frequency = 30000.0f; }, "frequency is 30000 Hz; at 48000 Hz"},
        {[](Settings& s) { s.sampleRate = 0.0f; }, "sampleRate is 0;"},
        {[](Settings& s) { s.sampleRate = 44100.5f; }, "sampleRate is 44100.5"},
        {[](Settings& s) { s.sampleRate = 1e30f; }, "sampleRate is 1e+30;"},
        {[](Settings& s) { s.toneMode = 7; }, "toneMode is 7"},
        {[](Settings& s) { s.identificationFormat = 9; }, "identificationFormat is 9"},
        {[](Settings& s) { s.channelCount = 3; }, "channelCount is 3"},
        {[](Settings& s) { s.frequency = 24000.0f; }, "at 48000 Hz it must be from 1 Hz to below"},
        // Words that tie together: records no dialog or settings request makes.
        {none, "version is -559038737; it must be 1", std::int32_t(0xDEADBEEF)},
        {none, "version is 0; it must be 1", 0},
        {[](Settings& s) { s.channelLayoutKind = 3; },
         "channelLayoutKind is 3 with channelCount 2"},
        {[](Settings& s) { s.channelLayoutKind = 0; },
         "channelLayoutKind is 0 with channelCount 2"},
        {[](Settings& s) {
             // Six channels and layout 1 are each valid alone; it is the pair that is refused. The
             // message also names the layout that six channels need.
             s.channelCount = 6;
             s.channelLayoutKind = 1;
         },
         "channelLayoutKind is 1 with channelCount 6; 6 channels are layout 3 (5.1)"},
        {[](Settings& s) {
             s.toneMode = 1;
             s.identificationFormat = 3;
         },
         "identificationFormat is 3 (BLITS (5.1)) on layout 2 (stereo)"},
        {[](Settings& s) {
             // Count and layout are changed together so that they agree. What is left to refuse is
             // a 5.1 format on a mono layout.
             s.toneMode = 1;
             s.identificationFormat = 2;
             s.channelCount = 1;
             s.channelLayoutKind = 1;
         },
         "identificationFormat is 2 (EBU Multichannel (5.1)) on layout 1"},
        {[](Settings& s) {
             // The opposite mismatch: count and layout agree on 5.1, but the format is one for
             // stereo.
             s.toneMode = 1;
             s.identificationFormat = 1;
             s.channelCount = 6;
             s.channelLayoutKind = 3;
         },
         "identificationFormat is 1 (EBU Stereo (400 Hz)) on layout 3 (5.1), which plays only"},
    };
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    // Outputs are placed in the scratch directory, so the check of its contents below also shows
    // that no command began an output file. The edit presses OK to show that even an accepted
    // dialog cannot store a damaged record.
    std::vector<std::vector<std::string>> commands = {
        {"settings", "show", file},
        {"describe", "--settings", file},
        {"settings", "edit", file, "--ui", "script", "--script", "press okButton"},
        {"audio", "--settings", file, "--out", dir / "out.wav"},
        {"peaks", "--peak-rate", "100", "--settings", file, "--csv", dir / "out.csv"},
        {"export", dir / "out.mov", "--settings", file, "--duration", "0.2", "--size", "64x36"},
    };
#if defined(_WIN32)
    // Not in the Windows build.
    std::erase_if(commands, [](const auto& c) { return c[0] == "audio" || c[0] == "export"; });
#endif
    for (const Damage& damage : damages) {
        Settings settings;
        damage.apply(settings);
        Bytes stored = settings.Bytes();
        // The version goes in last, over the bytes that Settings produced. Done earlier, it would
        // be lost when the record is turned into bytes.
        sdk::WriteInt32(stored.data(), sdk::settings::kVersion, damage.version);
        WriteBytes(file, stored);
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1] + ": " + damage.said);
            const HostResult result = RunHost(command);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_THAT(result.err, HasSubstr(damage.said));
            // Besides the damaged word, the message names the command that makes a new record.
            EXPECT_THAT(result.err, HasSubstr("settings new"));
            // These two print the record to standard output although they exit with 2, so a user
            // can look at the other words too. The format is the last word of the record, so
            // finding it shows that the listing was not cut off at the damaged one.
            if (command[1] == "show" || command[0] == "describe") {
                // Shown first, then refused.
                EXPECT_THAT(result.out, HasSubstr("identificationFormat"));
            }
            EXPECT_EQ(ReadBytes(file), stored);
            EXPECT_THAT(dir.Files(), ElementsAre("s.bin"));
        }
    }
}

// Each failure: a clear message, a non-zero exit, the stored bytes as they
// were and nothing left beside them.
TEST(SettingsCommandTest, FailuresLeaveTheStoredFileAlone) {
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    struct Case {
        Bytes stored;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const Bytes good = Defaults(k48k, 2, 2);
    // One byte too many, 33 in all. The lambda is called on the spot, which lets the result be
    // const.
    const Bytes longer = [&] {
        Bytes b = good;
        b.push_back(0);
        return b;
    }();
    Bytes identification = good;
    // Byte 16 is the low byte of the mode word. With identification on, the dialog disables the
    // frequency field, which the case below tries to set.
    identification[16] = 1;
    // The rows cover records of the wrong size, scripts that fail in the dialog or before it, and
    // bad options to "new". The last four rows pass --overwrite with a bad value: permission to
    // overwrite must not cost the old record when the values are refused.
    const Case cases[] = {
        {Bytes(good.begin(), good.end() - 1),
         {"edit", file, "--ui", "script"},
         2,
         "holds 31 bytes"},
        {longer, {"edit", file, "--ui", "script"}, 2, "holds more than 32 bytes"},
        {longer, {"show", file}, 2, "exactly 32"},
        {identification,
         {"edit", file, "--ui", "script", "--script", "set frequencyHotTextNumber 5"},
         2,
         "'frequencyHotTextNumber' is disabled"},
        {good,
         {"edit", file, "--ui", "script", "--script", "press nothing"},
         2,
         "the dialog has no control 'nothing'"},
        {good, {"edit", file, "--ui", "script", "--script", "wiggle"}, 2, "unknown action"},
        // A mono clip has no dialog: actions for one are not dropped unsaid.
        {Defaults(k48k, 1, 1),
         {"edit", file, "--ui", "script", "--script", "click identifyChannelsBtn"},
         2,
         "no dialog was shown"},
        {good, {"edit", file, "--ui", "script", "--screenshot", dir / "d.png"}, 2, "--ui qt"},
        {good, {"new", file}, 2, "exists"},
        {good, {"new", file, "--overwrite", "--rate", "0"}, 2, "--rate"},
        {good, {"new", file, "--overwrite", "--rate", "44100.5"}, 2, "whole number of Hz"},
        {good, {"new", file, "--overwrite", "--rate", "1e30"}, 2, "whole number of Hz"},
        {good, {"new", file, "--overwrite", "--channels", "4"}, 2, "--channels"},
    };
    for (const Case& c : cases) {
        // Each case needs its own starting bytes, and the sizes vary from 31 to 33.
        WriteBytes(file, c.stored);
        std::vector<std::string> arguments = {"settings"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const HostResult result = RunHost(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // Compared with the case's own record and not with the good one, so a damaged file must
        // not be repaired or cut to size either.
        EXPECT_EQ(ReadBytes(file), c.stored) << c.message;
        EXPECT_THAT(dir.Files(), ElementsAre("s.bin")) << c.message;
    }
    // A name that does not exist is an error for edit, which does not create the record; "settings
    // new" does that.
    const HostResult missing = RunHost({"settings", "edit", dir / "none.bin", "--ui", "script"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.err, HasSubstr("cannot read settings file"));
}

// The Qt window: not in the Windows build (windows_host_test checks that it
// says so).
#if !defined(_WIN32)
TEST(SettingsCommandTest, EditInTheWindowSavesItsPicture) {
    // Qt's offscreen platform draws without a display, so the test also runs on a machine without
    // a screen. The variable stays set in this process after the test ends.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    const std::string png = dir / "dialog.png";
    WriteBytes(file, Defaults(k48k, 2, 2));
    const HostResult result =
        RunHost({"settings", "edit", file, "--ui", "qt", "--screenshot", png, "--script",
                 "set frequencyHotTextNumber 440; press okButton"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Bytes picture = ReadBytes(png);
    // Has to stop the test when it fails: the next line takes the first four bytes, which an empty
    // or very short file does not have. A PNG signature is 8 bytes long, so a real picture is
    // larger.
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    const Bytes stored = ReadBytes(file);
    // Bytes 20 to 23 are the frequency word, here 440.0 as a float (0x43DC0000) with the low byte
    // first. It shows that the script's OK stored the value as well as saving the picture.
    EXPECT_EQ(Bytes(stored.begin() + 20, stored.begin() + 24), (Bytes{0x00, 0x00, 0xDC, 0x43}));

    // A layout without a dialog shows nothing, so no picture appears.
    WriteBytes(file, Defaults(k48k, 1, 1));
    // No script is given here, so the missing dialog is not an error: the exit code is 0 and a
    // message tells that the picture was not written. With a script, the same mono record is
    // refused with exit code 2 in the test above.
    const HostResult none =
        RunHost({"settings", "edit", file, "--ui", "qt", "--screenshot", dir / "none.png"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_THAT(none.err, HasSubstr("no picture written"));
    // Directory entries come in no fixed order, hence the unordered match. dialog.png is left from
    // the first run, and none.png must not be there.
    EXPECT_THAT(dir.Files(), ::testing::UnorderedElementsAre("s.bin", "dialog.png"));
}

TEST(SettingsCommandTest, TheWindowWithoutAScreenIsRefusedClearly) {
    // QT_QPA_PLATFORM is cleared along with the two display variables, because the test above may
    // have set it to offscreen in this same process, and the window would then open without a
    // display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        unsetenv(name);
    }
    ScratchDirectory dir;
    const std::string file = dir / "s.bin";
    WriteBytes(file, Defaults(k48k, 2, 2));
    const HostResult result = RunHost({"settings", "edit", file, "--ui", "qt"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("--ui qt needs a display"));
    // The refusal must leave the record as it was, just like the failures of the scripted dialog.
    EXPECT_EQ(ReadBytes(file), Defaults(k48k, 2, 2));
}

#endif

}  // namespace
