// testora-host describe, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "scratch_directory.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The JSON describe prints; refused, if given, is what it must say after it
// (exit 2).
nlohmann::json Describe(const std::vector<std::string>& flags, const char* refused = nullptr) {
    std::vector<std::string> arguments = {"describe", "--json"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    const HostResult result = RunHost(arguments);
    // EXPECT, not ASSERT: ASSERT_* returns without a value, so it cannot be used in a function
    // that returns one. A wrong exit code is recorded and the output is still parsed, because
    // describe prints its JSON for settings it then refuses.
    if (refused != nullptr) {
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_THAT(result.err, HasSubstr(refused));
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    // The last argument turns exceptions off: output that is not JSON comes back as a discarded
    // value, which a caller can test with is_discarded() before indexing it.
    return nlohmann::json::parse(result.out, nullptr, false);
}

// Writes the bytes unchanged: binary mode keeps a 0x0A from being widened on platforms that
// translate newlines. The stream is a temporary, so it is flushed and closed by the end of the
// statement, before the host is started on the file.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(DescribeCommandTest, DefaultClipInText) {
    // With no flags describe prints text, not JSON. The 240000 samples are 5 seconds at 48000 Hz,
    // and the 64 hex digits below are the 32 bytes of the stored settings, so a change in layout
    // or byte order shows up here.
    const HostResult result = RunHost({"describe"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("2 channels at 48000 Hz, 240000 samples"));
    EXPECT_THAT(result.out,
                HasSubstr("0100000000803b4702000000020000000000000000007a440000803e00000000"));
    EXPECT_THAT(result.out, HasSubstr("EBU Stereo (1000 Hz)"));
}

TEST(DescribeCommandTest, FlagsFillTheStoredSettings) {
    struct Case {
        std::vector<std::string> flags;
        int channels;
        double clipRate;
        std::int64_t duration;
        int kind;
        int toneMode;
        int format;
        double frequency;
        double amplitude;
    };
    // The duration stays 5 seconds whatever the rate: 44100 * 5 = 220500 and 8000 * 5 = 40000. An
    // identification signal changes the tone mode and the format but leaves the stored frequency
    // and amplitude at 1000 and 0.25, even for ebu-stereo-400.
    const Case cases[] = {
        {{}, 2, 48000, 240000, 2, 0, 0, 1000, 0.25},
        {{"--rate", "44100"}, 2, 44100, 220500, 2, 0, 0, 1000, 0.25},
        {{"--rate", "8000"}, 2, 8000, 40000, 2, 0, 0, 1000, 0.25},
        {{"--ident", "blits"}, 6, 48000, 240000, 3, 1, 3, 1000, 0.25},
        {{"--ident", "ebu-5.1", "--rate", "44100"}, 6, 44100, 220500, 3, 1, 2, 1000, 0.25},
        {{"--ident", "ebu-stereo-400"}, 2, 48000, 240000, 2, 1, 1, 1000, 0.25},
        {{"--mode", "ident", "--channels", "1"}, 1, 48000, 240000, 1, 1, 0, 1000, 0.25},
        {{"--frequency", "440", "--amplitude-db", "-6"},
         2,
         48000,
         240000,
         2,
         0,
         0,
         440,
         std::pow(10.0, -6.0 / 20.0)},
        // The line-up levels: EBU R 68 and SMPTE RP 155.
        {{"--level", "ebu"}, 2, 48000, 240000, 2, 0, 0, 1000, std::pow(10.0, -18.0 / 20.0)},
        {{"--level", "smpte"}, 2, 48000, 240000, 2, 0, 0, 1000, std::pow(10.0, -20.0 / 20.0)},
    };
    for (const Case& c : cases) {
        const auto json = Describe(c.flags);
        const std::string what = ::testing::PrintToString(c.flags);
        // Stops here on bad output, since operator[] on a constant value that is not an object
        // throws, and the flags that caused it would not be in the message.
        ASSERT_FALSE(json.is_discarded()) << what;
        EXPECT_EQ(json["clip"]["channel_count"], c.channels) << what;
        EXPECT_FLOAT_EQ(json["clip"]["sample_rate"].get<float>(), float(c.clipRate)) << what;
        EXPECT_EQ(json["clip"]["duration_samples"], c.duration) << what;
        const auto& settings = json["settings"]["words"];
        EXPECT_EQ(settings["channel_layout_kind"], c.kind) << what;
        EXPECT_EQ(settings["tone_mode"], c.toneMode) << what;
        EXPECT_EQ(settings["identification_format"], c.format) << what;
        EXPECT_FLOAT_EQ(settings["frequency"].get<float>(), float(c.frequency)) << what;
        // -6 dB is 10^(-0.3), about 0.501187, which has no exact float, so both sides are narrowed
        // and compared within a few units in the last place.
        EXPECT_FLOAT_EQ(settings["amplitude"].get<float>(), float(c.amplitude)) << what;
    }
}

TEST(DescribeCommandTest, StoredSettingsFileIsTakenAsItStands) {
    ScratchDirectory dir;
    // Six channels stored with the mono layout kind, at 44100 Hz, a tone
    // mode the dialog never writes: shown, then refused.
    std::vector<unsigned char> bytes = {0x01, 0,    0, 0, 0x00, 0x44, 0x2C, 0x47, 1, 0, 0,
                                        0,    6,    0, 0, 0,    2,    0,    0,    0, 0, 0,
                                        0xDC, 0x43, 0, 0, 0x80, 0x3E, 9,    0,    0, 0};
    WriteBytes(dir / "clip.settings", bytes);
    // The file's 44100 Hz wins over --rate 96000. describe still prints its JSON, then exits with
    // 2 because the stored layout kind and the channel count do not agree.
    const auto json = Describe({"--settings", dir / "clip.settings", "--rate", "96000"},
                               "channelLayoutKind is 1 with channelCount 6");
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["clip"]["channel_count"], 6);
    EXPECT_EQ(json["clip"]["sample_rate"], 44100.0);
    // The words show 3, the layout kind that goes with six channels, and not the 1 in the file;
    // tone mode 2 and format 9 are passed through as stored.
    EXPECT_EQ(json["settings"]["words"]["channel_layout_kind"], 3);
    EXPECT_EQ(json["settings"]["words"]["tone_mode"], 2);
    EXPECT_EQ(json["settings"]["words"]["frequency"], 440.0);
    EXPECT_EQ(json["settings"]["words"]["identification_format"], 9);
    // Byte 8 is the low byte of the layout kind, so this is the one change expected between the
    // file and the printed bytes. Another altered or reordered byte breaks the comparison.
    bytes[8] = 3;
    std::string hex;
    for (const unsigned char b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    EXPECT_EQ(json["settings"]["bytes"], hex);
}

// Tone flags change their words over a settings file's, the rest stays
// the file's; the file may come on standard input.
TEST(DescribeCommandTest, FlagsOverrideTheSettingsFile) {
    ScratchDirectory dir;
    const std::string file = dir / "six.settings";
    // Six channels and 44100 Hz both differ from the defaults of 2 and 48000, so in the checks
    // below they can only have come from the file.
    ASSERT_EQ(RunHost({"settings", "new", file, "--channels", "6", "--rate", "44100"}).exitCode, 0);
    const auto json = Describe({"--settings", file, "--frequency", "440", "--amplitude-db", "-20"});
    ASSERT_FALSE(json.is_discarded());
    const auto& words = json["settings"]["words"];
    EXPECT_EQ(words["frequency"], 440.0);
    // -20 dB is 10^(-20/20) = 0.1. The comparison is with the double 0.1, so the JSON has to say
    // 0.1; a float widened to double would read 0.10000000149.
    EXPECT_EQ(words["amplitude"], 0.1);
    EXPECT_EQ(words["channel_count"], 6);
    EXPECT_EQ(words["sample_rate"], 44100.0);
    EXPECT_EQ(json["settings"]["dialog"]["amplitude_db"], -20.0);

    const auto ident = Describe({"--settings", file, "--ident", "blits"});
    EXPECT_EQ(ident["settings"]["words"]["tone_mode"], 1);
    EXPECT_EQ(ident["settings"]["words"]["channel_count"], 6);
    // A stereo signal on the file's six channels is not played.
    const HostResult stereo =
        RunHost({"describe", "--settings", file, "--ident", "ebu-stereo-400"});
    EXPECT_EQ(stereo.exitCode, 2);
    EXPECT_THAT(stereo.err, HasSubstr("on layout 3 (5.1), which plays only the 5.1 signals"));
}

TEST(DescribeCommandTest, BadSettingsAndFlagsFailCleanly) {
    ScratchDirectory dir;
    WriteBytes(dir / "short.settings", std::vector<unsigned char>(31, 0));
    WriteBytes(dir / "long.settings", std::vector<unsigned char>(33, 0));
    WriteBytes(dir / "good.settings", std::vector<unsigned char>(32, 0));
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each message is a fragment that stderr must contain, enough to tie the refusal to the flag
    // or file at fault. The frequency limit follows the rate: 48000 / 2 = 24000 by default and
    // 22050 / 2 = 11025 at the lower rate.
    const Case cases[] = {
        {{"describe", "--settings", dir / "short.settings"}, "31 bytes"},
        {{"describe", "--settings", dir / "long.settings"}, "more than 32"},
        {{"describe", "--settings", dir / "missing.settings"}, "missing.settings"},
        {{"describe", "--ident", "blits", "--amplitude-db", "-20"}, "fixed levels"},
        {{"describe", "--mode", "ident", "--frequency", "440"}, "--frequency sets the steady tone"},
        {{"describe", "--channels", "3"}, "--channels"},
        {{"describe", "--mode", "sweep"}, "--mode"},
        {{"describe", "--ident", "ebu-7.1"}, "--ident"},
        {{"describe", "--rate", "0"}, "--rate"},
        {{"describe", "--rate", "nan"}, "--rate"},
        {{"describe", "--frequency", "-1"}, "--frequency"},
        {{"describe", "--amplitude-db", "3"}, "--amplitude-db"},
        {{"describe", "--amplitude-db", "loud"}, "--amplitude-db"},
        // One set of limits: the dialog's, and whole hertz.
        {{"describe", "--amplitude-db", "-301"}, "--amplitude-db"},
        {{"describe", "--frequency", "0"}, "--frequency"},
        {{"describe", "--frequency", "24001"}, "is not below 24000 Hz, half the sample rate"},
        // At half the rate every sample of the tone is 0.
        {{"describe", "--frequency", "24000"}, "is not below 24000 Hz, half the sample rate"},
        {{"describe", "--frequency", "12000", "--rate", "22050"}, "not below 11025 Hz"},
        {{"describe", "--rate", "44100.5"}, "whole number of Hz"},
        {{"describe", "--rate", "1e30"}, "whole number of Hz"},
        // Flags that contradict each other.
        {{"describe", "--mode", "tone", "--ident", "blits"}, "give one"},
        {{"describe", "--ident", "blits", "--channels", "2"}, "needs six channels"},
        {{"describe", "--ident", "ebu-5.1", "--channels", "1"}, "needs six channels"},
        {{"describe", "--ident", "ebu-stereo-1k", "--channels", "6"}, "is a stereo signal"},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        const std::string what = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << what;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << what;
        // Standard output stays empty for these requests, unlike the refused settings file above,
        // whose JSON is still printed.
        EXPECT_THAT(result.out, IsEmpty()) << what;
    }
}

}  // namespace
