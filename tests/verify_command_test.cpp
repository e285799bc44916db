// testora-host verify: clips testora-host exported, and copies of them
// damaged with the ffmpeg command line, each diagnosed as what was done.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ffmpeg_command.h"
#include "host_process.h"
#include "scratch_directory.h"
#include "shared_files.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

struct Verified {
    int exitCode;
    json report;  // null when the output was not JSON
    std::string err;
};

Verified Verify(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"verify", "--json", file};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const HostResult result = RunHost(arguments);
    return Verified{result.exitCode, json::parse(result.out, nullptr, false), result.err};
}

std::string Faults(const json& report) {
    std::string all;
    for (const json& stream : report["audio"]) {
        for (const json& fault : stream["faults"]) {
            all += fault["text"].get<std::string>() + "\n";
        }
    }
    if (report["video"].is_object()) {
        for (const json& finding : report["video"]["findings"]) {
            all += finding.get<std::string>() + "\n";
        }
    }
    return all;
}

// Tolerances the damaged copies are held to. Every copy but the lossy one
// is lossless after the damage, so gains, shifts and ratios come out to the
// sample: a hundredth of a dB, a tenth of a millisecond.
constexpr double kGainDb = 0.05;
constexpr double kShiftMs = 0.1;
constexpr double kRatio = 0.0005;
// A DC offset is a mean over the whole clip: exact but for the signal's own
// partial cycles, well under a ten-thousandth of full scale.
constexpr double kDc = 0.0005;
// The share of clipped samples, against the share a clipped sine of the
// same peak has: within a percent (the clip's edges and silences).
constexpr double kShare = 0.01;
// A level change fitted over the card's patches: gains to half a percent,
// black to 2 codes (10-bit scale), the rounding of an 8-bit filter.
constexpr double kLevelGain = 0.005;
constexpr double kBlackCodes = 2.0;
// A speed measured from the tones' phase: to a few parts in 10^5.
constexpr double kSpeed = 0.00005;
// Where a level starts or stops changing: to one level window.
constexpr double kWindowS = 0.1;
// A card's scale, fitted over its edges' crossings: to a tenth of a
// percent; where its corner lands, to half a pixel.
constexpr double kScale = 0.001;
constexpr double kPlacePx = 0.5;
// A rectangle drawn over the card, through a lossy codec: a pixel each side.
constexpr double kRectPx = 1.0;
// Where the audio breaks (a cut, an insertion): to the millisecond blocks
// the stream's pattern is read in, and a block either side; where inserted
// sound that is not the signal starts, to a spectrum frame (85 ms), where
// its tone is told from the signal's. Lengths come from the edges' shifts,
// to the sample (kShiftMs).
constexpr double kBreakS = 0.002;
constexpr double kFrameS = 0.09;
// A lossy codec's sound as its decoder presents it: Matroska's timestamps
// are whole milliseconds, and the codec moves the signal's edges by a
// sample or two.
constexpr double kLossyShiftMs = 0.5;
// At a low bitrate (Opus at 24 to 40 kb/s in 5.1) the codec's pre-echo
// starts a sound up to a millisecond early, and it rings on after the sound
// by its own 5 to 60 ms: the stream is timed by its rises, to this.
constexpr double kSmearMs = 1.0;

// The originals the damaged copies are made from, each exported the first
// time a test asks for it (SharedFiles: once for every process of a ctest
// run): a row of the damage table makes only the original it damages.
const std::map<std::string, std::vector<std::string>>& Originals() {
    static const std::map<std::string, std::vector<std::string>> originals = {
        // Stereo identification with its gap at 2.75 s, SD bars.
        {"stereo.mkv", {"--duration", "4", "--size", "320x240", "--ident", "ebu-stereo-1k"}},
        // BLITS: every channel alone in the first 5 s.
        {"blits.mkv", {"--duration", "5", "--size", "320x240", "--ident", "blits"}},
        // The EBU 5.1 identification.
        {"ebu51.mkv", {"--duration", "5", "--size", "64x48", "--ident", "ebu-5.1"}},
        // A steady tone.
        {"tone.mkv", {"--duration", "1", "--size", "64x48", "--frequency", "440"}},
        // HD bars with the ramp.
        {"hd.mkv", {"--duration", "0.2", "--size", "640x360", "--format", "float"}},
        // HD bars at an HD size, for codecs that work on HD.
        {"hd720.mkv", {"--duration", "1", "--size", "1280x720", "--format", "float"}},
        // BLITS in MXF: one mono track a channel.
        {"blits.mxf", {"--duration", "5", "--size", "256x120", "--ident", "blits"}},
        // The EBU delivery's tracks at a small size: EBU stereo
        // identification on tracks 1-2, BLITS on 3-8.
        {"delivery.mxf",
         {"--preset", "ebu-hd", "--codec", "dnxhr-hqx", "--size", "256x120", "--scan",
          "progressive", "--duration", "5"}},
        // Its first second.
        {"delivery-1s.mxf",
         {"--preset", "ebu-hd", "--codec", "dnxhr-hqx", "--size", "256x120", "--scan",
          "progressive", "--duration", "1"}},
    };
    return originals;
}

class VerifyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!sDir) {
            sDir = std::make_unique<ScratchDirectory>();
        }
    }

    static std::string Path(const std::string& name) { return *sDir / name; }
    // An original of Originals(), exported if no test process has yet.
    static std::string Original(const std::string& name) {
        const std::string path = SharedFiles::Get(name, [&name](const std::string& out) {
            std::vector<std::string> arguments{"export", out};
            const auto& flags = Originals().at(name);
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            arguments.insert(arguments.end(), {"--quiet", "--overwrite"});
            const HostResult result = RunHost(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return result.exitCode == 0;
        });
        EXPECT_FALSE(path.empty()) << name << " was not made";
        return path;
    }
    static void Export(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--quiet", "--overwrite"});
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Removed with the process: every suite of the file shares the originals.
    static std::unique_ptr<ScratchDirectory> sDir;
};

std::unique_ptr<ScratchDirectory> VerifyTest::sDir;

TEST_F(VerifyTest, ExportedClipsAreIntact) {
    for (const char* name : {"stereo.mkv", "blits.mkv", "hd.mkv"}) {
        const Verified v = Verify(Original(name));
        EXPECT_EQ(v.exitCode, 0) << name << "\n" << v.report.dump(1);
        EXPECT_EQ(v.report["verdict"], "intact") << name;
    }
}

struct RoundTrip {
    std::vector<std::string> flags;  // export's, after OUT
    std::string out;
    const char* layout;  // sd: the 8-bit format's card; hd: the float format's
    const char* matrix;
    const char* signal;
    const char* secondSignal = nullptr;  // a second audio stream's (or set of tracks')
};

void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << trip.out;
}

// What export writes reads back intact: every container and codec, both
// frame formats and matrices, SD and HD sizes, 48 and 44.1 kHz, each signal.
std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> trips = {
        {{"--size", "720x486", "--ident", "blits", "--duration", "1.5"},
         "prores.mov",
         "sd",
         "bt601",
         "blits"},
        {{"--codec", "prores-4444", "--format", "float", "--size", "320x240", "--rate", "44100",
          "--ident", "ebu-stereo-400", "--duration", "3.2"},
         "prores4444.mov",
         "hd",
         "bt601",
         "ebu-stereo-400"},
        {{"--codec", "v210", "--size", "720x486", "--matrix", "bt709", "--rate", "44100",
          "--frequency", "440", "--amplitude-db", "-20", "--duration", "0.4"},
         "v210.mov",
         "sd",
         "bt709",
         "tone"},
        {{"--format", "float", "--size", "1280x720", "--ident", "blits", "--duration", "1.2"},
         "dnxhr.mxf",
         "hd",
         "bt709",
         "blits"},
        {{"--format", "float", "--size", "640x360", "--rate", "44100", "--ident", "ebu-5.1",
          "--duration", "3.5"},
         "ffv1.mkv",
         "hd",
         "bt601",
         "ebu-5.1"},
        {{"--size", "720x576", "--matrix", "bt709", "--ident", "ebu-stereo-1k", "--duration",
          "3.2"},
         "pal.mkv",
         "sd",
         "bt709",
         "ebu-stereo-1k"},
        {{"--size", "320x240", "--ident", "ebu-stereo-1k", "--duration", "3.2"},
         "raw.nut",
         "sd",
         "bt601",
         "ebu-stereo-1k"},
        // NUT carries no colour tags: its pictures are read by the
        // convention for their size, BT.709 here.
        {{"--codec", "ffv1", "--format", "float", "--size", "1920x1080", "--duration", "0.2"},
         "hd.nut",
         "hd",
         "bt709",
         "tone"},
    };
    // The rates from 23.976 to 60 fps, HD in long-GOP H.264, 625 lines in
    // MXF, and interlaced XDCAM with drop-frame timecode in its GOP headers.
    trips.push_back({{"--fps", "24000/1001", "--size", "320x180", "--duration", "0.5"},
                     "film.mov",
                     "sd",
                     "bt601",
                     "tone"});
    trips.push_back({{"--fps", "60", "--size", "320x180", "--duration", "0.5"},
                     "sixty.mkv",
                     "sd",
                     "bt601",
                     "tone"});
    trips.push_back({{"--fps", "50", "--size", "1920x1080", "--duration", "0.2"},
                     "hd1080.mp4",
                     "sd",
                     "bt709",
                     "tone"});
    trips.push_back({{"--size", "720x576", "--duration", "0.4"}, "pal.mxf", "sd", "bt601", "tone"});
    trips.push_back({{"--codec", "xdcam-hd422", "--size", "1920x1080", "--fps", "30000/1001",
                      "--scan", "tff", "--duration", "0.5", "--timecode", "01:00:00;02"},
                     "xdcam-1080i.mxf",
                     "sd",
                     "bt709",
                     "tone"});
    // A delivery's mono tracks in MXF, stereo on 1-2 and 5.1 on 3-8, read
    // as the two sets they are (found from the first 10 s, the rest read
    // as it comes).
    trips.push_back({{"--preset", "ebu-hd", "--codec", "dnxhr-hqx", "--size", "256x120", "--scan",
                      "progressive", "--duration", "11"},
                     "ebu-hd.mxf",
                     "sd",
                     "bt601",
                     "ebu-stereo-1k",
                     "blits"});
    // The smallest card the edges are measured on: bars 9 pixels wide.
    trips.push_back({{"--size", "64x48", "--duration", "0.2"}, "tiny.mkv", "sd", "bt601", "tone"});
    // Clips that end before their signal's pattern shows: EBU 5.1's first
    // 3 s sound every channel at once (with the export's record, and in
    // MXF without one), EBU stereo's first gap is at 2.75 s, and a 2.5 s
    // BLITS clip ends a tenth of a second after its LFE begins.
    trips.push_back({{"--size", "64x48", "--ident", "ebu-5.1", "--duration", "3"},
                     "ebu51-3s.mkv",
                     "sd",
                     "bt601",
                     "ebu-5.1"});
    trips.push_back({{"--size", "256x120", "--ident", "ebu-5.1", "--duration", "1"},
                     "ebu51-1s.mxf",
                     "sd",
                     "bt601",
                     "ebu-5.1"});
    trips.push_back({{"--size", "64x48", "--ident", "ebu-stereo-400", "--duration", "2"},
                     "stereo400-2s.mov",
                     "sd",
                     "bt601",
                     "ebu-stereo-400"});
    // AAC pads its last frame with silence: the signal stops with the
    // clip, not at an edge of its own.
    trips.push_back({{"--size", "128x96", "--ident", "ebu-5.1", "--duration", "2"},
                     "ebu51-2s.mp4",
                     "sd",
                     "bt601",
                     "ebu-5.1"});
    // BLITS' Rs is due at 4.00 s: in AAC's padded last frame, past the clip.
    trips.push_back({{"--size", "128x96", "--ident", "blits", "--duration", "4"},
                     "blits-4s.mp4",
                     "sd",
                     "bt601",
                     "blits"});
    trips.push_back({{"--size", "128x96", "--ident", "blits", "--duration", "4", "--sync"},
                     "blits-4s-sync.mp4",
                     "sd",
                     "bt601",
                     "blits"});
    // BLITS' LFE sounds on where 2.5 s end, and AAC's padding after them
    // is silent: with sync marks, the clip fits only as the signal's opening.
    trips.push_back({{"--size", "128x96", "--ident", "blits", "--duration", "2.5", "--sync"},
                     "blits-2_5s-sync.mp4",
                     "sd",
                     "bt601",
                     "blits"});
    trips.push_back({{"--size", "64x48", "--ident", "blits", "--duration", "2.5"},
                     "blits-2_5s.mkv",
                     "sd",
                     "bt601",
                     "blits"});
    // Every frame format, matrix and rate together, SD and HD sizes taken in turn.
    int n = 0;
    for (const char* format : {"8bit", "float"}) {
        for (const char* matrix : {"bt601", "bt709"}) {
            for (const char* rate : {"48000", "44100"}) {
                const bool hd = n % 2 == 1;
                const std::string out =
                    "combo" + std::to_string(n) + (n % 3 == 0 ? ".mov" : ".mkv");
                trips.push_back(
                    {{"--format", format, "--matrix", matrix, "--rate", rate, "--size",
                      hd ? "1280x720" : "720x486", "--ident", "blits", "--duration", "1.2"},
                     out,
                     std::string(format) == "float" ? "hd" : "sd",
                     matrix,
                     "blits"});
                ++n;
            }
        }
    }
    return trips;
}

// Each trip a test of its own, so that every one that fails is reported.
class RoundTripTable : public VerifyTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTable, WhatExportWritesVerifiesIntact) {
    const RoundTrip& trip = GetParam();
    std::vector<std::string> arguments{"export", Path(trip.out)};
    arguments.insert(arguments.end(), trip.flags.begin(), trip.flags.end());
    Export(arguments);
    const Verified v = Verify(Path(trip.out));
    ASSERT_TRUE(v.report.is_object()) << v.err;
    EXPECT_EQ(v.exitCode, 0) << v.report.dump(1);
    EXPECT_EQ(v.report["video"]["verdict"], "intact");
    EXPECT_EQ(v.report["video"]["layout"], trip.layout);
    // Sync marks flash the picture.
    const bool marks = std::ranges::find(trip.flags, "--sync") != trip.flags.end();
    EXPECT_EQ(v.report["video"]["picture"], marks ? "changing" : "still");
    EXPECT_EQ(v.report["video"]["matrix"], trip.matrix);
    EXPECT_TRUE(v.report["video"]["placement"].is_null());
    ASSERT_EQ(v.report["audio"].size(), trip.secondSignal ? 2u : 1u);
    EXPECT_EQ(v.report["audio"][0]["signal"], trip.signal);
    EXPECT_EQ(v.report["audio"][0]["verdict"], "intact");
    if (trip.secondSignal) {
        EXPECT_EQ(v.report["audio"][1]["signal"], trip.secondSignal);
        EXPECT_EQ(v.report["audio"][1]["verdict"], "intact");
    }
}

// The clip's name as a test name.
std::string TripName(const ::testing::TestParamInfo<RoundTrip>& info) {
    std::string name;
    for (char c : info.param.out) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Exports, RoundTripTable, ::testing::ValuesIn(RoundTrips()), TripName);

struct DamageCase {
    const char* what;
    const char* from;                 // the original, "" for none
    std::vector<std::string> ffmpeg;  // between the input and the output; "@NAME": an original
    const char* out;                  // the copy's name
    // What verify must say.
    std::optional<std::string> videoVerdict;  // nullopt: the copy has no video
    std::optional<std::string> signal;        // nullopt: no audio; "" : signal none
    std::vector<std::string> faults;          // substrings of the findings
    std::function<void(const json&)> check;   // further checks of the report, or null
    std::size_t audioStreams = 1;             // the audio read as this many streams
};

// A row names itself in the test's output by what it does.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.what;
}

const json& Channel(const json& report, int index) {
    return report["audio"][0]["channels"][index];
}

// Where the card was found: the size it was drawn at, its scale and where
// its corner lands.
void ExpectPlacement(const json& report, int width, int height, double scaleX, double scaleY,
                     double x, double y) {
    const json& p = report["video"]["placement"];
    ASSERT_TRUE(p.is_object()) << report["video"].dump(1);
    EXPECT_EQ(p["drawn_width"], width);
    EXPECT_EQ(p["drawn_height"], height);
    EXPECT_NEAR(p["scale_x"].get<double>(), scaleX, kScale);
    EXPECT_NEAR(p["scale_y"].get<double>(), scaleY, kScale);
    EXPECT_NEAR(p["x"].get<double>(), x, kPlacePx);
    EXPECT_NEAR(p["y"].get<double>(), y, kPlacePx);
}

// A card that lies flipped, and nothing else done to it: its one fault.
void ExpectOnlyOrientation(const json& report, const char* orientation) {
    const json& v = report["video"];
    EXPECT_EQ(v["orientation"], orientation);
    ASSERT_EQ(v["faults"].size(), 1u) << v["faults"];
    EXPECT_EQ(v["faults"][0]["code"], "geometry");
    EXPECT_TRUE(v["placement"].is_null());
}

// A stream in pieces: the one break between two stretches of the signal,
// the first of them on time.
void ExpectBreak(const json& report, const char* kind, double fromS, double toS, double lengthMs,
                 const json& material, double placeS = kBreakS) {
    const json& a = report["audio"][0];
    const json& cuts = a["cuts"];
    ASSERT_EQ(cuts.size(), 1u) << cuts;
    EXPECT_EQ(cuts[0]["kind"], kind);
    EXPECT_NEAR(cuts[0]["from_s"].get<double>(), fromS, placeS);
    EXPECT_NEAR(cuts[0]["to_s"].get<double>(), toS, placeS);
    EXPECT_NEAR(cuts[0]["length_ms"].get<double>(), lengthMs, kShiftMs);
    EXPECT_EQ(cuts[0]["material"], material);
    EXPECT_NEAR(a["offset_ms"].get<double>(), 0.0, kShiftMs);
    for (const json& channel : a["channels"]) {
        EXPECT_EQ(channel["carries"], channel["expected"]) << channel;
    }
}

// One channel silenced from fromS to toS (in 1 ms frames, so to the ms),
// the rest of the stream untouched.
std::vector<std::string> SilenceChannels(const std::string& fromS, const std::string& toS) {
    return {"-vn", "-af",
            "asetnsamples=n=48,volume=enable='between(t," + fromS + "," + toS + ")':volume=0",
            "-c:a", "flac"};
}

// One channel of a stream of a count of channels silenced from fromS to
// toS, to the sample, in the stream's time where it comes in a chain.
std::string SilenceChannel(int channels, int channel, const std::string& fromS,
                           const std::string& toS) {
    std::string exprs;
    for (int c = 0; c < channels; ++c) {
        exprs += (c == 0 ? "" : "|") + std::string("val(") + std::to_string(c) + ")" +
                 (c == channel ? "*not(between(t," + fromS + "," + toS + "))" : "");
    }
    return "aeval=exprs='" + exprs + "':c=same";
}

// The one fault of a channel silent for a stretch where the signal sounds:
// where, to a block either side.
void ExpectChannelGap(const json& report, const std::string& channel, double fromS, double toS) {
    const json& a = report["audio"][0];
    std::vector<std::string> found;
    for (const json& fault : a["faults"]) {
        const std::string text = fault["text"];
        const std::string lead = channel + " is silent from ";
        if (text.starts_with(lead)) {
            double from = 0.0;
            double to = 0.0;
            ASSERT_EQ(std::sscanf(text.c_str() + lead.size(), "%lf s to %lf s", &from, &to), 2);
            EXPECT_EQ(fault["code"], "cut");
            EXPECT_NEAR(from, fromS, kBreakS) << text;
            EXPECT_NEAR(to, toS, kBreakS) << text;
            found.push_back(text);
        }
    }
    EXPECT_EQ(found.size(), 1u) << a["faults"];
}

// A channel silent for a stretch where the signal sounds, the stream
// otherwise on time.
void ExpectChannelSilent(const json& report, const std::string& channel, double fromS, double toS) {
    const json& a = report["audio"][0];
    EXPECT_TRUE(a["cuts"].empty()) << a["cuts"];
    EXPECT_NEAR(a["offset_ms"].get<double>(), 0.0, kShiftMs);
    ExpectChannelGap(report, channel, fromS, toS);
}

// A steady tone that pauses: read as the tone with its one gap, nothing else.
void ExpectToneGap(const json& report, double fromS, double toS, double hz = 440.0) {
    const json& a = report["audio"][0];
    EXPECT_TRUE(a["cuts"].empty()) << a["cuts"];
    ASSERT_EQ(a["faults"].size(), 1u) << a["faults"];
    const std::string text = a["faults"][0]["text"];
    double from = 0.0;
    double to = 0.0;
    ASSERT_EQ(std::sscanf(text.c_str(), "the tone pauses from %lf s to %lf s", &from, &to), 2)
        << text;
    EXPECT_EQ(a["faults"][0]["code"], "cut");
    EXPECT_NEAR(from, fromS, kBreakS) << text;
    EXPECT_NEAR(to, toS, kBreakS) << text;
    EXPECT_NEAR(Channel(report, 0)["frequency_hz"].get<double>(), hz, 0.5);
}

// A channel silent for a stretch of a stream at another speed: the speed,
// the silence, nothing else.
void ExpectSilentAtSpeed(const json& report, const std::string& channel, double fromS, double toS,
                         const char* speedFault) {
    const json& a = report["audio"][0];
    EXPECT_TRUE(a["cuts"].empty()) << a["cuts"];
    EXPECT_EQ(a["faults"].size(), 2u) << a["faults"];
    EXPECT_THAT(Faults(report), HasSubstr(speedFault));
    ExpectChannelGap(report, channel, fromS, toS);
}

// FFmpeg's filters for the audio of an original with a stretch inserted or
// cut: silence of a length at a time, or a stretch of a length dropped.
// then: a filter on the result (",FILTER"), or nothing.
std::vector<std::string> InsertSilence(const std::string& at, const std::string& ms,
                                       const std::string& then = "") {
    return {"-filter_complex",
            "[0:a]asplit[x][y];[x]atrim=end=" + at + "[a];[y]atrim=start=" + at +
                ",asetpts=PTS-STARTPTS,adelay=" + ms + ":all=1[b];[a][b]concat=n=2:v=0:a=1" + then,
            "-vn", "-c:a", "flac"};
}
std::vector<std::string> CutOut(const std::string& at, const std::string& until,
                                const std::string& then = "") {
    return {"-filter_complex",
            "[0:a]asplit[x][y];[x]atrim=end=" + at + "[a];[y]atrim=start=" + until +
                ",asetpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=0:a=1" + then,
            "-vn", "-c:a", "flac"};
}

// A lossy copy read as its decoder presents it: no cut, the offset 0 to
// kSmearMs, and so no offset fault.
void RingsWithoutCuts(const json& r) {
    const json& a = r["audio"][0];
    EXPECT_TRUE(a["cuts"].empty()) << a["cuts"];
    EXPECT_NEAR(a["offset_ms"].get<double>(), 0.0, kSmearMs);
    for (const json& fault : a["faults"]) {
        EXPECT_NE(fault["code"], "offset") << fault;
        EXPECT_NE(fault["code"], "cut") << fault;
    }
}

// EBU 5.1 through AAC: L (and C) stretch by stretch, loud while every
// channel sounds and as made alone; no fade over the stream.
void LoudWhereTogether(const json& r) {
    for (const int c : {0, 2}) {
        const json& stretches = Channel(r, c)["ramp"]["stretches"];
        ASSERT_EQ(stretches.size(), 2u) << Channel(r, c);
        EXPECT_NEAR(stretches[0]["from_s"].get<double>(), 0.0, kWindowS);
        // 3 s, or a window before where the last is not measured whole.
        EXPECT_NEAR(stretches[0]["to_s"].get<double>(), 2.95, kWindowS / 2.0 + 0.01);
        EXPECT_GT(stretches[0]["low_db"].get<double>(), 1.0);
        EXPECT_LT(stretches[0]["high_db"].get<double>(), 2.0);
        EXPECT_NEAR(stretches[1]["low_db"].get<double>(), 0.0, kGainDb);
        EXPECT_NEAR(stretches[1]["high_db"].get<double>(), 0.0, kGainDb);
    }
    for (const json& fault : r["audio"][0]["faults"]) {
        EXPECT_THAT(fault["text"].get<std::string>(), Not(HasSubstr(", then "))) << fault;
    }
}

const std::vector<DamageCase>& DamageCases() {
    static const std::string pink =
        "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=2";
    static const std::vector<DamageCase> cases = {
        // R'G'B' copies, measured against the card's R'G'B'.
        {"the float card as PNG in MOV",
         "hd.mkv",
         {"-c:v", "png", "-c:a", "pcm_s24le"},
         "png.mov",
         "intact",
         "tone",
         {},
         [](const json& r) {
             EXPECT_EQ(r["video"]["layout"], "hd");
             EXPECT_EQ(r["video"]["rgb"], true);
         }},
        {"the 8-bit card as QuickTime Animation",
         "tone.mkv",
         {"-c:v", "qtrle", "-c:a", "pcm_s24le"},
         "qtrle.mov",
         "intact",
         "tone",
         {},
         [](const json& r) {
             EXPECT_EQ(r["video"]["pixel_format"], "rgb24");
             EXPECT_EQ(r["video"]["layout"], "sd");
         }},
        {"the float card as 10-bit GBR in FFV1",
         "hd.mkv",
         {"-c:v", "ffv1", "-pix_fmt", "gbrp10le", "-c:a", "copy"},
         "gbr.mkv",
         "intact",
         "tone",
         {},
         [](const json& r) { EXPECT_EQ(r["video"]["bits"], 10); }},
        {"HD codes made R'G'B' under the SD matrix",
         "hd720.mkv",
         {"-vf", "scale=in_color_matrix=bt601,format=rgb24", "-c:v", "png", "-c:a", "pcm_s24le"},
         "rgb-wrong-matrix.mov",
         "damaged",
         "tone",
         {"patches match no coding"},
         nullptr},
        {"one channel of a tone silenced",
         "tone.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c0|c1=0*c1", "-c:a", "flac"},
         "silenced.mkv",
         std::nullopt,
         "tone",
         {"channel 2 (FR) carries no tone"},
         [](const json& r) {
             // Silence has no polarity to report.
             EXPECT_EQ(Channel(r, 0)["polarity"], "normal");
             EXPECT_TRUE(Channel(r, 1)["polarity"].is_null());
         }},
        // A steady tone is timed by its start, to the sample.
        {"a steady tone behind 40 ms of silence",
         "tone.mkv",
         {"-c:v", "copy", "-af", "adelay=40:all=1", "-c:a", "flac"},
         "tone-late.mkv",
         "intact",
         "tone",
         {"the audio is 40.00 ms late"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 40.0, kShiftMs);
             EXPECT_TRUE(Channel(r, 0)["offset_ms"].is_null());
         }},
        {"one channel of a steady tone 20 ms late",
         "tone.mkv",
         {"-c:v", "copy", "-af", "adelay=0|20", "-c:a", "flac"},
         "tone-channel-late.mkv",
         "intact",
         "tone",
         {"channel 2 (FR) 20.00 ms late against the other channels"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_NEAR(Channel(r, 1)["offset_ms"].get<double>(), 20.0, kShiftMs);
         }},
        {"channels exchanged",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c1|c1=c0", "-c:a", "flac"},
         "swap.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channels 1 and 2 exchanged: R is on 1, L on 2"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["faults"][0]["code"], "exchanged");
             EXPECT_EQ(Channel(r, 0)["carries"], "R");
             EXPECT_EQ(Channel(r, 1)["carries"], "L");
         }},
        {"one channel inverted",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c0|c1=-1*c1", "-c:a", "flac"},
         "invert.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 2 (FR) is inverted"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 0)["polarity"], "normal");
             EXPECT_EQ(Channel(r, 1)["polarity"], "inverted");
             EXPECT_EQ(r["audio"][0]["faults"][0]["code"], "inverted");
         }},
        {"-3 dB on one channel",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c0|c1=0.707946*c1", "-c:a", "flac"},
         "quiet.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 2 (FR) is -3.00 dB"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["gain_db"].get<double>(), 0.0, kGainDb);
             EXPECT_NEAR(Channel(r, 1)["gain_db"].get<double>(), -3.0, kGainDb);
         }},
        {"40 ms adelay",
         "stereo.mkv",
         {"-map", "0:a", "-af", "adelay=40|40", "-c:a", "flac"},
         "delay.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio is 40.00 ms late"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 40.0, kShiftMs);
         }},
        {"40 ms cut from the start: audio early",
         "stereo.mkv",
         {"-map", "0:a", "-af", "atrim=start=0.04,asetpts=PTS-STARTPTS", "-c:a", "flac"},
         "early.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio is 40.00 ms early"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), -40.0, kShiftMs);
         }},
        {"the audio stream starting 40 ms after the video",
         "stereo.mkv",
         {"-itsoffset", "0.04", "-i", "@stereo.mkv", "-map", "0:v", "-map", "1:a", "-c", "copy"},
         "late-start.mkv",
         "intact",
         "ebu-stereo-1k",
         {"the audio is 40.00 ms late"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 40.0, kShiftMs);
         }},
        {"resampled to 44.1 kHz, tagged 48 kHz",
         "stereo.mkv",
         {"-map", "0:a", "-af", "aresample=44100,asetrate=48000", "-c:a", "flac"},
         "rate.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"audio made at 44100 Hz is played at 48000 Hz"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["frequency_ratio"].get<double>(), 48000.0 / 44100.0, kRatio);
         }},
        {"200 ms cut out at 2 s",
         "blits.mkv",
         {"-filter_complex",
          "[0:a]atrim=end=2,asetpts=PTS-STARTPTS[a];[0:a]atrim=start=2.2,asetpts=PTS-STARTPTS[b];"
          "[a][b]concat=n=2:v=0:a=1",
          "-vn", "-c:a", "flac"},
         "cut.mkv",
         std::nullopt,
         "blits",
         {"200.0 ms of audio are missing"},
         [](const json& r) {
             const json& cuts = r["audio"][0]["cuts"];
             ASSERT_EQ(cuts.size(), 1u);
             EXPECT_LE(cuts[0]["from_s"].get<double>(), 2.0);
             EXPECT_GE(cuts[0]["to_s"].get<double>(), 2.0);
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             for (int c = 0; c < 6; ++c) {
                 EXPECT_EQ(Channel(r, c)["polarity"], "normal") << c;
             }
         }},
        // Material inserted or cut: the stretch before it on time, the
        // break where it is and as long as it is, the rest later or earlier
        // by it; each signal, at different times and lengths.
        {"1 s of silence inserted into the stereo identification at 2 s",
         "stereo.mkv",
         InsertSilence("2", "1000"),
         "st-inserted-1s.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"1000.0 ms of silence are inserted at 2.000 s: the audio after it is 1000.0 ms later"},
         [](const json& r) { ExpectBreak(r, "insertion", 2.0, 3.0, 1000.0, "silence"); }},
        {"0.3 s of silence inserted into the stereo identification at 1 s",
         "stereo.mkv",
         InsertSilence("1", "300"),
         "st-inserted-300ms.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"300.0 ms of silence are inserted at 1.000 s"},
         [](const json& r) { ExpectBreak(r, "insertion", 1.0, 1.3, 300.0, "silence"); }},
        {"half a second of a 300 Hz tone inserted into the stereo identification at 1.5 s",
         "stereo.mkv",
         {"-filter_complex",
          "[0:a]asplit[x][y];[x]atrim=end=1.5[a];[y]atrim=start=1.5,asetpts=PTS-STARTPTS[b];"
          "aevalsrc=0.25*sin(2*PI*300*t)|0.25*sin(2*PI*300*t):s=48000:d=0.5[t];"
          "[a][t][b]concat=n=3:v=0:a=1",
          "-vn", "-c:a", "flac"},
         "st-inserted-tone.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"500.0 ms of sound that is not the signal are inserted at 1."},
         [](const json& r) { ExpectBreak(r, "insertion", 1.5, 2.0, 500.0, "other", kFrameS); }},
        {"1 s of silence inserted into BLITS at 2 s",
         "blits.mkv",
         InsertSilence("2", "1000"),
         "bl-inserted-1s.mkv",
         std::nullopt,
         "blits",
         {"1000.0 ms of silence are inserted at 2.000 s"},
         [](const json& r) { ExpectBreak(r, "insertion", 2.0, 3.0, 1000.0, "silence"); }},
        // Silence inserted into the signal's own pause (1.4 s to 1.6 s) is
        // placed to the pause: it may start anywhere in it.
        {"0.3 s of silence inserted into a pause of BLITS at 1.5 s",
         "blits.mkv",
         InsertSilence("1.5", "300"),
         "bl-inserted-pause.mkv",
         std::nullopt,
         "blits",
         {"300.0 ms of audio are inserted between 1.400 s and 1.900 s"},
         [](const json& r) { ExpectBreak(r, "insertion", 1.4, 1.9, 300.0, nullptr); }},
        {"500 ms cut out of BLITS at 2 s",
         "blits.mkv",
         CutOut("2", "2.5"),
         "bl-cut-500ms.mkv",
         std::nullopt,
         "blits",
         {"500.0 ms of audio are missing between 2.000 s and 2.000 s"},
         [](const json& r) { ExpectBreak(r, "cut", 2.0, 2.0, 500.0, nullptr); }},
        // Cut inside R's tone (0.8 s to 1.4 s), which goes on: the cut lies
        // somewhere in what is left of it.
        {"300 ms cut out of BLITS at 1 s",
         "blits.mkv",
         CutOut("1", "1.3"),
         "bl-cut-300ms.mkv",
         std::nullopt,
         "blits",
         {"300.0 ms of audio are missing between 0.800 s and 1.100 s"},
         [](const json& r) { ExpectBreak(r, "cut", 0.8, 1.1, 300.0, nullptr); }},
        // One channel silent for a while, the others and the timing kept:
        // within L's tone (0 s to 0.6 s) and R's (0.8 s to 1.4 s).
        {"BLITS' L silent for 200 ms at 0.2 s",
         "blits.mkv",
         SilenceChannels("0.2", "0.4"),
         "bl-l-silent.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) { ExpectChannelSilent(r, "channel 1 (L)", 0.2, 0.4); }},
        {"BLITS' R silent for 100 ms at 1 s",
         "blits.mkv",
         SilenceChannels("1.0", "1.1"),
         "bl-r-silent.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) { ExpectChannelSilent(r, "channel 2 (R)", 1.0, 1.1); }},
        // The 88.5 Hz LFE (2.4 s to 3 s) silenced: a spectrum frame is
        // 85 ms of it, the dropout placed to the block all the same.
        {"BLITS' LFE silent for 350 ms at 2.5 s",
         "blits.mkv",
         {"-vn", "-af", SilenceChannel(6, 3, "2.5", "2.85"), "-c:a", "flac"},
         "bl-lfe-silent.mkv",
         std::nullopt,
         "blits",
         {"350.0 ms of the signal are replaced by silence at 2.500 s"},
         [](const json& r) { ExpectBreak(r, "dropout", 2.5, 2.85, 350.0, "silence"); }},
        {"BLITS' LFE silent for 350 ms at 2.45 s",
         "blits.mkv",
         {"-vn", "-af", SilenceChannel(6, 3, "2.45", "2.8"), "-c:a", "flac"},
         "bl-lfe-silent-2.mkv",
         std::nullopt,
         "blits",
         {"350.0 ms of the signal are replaced by silence at 2.450 s"},
         [](const json& r) { ExpectBreak(r, "dropout", 2.45, 2.8, 350.0, "silence"); }},
        // A cut before the stereo identification's first gap (2.75 s) leaves
        // the samples an early start leaves, as short against the pictures:
        // the offset, and where it is measured from, said.
        {"500 ms cut out of the stereo identification at 2 s",
         "stereo.mkv",
         CutOut("2", "2.5"),
         "st-cut-500ms.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio is 500.00 ms early"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), -500.0, kShiftMs);
             EXPECT_THAT(r["audio"][0]["notes"].dump(), HasSubstr("the offset holds from 2.250 s"));
         }},
        {"300 ms cut out of the stereo identification at 1 s",
         "stereo.mkv",
         CutOut("1", "1.3"),
         "st-cut-300ms.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio is 300.00 ms early"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), -300.0, kShiftMs);
             EXPECT_THAT(r["audio"][0]["notes"].dump(), HasSubstr("the offset holds from 2.450 s"));
         }},
        // A channel's dropout in a stream read in pieces (each piece at its
        // own lag), at another speed (the drift's line) or resampled (the
        // cycle scaled by the tones' ratio).
        {"BLITS' L silent for 200 ms at 0.2 s, 1 s of silence inserted at 2 s",
         "blits.mkv",
         InsertSilence("2", "1000", "," + SilenceChannel(6, 0, "0.2", "0.4")),
         "bl-l-silent-inserted.mkv",
         std::nullopt,
         "blits",
         {"1000.0 ms of silence are inserted at 2.000 s"},
         [](const json& r) {
             ExpectBreak(r, "insertion", 2.0, 3.0, 1000.0, "silence");
             ExpectChannelGap(r, "channel 1 (L)", 0.2, 0.4);
         }},
        {"BLITS' R silent for 100 ms at 1 s, 500 ms cut out at 2 s",
         "blits.mkv",
         CutOut("2", "2.5", "," + SilenceChannel(6, 1, "1.0", "1.1")),
         "bl-r-silent-cut.mkv",
         std::nullopt,
         "blits",
         {"500.0 ms of audio are missing between 2.000 s and 2.000 s"},
         [](const json& r) {
             ExpectBreak(r, "cut", 2.0, 2.0, 500.0, nullptr);
             ExpectChannelGap(r, "channel 2 (R)", 1.0, 1.1);
         }},
        {"BLITS played 0.1 % fast, L silent for 200 ms at 0.2 s",
         "blits.mkv",
         {"-vn", "-af", "asetrate=48048,aresample=48000," + SilenceChannel(6, 0, "0.2", "0.4"),
          "-c:a", "flac"},
         "bl-fast-l-silent.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectSilentAtSpeed(r, "channel 1 (L)", 0.2, 0.4,
                                 "the audio plays at 1.0010 x the module's speed");
         }},
        {"the stereo identification played 0.1 % slow, R silent for 200 ms at 1 s",
         "stereo.mkv",
         {"-vn", "-af", "asetrate=47952,aresample=48000," + SilenceChannel(2, 1, "1.0", "1.2"),
          "-c:a", "flac"},
         "st-slow-r-silent.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectSilentAtSpeed(r, "channel 2 (R)", 1.0, 1.2,
                                 "the audio plays at 0.9990 x the module's speed");
         }},
        {"the stereo identification resampled to 44.1 kHz, tagged 48 kHz, L silent for 100 ms at 1 "
         "s",
         "stereo.mkv",
         {"-vn", "-af", "aresample=44100,asetrate=48000," + SilenceChannel(2, 0, "1.0", "1.1"),
          "-c:a", "flac"},
         "st-rate-l-silent.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectSilentAtSpeed(r, "channel 1 (L)", 1.0, 1.1, "audio made at 44100 Hz");
         }},
        {"BLITS resampled to 44.1 kHz, tagged 48 kHz, L silent for 100 ms at 0.2 s",
         "blits.mkv",
         {"-vn", "-af", "aresample=44100,asetrate=48000," + SilenceChannel(6, 0, "0.2", "0.3"),
          "-c:a", "flac"},
         "bl-rate-l-silent.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectSilentAtSpeed(r, "channel 1 (L)", 0.2, 0.3, "audio made at 44100 Hz");
         }},
        // A steady tone with a gap is the tone (440 Hz, not a 400 Hz
        // identification resampled by 1.1, a ratio of no two rates audio is
        // made at), its gap said, whether inserted or in its place.
        {"300 ms of silence inserted into a steady tone at 0.5 s",
         "tone.mkv",
         InsertSilence("0.5", "300"),
         "tone-inserted.mkv",
         std::nullopt,
         "tone",
         {"silence in its place or inserted"},
         [](const json& r) { ExpectToneGap(r, 0.5, 0.8); }},
        {"a steady tone silent for 200 ms at 0.4 s",
         "tone.mkv",
         SilenceChannels("0.4", "0.6"),
         "tone-silent.mkv",
         std::nullopt,
         "tone",
         {"silence in its place or inserted"},
         [](const json& r) { ExpectToneGap(r, 0.4, 0.6); }},
        // One channel's gap: no signal's pattern either (the tone 1.1 x a
        // 400 Hz identification's is no resampling's), not one read wrong.
        {"a steady tone's L silent for 200 ms at 0.4 s",
         "tone.mkv",
         {"-vn", "-af", SilenceChannel(2, 0, "0.4", "0.6"), "-c:a", "flac"},
         "tone-l-silent.mkv",
         std::nullopt,
         "",
         {"no Testora signal"},
         nullptr},
        // At 1 kHz the identifications' tone: not their pattern in pieces.
        {"a 1 kHz tone silent for 300 ms at 0.5 s",
         "",
         {"-f", "lavfi", "-i",
          "aevalsrc=exprs='0.25*sin(2*PI*1000*t)*not(between(t,0.5,0.8))|"
          "0.25*sin(2*PI*1000*t)*not(between(t,0.5,0.8))':s=48000:d=1.5",
          "-c:a", "flac"},
         "tone1k-silent.mkv",
         std::nullopt,
         "tone",
         {"silence in its place or inserted"},
         [](const json& r) { ExpectToneGap(r, 0.5, 0.8, 1000.0); }},
        // A channel's dropout near an insertion is the channel's own, at the
        // lag after the insertion, however near or far.
        {"1 s of silence inserted into the stereo identification at 1 s, R silent 0.5 s after it",
         "stereo.mkv",
         InsertSilence("1", "1000", "," + SilenceChannel(2, 1, "2.5", "2.8")),
         "st-inserted-r-silent.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"1000.0 ms of silence are inserted at 1.000 s"},
         [](const json& r) {
             ExpectBreak(r, "insertion", 1.0, 2.0, 1000.0, "silence");
             ExpectChannelGap(r, "channel 2 (R)", 2.5, 2.8);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        {"1 s of silence inserted into the stereo identification at 1 s, R silent 1.5 s after it",
         "stereo.mkv",
         InsertSilence("1", "1000", "," + SilenceChannel(2, 1, "3.5", "3.8")),
         "st-inserted-r-silent-2.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"1000.0 ms of silence are inserted at 1.000 s"},
         [](const json& r) {
             ExpectBreak(r, "insertion", 1.0, 2.0, 1000.0, "silence");
             ExpectChannelGap(r, "channel 2 (R)", 3.5, 3.8);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        // A fold-down with a dropout on one of its channels: the fold, and
        // the sum's channel silent where it is.
        {"the EBU 5.1 identification folded to stereo, channel 1 silent for 300 ms at 2 s",
         "ebu51.mkv",
         {"-vn", "-af", "aformat=channel_layouts=stereo," + SilenceChannel(2, 0, "2", "2.3"),
          "-c:a", "flac"},
         "e51-folded-silent.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to stereo"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 1 (L+C+Ls)", 2.0, 2.3);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        {"BLITS folded to stereo, channel 2 silent for 250 ms at 1.75 s",
         "blits.mkv",
         {"-vn", "-af", "aformat=channel_layouts=stereo," + SilenceChannel(2, 1, "1.75", "2"),
          "-c:a", "flac"},
         "bl-folded-silent.mkv",
         std::nullopt,
         "blits",
         {"the stream is blits folded from 5.1 to stereo"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 2 (R+C+Rs)", 1.75, 2.0);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        // Folded to mono, the signal holds one channel: a dropout costs a
        // block for each block, and a stretch at another lag (the pattern's
        // own pause there) seems cheaper. The fold, and the dropout where it
        // is: the stream's (the signal on time after it), or, shorter, the
        // channel's silence.
        {"the EBU 5.1 identification folded to mono, silent for 300 ms at 2 s",
         "ebu51.mkv",
         {"-vn", "-af", "aformat=channel_layouts=mono," + SilenceChannel(1, 0, "2", "2.3"), "-c:a",
          "flac"},
         "e51-mono-silent.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to mono"},
         [](const json& r) {
             ExpectBreak(r, "dropout", 2.0, 2.3, 300.0, "silence");
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        {"the EBU 5.1 identification folded to mono, silent for 200 ms at 1.5 s",
         "ebu51.mkv",
         {"-vn", "-af", "aformat=channel_layouts=mono," + SilenceChannel(1, 0, "1.5", "1.7"),
          "-c:a", "flac"},
         "e51-mono-silent-2.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to mono"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 1 (L+R+C+Ls+Rs)", 1.5, 1.7);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        // Its pauses fit EBU 5.1's L alone as well, in pieces; its level
        // steps as the fold's does.
        {"the EBU 5.1 identification folded to mono, silent for 200 ms at 0.2 s",
         "ebu51.mkv",
         {"-vn", "-af", "aformat=channel_layouts=mono," + SilenceChannel(1, 0, "0.2", "0.4"),
          "-c:a", "flac"},
         "e51-mono-silent-3.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to mono"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 1 (L+R+C+Ls+Rs)", 0.2, 0.4);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        {"BLITS folded to mono, silent for 300 ms at 1 s",
         "blits.mkv",
         {"-vn", "-af", "aformat=channel_layouts=mono," + SilenceChannel(1, 0, "1", "1.3"), "-c:a",
          "flac"},
         "bl-mono-silent.mkv",
         std::nullopt,
         "blits",
         {"the stream is blits folded from 5.1 to mono"},
         [](const json& r) {
             ExpectBreak(r, "dropout", 1.0, 1.3, 300.0, "silence");
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        {"BLITS folded to mono, silent for 300 ms at 4.1 s",
         "blits.mkv",
         {"-vn", "-af", "aformat=channel_layouts=mono," + SilenceChannel(1, 0, "4.1", "4.4"),
          "-c:a", "flac"},
         "bl-mono-silent-2.mkv",
         std::nullopt,
         "blits",
         {"the stream is blits folded from 5.1 to mono"},
         [](const json& r) {
             ExpectBreak(r, "dropout", 4.1, 4.4, 300.0, "silence");
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
         }},
        // BLITS' LFE sounds alone: its dropout, not a stretch of the pause
        // before it (C's end at 2.2 s) and a cut back.
        {"BLITS' LFE silent for 200 ms at 2.55 s",
         "blits.mkv",
         {"-vn", "-af", SilenceChannel(6, 3, "2.55", "2.75"), "-c:a", "flac"},
         "bl-lfe-silent-3.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 4 (LFE)", 2.55, 2.75);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        {"BLITS' LFE silent for 200 ms at 2.65 s",
         "blits.mkv",
         {"-vn", "-af", SilenceChannel(6, 3, "2.65", "2.85"), "-c:a", "flac"},
         "bl-lfe-silent-4.mkv",
         std::nullopt,
         "blits",
         {"where the signal sounds"},
         [](const json& r) {
             ExpectChannelSilent(r, "channel 4 (LFE)", 2.65, 2.85);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        {"1 s of silence inserted into the EBU 5.1 identification at 4 s",
         "ebu51.mkv",
         InsertSilence("4", "1000"),
         "e51-inserted-1s.mkv",
         std::nullopt,
         "ebu-5.1",
         {"1000.0 ms of silence are inserted at 4.000 s"},
         [](const json& r) { ExpectBreak(r, "insertion", 4.0, 5.0, 1000.0, "silence"); }},
        {"400 ms cut out of the EBU 5.1 identification at 3 s",
         "ebu51.mkv",
         CutOut("3", "3.4"),
         "e51-cut-400ms.mkv",
         std::nullopt,
         "ebu-5.1",
         {"400.0 ms of audio are missing between 3.000 s and 3.100 s"},
         [](const json& r) { ExpectBreak(r, "cut", 3.0, 3.1, 400.0, nullptr); }},
        // The stereo identification summed to mono: named by where the
        // sum's level dips (L's gap), not read as a steady tone; the
        // offset from the dips, to a millisecond block.
        {"the stereo identification summed to mono",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=mono|c0=c0+c1", "-c:a", "flac"},
         "summed-mono.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the stream is ebu-stereo-1k summed to mono (channel 1 L+R)"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 0)["carries"], "L+R");
             ASSERT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
             EXPECT_EQ(r["audio"][0]["faults"][0]["code"], "fold-down");
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
         }},
        // A signal of another channel count as made: some of its channels
        // alone, or all of them on some of the stream's, the rest silent.
        {"the stereo identification on two channels of 5.1, the other four silent",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=5.1|FL=FL|FR=FR", "-c:a", "flac"},
         "stereo-in-51.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the stream carries ebu-stereo-1k on 2 of its 6 channels (L on channel 1, R on channel "
          "2); channels 3, 4, 5, 6 are silent"},
         [](const json& r) {
             ASSERT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
             EXPECT_TRUE(r["audio"][0]["cuts"].empty()) << r["audio"][0]["cuts"];
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_TRUE(Channel(r, 2)["carries"].is_null());
         }},
        {"the stereo identification exchanged onto two channels of 5.1",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=5.1|FL=FR|FR=FL", "-c:a", "flac"},
         "stereo-in-51-exchanged.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"(R on channel 1, L on channel 2); channels 3, 4, 5, 6 are silent",
          "channels 1 and 2 exchanged"},
         [](const json& r) { EXPECT_EQ(r["audio"][0]["faults"].size(), 2u); }},
        {"the stereo identification's L alone as mono",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=mono|c0=FL", "-c:a", "flac"},
         "left-alone.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the stream carries L of ebu-stereo-1k alone (L on channel 1)"},
         [](const json& r) {
             ASSERT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
             EXPECT_EQ(Channel(r, 0)["carries"], "L");
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
         }},
        {"the EBU 5.1 identification's L and R alone as stereo",
         "ebu51.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=FL|c1=FR", "-c:a", "flac"},
         "e51-front-alone.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream carries L, R of ebu-5.1 alone (L on channel 1, R on channel 2)"},
         [](const json& r) {
             ASSERT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
             EXPECT_EQ(Channel(r, 1)["carries"], "R");
             // R alone of those EBU 5.1's first 5 s cannot tell apart.
             EXPECT_THAT(r["audio"][0]["notes"].dump(),
                         HasSubstr("channel 2 is named as its position expects"));
         }},
        {"the stereo identification summed at half level onto both channels, 40 ms late",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1,adelay=40:all=1",
          "-c:a", "flac"},
         "summed-both.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the stream is ebu-stereo-1k summed to mono (channel 1 L+R, channel 2 L+R)",
          "channels 1 and 2 are identical, sample for sample", "the audio is 40.00 ms late"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 1)["carries"], "L+R");
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 40.0, 1.0);
         }},
        {"the left channel copied over the right",
         "stereo.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c0|c1=c0", "-c:a", "flac"},
         "left-twice.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"L is on channels 1, 2", "channels 1 and 2 are identical, sample for sample"},
         nullptr},
        {"a channel duplicated over another",
         "blits.mkv",
         {"-map", "0:a", "-af", "pan=5.1|c0=c0|c1=c0|c2=c2|c3=c3|c4=c4|c5=c5", "-c:a", "flac"},
         "duplicate.mkv",
         std::nullopt,
         "blits",
         {"L is on channels 1, 2", "R is on no channel"},
         nullptr},
        {"a channel silenced",
         "blits.mkv",
         {"-map", "0:a", "-af", "pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=0*c5", "-c:a", "flac"},
         "silenced.mkv",
         std::nullopt,
         "blits",
         {"channel 6 (BR) carries no identity: Rs is missing"},
         [](const json& r) { EXPECT_TRUE(Channel(r, 5)["carries"].is_null()); }},
        {"three channels rotated",
         "blits.mkv",
         {"-map", "0:a", "-af", "pan=5.1|c0=c1|c1=c2|c2=c0|c3=c3|c4=c4|c5=c5", "-c:a", "flac"},
         "rotated.mkv",
         std::nullopt,
         "blits",
         {"channels 1, 2, 3 rotated: R on 1, C on 2, L on 3"},
         nullptr},
        {"a steady tone with one channel inverted",
         "tone.mkv",
         {"-map", "0:a", "-af", "pan=stereo|c0=c0|c1=-1*c1", "-c:a", "flac"},
         "tone-inverted.mkv",
         std::nullopt,
         "tone",
         {"channel 2 (FR) is inverted against channel 1"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["frequency_hz"].get<double>(), 440.0, 0.01);
             EXPECT_NEAR(Channel(r, 0)["level_dbfs"].get<double>(), -12.04, 0.01);
         }},
        // Clipping: the share of samples at full scale is the sine's share
        // above 1/A, 1 - 2 asin(1/A) / pi for a sine of peak A.
        {"a steady tone 15 dB too hot, clipped",
         "tone.mkv",
         {"-map", "0:a", "-af", "volume=15dB", "-c:a", "pcm_s24le"},
         "clipped-tone.wav",
         std::nullopt,
         "tone",
         {"channel 1 (FL) is clipped: 49."},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["clipped_share"].get<double>(), 0.496, kShare);
         }},
        {"the identification 20 dB too hot, clipped",
         "stereo.mkv",
         {"-map", "0:a", "-af", "volume=20dB", "-c:a", "pcm_s24le"},
         "clipped-ident.wav",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 2 (FR) is clipped: "},
         [](const json& r) {
             // 1 - 2 asin(0.8) / pi of the time the channel sounds.
             EXPECT_GT(Channel(r, 1)["clipped_share"].get<double>(), 0.3);
             EXPECT_LT(Channel(r, 1)["clipped_share"].get<double>(), 0.41);
         }},
        {"a DC offset of 0.05 on one channel of the identification",
         "stereo.mkv",
         {"-map", "0:a", "-af", "aeval=val(0)|val(1)+0.05", "-c:a", "flac"},
         "dc-ident.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 2 (FR) carries a DC offset of +0.0500 (-26.0 dBFS)"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 1)["dc_offset"].get<double>(), 0.05, kDc);
             EXPECT_NEAR(Channel(r, 0)["dc_offset"].get<double>(), 0.0, kDc);
             EXPECT_NEAR(Channel(r, 1)["gain_db"].get<double>(), 0.0, kGainDb);
             EXPECT_THAT(Faults(r), Not(HasSubstr("dB against")));
         }},
        {"a DC offset of -0.02 on one channel of a steady tone",
         "tone.mkv",
         {"-map", "0:a", "-af", "aeval=val(0)-0.02|val(1)", "-c:a", "flac"},
         "dc-tone.mkv",
         std::nullopt,
         "tone",
         {"channel 1 (FL) carries a DC offset of -0.0200 (-34.0 dBFS)"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["dc_offset"].get<double>(), -0.02, kDc);
             EXPECT_NEAR(Channel(r, 0)["level_dbfs"].get<double>(), -12.04, kGainDb);
             EXPECT_THAT(Faults(r), Not(HasSubstr("dB against channel")));
         }},
        // A level that changes is a ramp over the stretch it changes in,
        // found to a level window; the level elsewhere is the steady one.
        {"a 1 s fade-in on the identification",
         "stereo.mkv",
         {"-map", "0:a", "-af", "afade=t=in:d=1", "-c:a", "flac"},
         "fade-ident.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 1 (FL), channel 2 (FR) change level from 0.000 s to 1.000 s"},
         [](const json& r) {
             const json& ramp = Channel(r, 0)["ramp"];
             ASSERT_TRUE(ramp.is_object());
             EXPECT_NEAR(ramp["to_s"].get<double>(), 1.0, kWindowS);
             EXPECT_LT(ramp["from_db"].get<double>(), -10.0);
             EXPECT_NEAR(Channel(r, 0)["gain_db"].get<double>(), 0.0, kGainDb);
         }},
        {"a 0.5 s fade-in on a steady tone",
         "tone.mkv",
         {"-map", "0:a", "-af", "afade=t=in:d=0.5", "-c:a", "flac"},
         "fade-tone.mkv",
         std::nullopt,
         "tone",
         {"channel 1 (FL), channel 2 (FR) change level from 0.000 s to 0.500 s"},
         [](const json& r) {
             const json& ramp = Channel(r, 1)["ramp"];
             ASSERT_TRUE(ramp.is_object());
             EXPECT_NEAR(ramp["to_s"].get<double>(), 0.5, kWindowS);
             EXPECT_NEAR(Channel(r, 1)["level_dbfs"].get<double>(), -12.04, kGainDb);
         }},
        // One fade over every channel is one change, though a channel's
        // signal pauses before the fade ends (L's pause from 2.75 s);
        // channels changed differently each have their own.
        {"a fade-out over both channels that ends in L's pause",
         "stereo.mkv",
         {"-map", "0:a", "-af", "atrim=end=3,afade=t=out:st=2:d=1", "-c:a", "flac"},
         "fade-out-both.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 1 (FL), channel 2 (FR) change level from 2.000 s to 3.000 s: -0.44 dB, then "
          "-23.24 dB"},
         [](const json& r) {
             EXPECT_THAT(Faults(r), Not(HasSubstr("changes level")));
             for (int c = 0; c < 2; ++c) {
                 EXPECT_NEAR(Channel(r, c)["ramp"]["from_s"].get<double>(), 2.0, kWindowS);
                 EXPECT_NEAR(Channel(r, c)["ramp"]["to_s"].get<double>(), 3.0, kWindowS);
             }
         }},
        {"fade-ins of 1 s on L and 0.5 s on R",
         "stereo.mkv",
         {"-map", "0:a", "-af", "aeval=val(0)*min(1\\,t)|val(1)*min(1\\,2*t)", "-c:a", "flac"},
         "fade-in-each.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"channel 1 (FL) changes level from 0.000 s to 1.000 s",
          "channel 2 (FR) changes level from 0.000 s to 0.500 s"},
         nullptr},
        // Channels late against the others: an offset per channel, no cuts.
        {"the surrounds of BLITS 40 ms late",
         "blits.mkv",
         {"-map", "0:a", "-af", "adelay=0|0|0|0|40|40", "-c:a", "flac"},
         "late-surrounds.mkv",
         std::nullopt,
         "blits",
         {"channel 5 (BL), channel 6 (BR) 40.00 ms late against the other channels"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_NEAR(Channel(r, 4)["offset_ms"].get<double>(), 40.0, kShiftMs);
             EXPECT_NEAR(Channel(r, 5)["offset_ms"].get<double>(), 40.0, kShiftMs);
             EXPECT_NEAR(Channel(r, 0)["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        {"the centre of BLITS 15 ms late",
         "blits.mkv",
         {"-map", "0:a", "-af", "adelay=0|0|15|0|0|0", "-c:a", "flac"},
         "late-centre.mkv",
         std::nullopt,
         "blits",
         {"channel 3 (FC) 15.00 ms late against the other channels"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_NEAR(Channel(r, 2)["offset_ms"].get<double>(), 15.0, kShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        // A 5.1 identification folded down to stereo: each channel the sum
        // its place takes, nothing else.
        {"the EBU 5.1 identification folded to stereo",
         "ebu51.mkv",
         {"-map", "0:a", "-ac", "2", "-c:a", "flac"},
         "folded-ebu.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to stereo (channel 1 L+C+Ls, channel 2 R+C+Rs)"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 0)["carries"], "L+C+Ls");
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        {"BLITS folded to stereo",
         "blits.mkv",
         {"-map", "0:a", "-ac", "2", "-c:a", "flac"},
         "folded-blits.mkv",
         std::nullopt,
         "blits",
         {"the stream is blits folded from 5.1 to stereo"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 1)["carries"], "R+C+Rs");
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        // Folded to mono, the channels' tones in turn repeat every 0.8 s
        // until the silent LFE's turn: read as the signal's 13.4 s cycle.
        {"BLITS folded to mono",
         "blits.mkv",
         {"-map", "0:a", "-ac", "1", "-c:a", "flac"},
         "mono-blits.mkv",
         std::nullopt,
         "blits",
         {"the stream is blits folded from 5.1 to mono (channel 1 L+R+C+Ls+Rs)"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kShiftMs);
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        {"the EBU 5.1 identification folded to mono",
         "ebu51.mkv",
         {"-map", "0:a", "-ac", "1", "-c:a", "flac"},
         "mono-ebu.mkv",
         std::nullopt,
         "ebu-5.1",
         {"the stream is ebu-5.1 folded from 5.1 to mono (channel 1 L+R+C+Ls+Rs)"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
         }},
        // A speed change below a rate change: the ratio and the drift it
        // makes over the stream, and nothing else.
        {"BLITS played 0.1 % fast",
         "blits.mkv",
         {"-map", "0:a", "-af", "asetrate=48048,aresample=48000", "-c:a", "flac"},
         "fast.mkv",
         std::nullopt,
         "blits",
         {"the audio plays at 1.0010 x the module's speed (+0.10 %)"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["speed_ratio"].get<double>(), 1.001, kSpeed);
             EXPECT_NEAR(a["drift_ms"].get<double>(), -5.0, kShiftMs);
             EXPECT_TRUE(a["cuts"].empty());
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
         }},
        {"the stereo identification played 0.1 % slow",
         "stereo.mkv",
         {"-map", "0:a", "-af", "asetrate=47952,aresample=48000", "-c:a", "flac"},
         "slow.mkv",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio plays at 0.9990 x the module's speed (-0.10 %)"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["speed_ratio"].get<double>(), 0.999, kSpeed);
             EXPECT_NEAR(a["drift_ms"].get<double>(), 4.0, kShiftMs);
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
         }},
        {"BT.601 codes converted to BT.709, tags kept",
         "stereo.mkv",
         {"-an", "-vf", "format=yuv444p,colormatrix=bt601:bt709,setparams=colorspace=smpte170m"},
         "matrix.mkv",
         "matrix-mismatch",
         std::nullopt,
         {},
         [](const json& r) { EXPECT_EQ(r["video"]["matrix"], "bt709"); }},
        {"BT.601 codes tagged BT.709",
         "stereo.mkv",
         {"-an", "-c:v", "copy", "-colorspace", "bt709"},
         "tagged.mkv",
         "tag-mismatch",
         std::nullopt,
         {},
         nullptr},
        {"limited range expanded to full",
         "stereo.mkv",
         {"-an", "-vf", "scale=in_range=limited:out_range=full,setparams=range=limited"},
         "range.mkv",
         "range-mismatch",
         std::nullopt,
         {},
         [](const json& r) { EXPECT_EQ(r["video"]["range"], "full"); }},
        {"chroma planes exchanged",
         "stereo.mkv",
         {"-an", "-vf", "shuffleplanes=0:2:1"},
         "chroma.mkv",
         "chroma-swapped",
         std::nullopt,
         {},
         nullptr},
        // The card's edges are whole pixels at each size: scaled up from
        // 320x240 they land up to 3 pixels from where the card puts them.
        {"scaled to 1280x720",
         "stereo.mkv",
         {"-an", "-vf", "scale=1280:720"},
         "scaled.mkv",
         "geometry",
         std::nullopt,
         {"geometry: patch edges are up to"},
         [](const json& r) {
             EXPECT_EQ(r["video"]["width"], 1280);
             EXPECT_EQ(r["video"]["layout"], "sd");
             EXPECT_GT(r["video"]["edge_error_px"].get<double>(), 1.0);
         }},
        {"cropped and scaled back",
         "hd.mkv",
         {"-an", "-vf", "crop=iw-24:ih-12:12:6,scale=640:360"},
         "cropped.mkv",
         "geometry",
         std::nullopt,
         {"geometry: patch edges are up to"},
         [](const json& r) { EXPECT_EQ(r["video"]["layout"], "hd"); }},
        // The card found where a chain put it: drawn at one size and
        // scaled to another, squeezed, cropped, pillarboxed or blanked; the
        // scale to a tenth of a percent (a lossy codec's crossings over the
        // picture's width), where it lands to half a pixel.
        {"scaled from 1280x720 to 640x360",
         "hd720.mkv",
         {"-an", "-vf", "scale=640:360", "-c:v", "ffv1"},
         "half.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 1280x720 and scaled 0.500 x 0.500"},
         [](const json& r) { ExpectPlacement(r, 1280, 720, 0.5, 0.5, 0.0, 0.0); }},
        {"scaled from 1280x720 to 960x540 by H.264",
         "hd720.mkv",
         {"-an", "-vf", "scale=960:540", "-c:v", "libx264", "-crf", "18"},
         "three-quarters.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 1280x720"},
         [](const json& r) { ExpectPlacement(r, 1280, 720, 0.75, 0.75, 0.0, 0.0); }},
        {"squeezed anamorphically from 1280 to 960 wide",
         "hd720.mkv",
         {"-an", "-vf", "scale=960:720", "-c:v", "ffv1"},
         "squeezed.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 1280x720 and scaled 0.750 x 1.000"},
         [](const json& r) { ExpectPlacement(r, 1280, 720, 0.75, 1.0, 0.0, 0.0); }},
        {"cropped from 240 to 236 lines",
         "stereo.mkv",
         {"-an", "-vf", "crop=320:236", "-c:v", "ffv1"},
         "crop236.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 320x240 and scaled 1.000 x 1.000"},
         [](const json& r) { ExpectPlacement(r, 320, 240, 1.0, 1.0, 0.0, -2.0); }},
        {"cropped from 240 to 232 lines at the bottom",
         "stereo.mkv",
         {"-an", "-vf", "crop=320:232:0:0", "-c:v", "ffv1"},
         "crop232.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 320x240"},
         [](const json& r) { ExpectPlacement(r, 320, 240, 1.0, 1.0, 0.0, 0.0); }},
        {"10 px blanking on every edge",
         "hd720.mkv",
         {"-an", "-vf", "crop=iw-20:ih-20:10:10,pad=iw+20:ih+20:10:10", "-c:v", "ffv1"},
         "blanked.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the active picture is 1260x700 px at (10, 10) of the 1280x720 frame"},
         [](const json& r) { EXPECT_TRUE(r["video"]["placement"].is_null()); }},
        {"scaled into 10 px blanking on every edge",
         "hd720.mkv",
         {"-an", "-vf", "scale=1260:700,pad=1280:720:10:10", "-c:v", "ffv1"},
         "scaled-blanked.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the active picture is 1260x700 px at (10, 10)"},
         [](const json& r) {
             ExpectPlacement(r, 1280, 720, 1260.0 / 1280, 700.0 / 720, 10.0, 10.0);
         }},
        {"8 px blanking at the sides",
         "stereo.mkv",
         {"-an", "-vf", "crop=304:240:8:0,pad=320:240:8:0", "-c:v", "ffv1"},
         "sides.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the active picture is 304x240 px at (8, 0) of the 320x240 frame"},
         nullptr},
        {"scaled to 304 wide inside 8 px blanking",
         "stereo.mkv",
         {"-an", "-vf", "scale=304:240,pad=320:240:8:0", "-c:v", "ffv1"},
         "narrow.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card was drawn at 320x240 and scaled 0.950 x 1.000"},
         [](const json& r) { ExpectPlacement(r, 320, 240, 0.95, 1.0, 8.0, 0.0); }},
        {"a 4:3 card pillarboxed into 16:9",
         "stereo.mkv",
         {"-an", "-vf", "scale=480:360,pad=640:360:80:0", "-c:v", "ffv1"},
         "pillarbox.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the active picture is 480x360 px at (80, 0) of the 640x360 frame",
          "geometry: the card was drawn at 320x240 and scaled 1.500 x 1.500"},
         [](const json& r) {
             EXPECT_EQ(r["video"]["layout"], "sd");
             ExpectPlacement(r, 320, 240, 1.5, 1.5, 80.0, 0.0);
         }},
        // Something drawn over the card: where, to the pixel.
        {"a white box over the HD card",
         "hd720.mkv",
         {"-an", "-vf", "drawbox=x=300:y=200:w=150:h=100:color=white:t=fill", "-c:v", "ffv1"},
         "box.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the picture is not the card over 150x100 px at (300, 200)"},
         nullptr},
        {"a white box over the SD card, by H.264",
         "stereo.mkv",
         {"-an", "-vf", "drawbox=x=100:y=50:w=40:h=30:color=white:t=fill", "-c:v", "libx264"},
         "box-sd.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the picture is not the card over "},
         [](const json& r) {
             const json& area = r["video"]["differing_area"];
             EXPECT_NEAR(area["x"].get<double>(), 100, kRectPx);
             EXPECT_NEAR(area["y"].get<double>(), 50, kRectPx);
             EXPECT_NEAR(area["width"].get<double>(), 40, 2 * kRectPx);
             EXPECT_NEAR(area["height"].get<double>(), 30, 2 * kRectPx);
         }},
        // JPEG pictures carry no matrix or range: read by JPEG's
        // convention (BT.601 full range), which is said as such.
        {"the SD card as MJPEG",
         "stereo.mkv",
         {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p", "-c:a", "pcm_s16le"},
         "mjpeg-sd.avi",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_EQ(r["video"]["tags"]["convention"], "JPEG");
             EXPECT_EQ(r["video"]["range"], "full");
         }},
        {"the HD card's BT.709 codes as MJPEG",
         "hd720.mkv",
         {"-an", "-t", "0.2", "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p"},
         "mjpeg-hd.avi",
         "matrix-mismatch",
         std::nullopt,
         {"the codes are bt709 full range, the clip is read as bt601 full, by JPEG's convention"},
         [](const json& r) {
             EXPECT_EQ(r["video"]["tags"]["convention"], "JPEG");
             EXPECT_THAT(Faults(r), Not(HasSubstr("tagged")));
         }},
        // A flipped card, found as it lies and measured so: mirrored,
        // upside down or turned half round, on each card, lossless and
        // through H.264; what else was done is measured on the card as it
        // lies and placed in the frame.
        {"the SD card mirrored left-right",
         "stereo.mkv",
         {"-an", "-vf", "hflip", "-c:v", "ffv1"},
         "hflip-sd.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card is mirrored left-right"},
         [](const json& r) { ExpectOnlyOrientation(r, "mirrored"); }},
        {"the HD card mirrored left-right by H.264",
         "hd.mkv",
         {"-an", "-vf", "hflip", "-c:v", "libx264", "-crf", "18"},
         "hflip-hd.mp4",
         "geometry",
         std::nullopt,
         {"geometry: the card is mirrored left-right"},
         [](const json& r) {
             EXPECT_EQ(r["video"]["layout"], "hd");
             ExpectOnlyOrientation(r, "mirrored");
         }},
        {"the SD card upside down",
         "stereo.mkv",
         {"-an", "-vf", "vflip", "-c:v", "ffv1"},
         "vflip-sd.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card is upside down"},
         [](const json& r) { ExpectOnlyOrientation(r, "upside-down"); }},
        {"the HD card upside down",
         "hd.mkv",
         {"-an", "-vf", "vflip", "-c:v", "ffv1"},
         "vflip-hd.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card is upside down"},
         [](const json& r) { ExpectOnlyOrientation(r, "upside-down"); }},
        {"the SD card turned half round by H.264",
         "stereo.mkv",
         {"-an", "-vf", "hflip,vflip", "-c:v", "libx264", "-crf", "18"},
         "turned-sd.mp4",
         "geometry",
         std::nullopt,
         {"geometry: the card is turned half round"},
         [](const json& r) { ExpectOnlyOrientation(r, "turned"); }},
        {"the HD card turned half round",
         "hd.mkv",
         {"-an", "-vf", "hflip,vflip", "-c:v", "ffv1"},
         "turned-hd.mkv",
         "geometry",
         std::nullopt,
         {"geometry: the card is turned half round"},
         [](const json& r) { ExpectOnlyOrientation(r, "turned"); }},
        {"a logo on the mirrored SD card",
         "stereo.mkv",
         {"-an", "-vf", "hflip,drawbox=x=290:y=12:w=20:h=14:color=red:t=fill", "-c:v", "ffv1"},
         "hflip-logo.mkv",
         "damaged",
         std::nullopt,
         {"geometry: the card is mirrored left-right",
          "damaged: the picture is not the card over 20x14 px at (290, 12)"},
         [](const json& r) { EXPECT_EQ(r["video"]["orientation"], "mirrored"); }},
        {"the HD card upside down with its contrast raised",
         "hd.mkv",
         {"-an", "-vf", "vflip,eq=contrast=1.05", "-c:v", "ffv1"},
         "vflip-levels.mkv",
         "damaged",
         std::nullopt,
         {"geometry: the card is upside down", "damaged: the levels are changed"},
         [](const json& r) {
             EXPECT_EQ(r["video"]["orientation"], "upside-down");
             EXPECT_NEAR(r["video"]["levels"]["luma_gain"].get<double>(), 1.05, kLevelGain);
         }},
        // A logo in a corner, near the patch's edges, and on the small card.
        {"a logo in the HD card's top right corner",
         "hd720.mkv",
         {"-an", "-vf", "drawbox=x=1180:y=20:w=80:h=40:color=red:t=fill", "-c:v", "ffv1"},
         "logo.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the picture is not the card over 80x40 px at (1180, 20)"},
         nullptr},
        {"a logo of 20x14 px in the SD card's top right corner",
         "stereo.mkv",
         {"-an", "-vf", "drawbox=x=290:y=12:w=20:h=14:color=red:t=fill", "-c:v", "ffv1"},
         "logo-sd.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the picture is not the card over 20x14 px at (290, 12)"},
         nullptr},
        // Grain is named with its size: FFmpeg's noise of strength s
        // spreads the flat patches' codes by about s/2 8-bit codes rms (2 s
        // on the 10-bit scale), to within a sixth; it is not something
        // drawn over the card, though the strongest samples differ by more
        // than a codec's noise.
        {"grain over the HD card",
         "hd720.mkv",
         {"-vf", "noise=alls=6:allf=t,format=yuv422p10le", "-c:v", "ffv1", "-c:a", "copy"},
         "grain.mkv",
         "damaged",
         "tone",
         {"damaged: noise is added: the codes of the flat patches spread by Y 1"},
         [](const json& r) {
             EXPECT_TRUE(r["video"]["differing_area"].is_null());
             EXPECT_NEAR(r["video"]["grain"]["y"].get<double>(), 12.0, 2.0);
         }},
        {"strong grain over the SD card",
         "stereo.mkv",
         {"-an", "-vf", "noise=alls=12:allf=t", "-c:v", "ffv1"},
         "grain-sd.mkv",
         "damaged",
         std::nullopt,
         {"damaged: noise is added"},
         [](const json& r) {
             EXPECT_TRUE(r["video"]["differing_area"].is_null());
             EXPECT_NEAR(r["video"]["grain"]["y"].get<double>(), 24.0, 4.0);
             EXPECT_EQ(r["video"]["faults"].size(), 1u) << r["video"]["faults"];
         }},
        // The last picture is measured in a stream decoded whole, as in one
        // whose pictures decode alone.
        {"the bars fading to black in the last half second, FFV1",
         "stereo.mkv",
         {"-an", "-vf", "fade=t=out:st=3.5:d=0.5", "-c:v", "ffv1"},
         "fade.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the bars are interrupted: the pictures at 0.000 s to 3.360 s show the card, "
          "the pictures at 3.960 s do not"},
         nullptr},
        {"the bars fading to black in the last half second, long-GOP H.264",
         "stereo.mkv",
         {"-an", "-vf", "fade=t=out:st=3.5:d=0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
         "fade.mp4",
         "damaged",
         std::nullopt,
         {"the pictures at 3.960 s do not"},
         nullptr},
        // A gamma on the codes: the levels bent, not "not bars".
        {"gamma 1.2",
         "stereo.mkv",
         {"-an", "-vf", "eq=gamma=1.2", "-c:v", "ffv1"},
         "gamma-12.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the levels are changed: ", "gamma 1.2"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["gamma"].get<double>(), 1.2, 0.02);
             EXPECT_EQ(r["video"]["levels"]["gamma_scale"], "full");
         }},
        {"gamma 0.8",
         "stereo.mkv",
         {"-an", "-vf", "eq=gamma=0.8", "-c:v", "ffv1"},
         "gamma-08.mkv",
         "damaged",
         std::nullopt,
         {"gamma 0.8"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["gamma"].get<double>(), 0.8, 0.02);
         }},
        {"cropped from 320 to 304 wide at the right",
         "stereo.mkv",
         {"-an", "-vf", "crop=304:240:0:0", "-c:v", "ffv1"},
         "crop-right.mkv",
         "geometry",
         std::nullopt,
         {"cropped: 16.0 px at the right lie outside the frame"},
         nullptr},
        // Converted to a matrix the card is not measured under, and tagged
        // so: said, not taken for something drawn over the card.
        {"the SD card converted to BT.2020 and tagged so",
         "stereo.mkv",
         {"-an", "-vf", "colorspace=all=bt2020:iall=bt601-6-525:format=yuv444p10", "-colorspace",
          "bt2020nc", "-c:v", "ffv1"},
         "bt2020-sd.mkv",
         "not-bars",
         std::nullopt,
         {"the clip is tagged bt2020nc, which the card is not measured under"},
         nullptr},
        {"the HD card converted to BT.2020 and tagged so",
         "hd720.mkv",
         {"-an", "-vf", "colorspace=all=bt2020:iall=bt709:format=yuv444p10", "-colorspace",
          "bt2020nc", "-c:v", "ffv1"},
         "bt2020-hd.mkv",
         "not-bars",
         std::nullopt,
         {"the clip is tagged bt2020nc, which the card is not measured under"},
         nullptr},
        // The card in some pictures only: which of the pictures measured
        // (at 0, 0.68, 1.36, 2, 2.68 and 3.36 s, and the last, 3.96 s: FFV1's
        // pictures after the first refer to those before them, and are
        // decoded whole) show it.
        {"the bars interrupted by a second of black",
         "stereo.mkv",
         {"-an", "-vf", "drawbox=color=black:t=fill:enable='between(t,1.5,2.5)'", "-c:v", "ffv1"},
         "interrupted.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the bars are interrupted: the pictures at 0.000 s to 1.360 s, 2.680 s to "
          "3.960 s show the card, the pictures at 2.000 s do not"},
         nullptr},
        {"the bars starting after a second of black",
         "stereo.mkv",
         {"-an", "-vf", "drawbox=color=black:t=fill:enable='lt(t,1)'", "-c:v", "ffv1"},
         "late-bars.mkv",
         "damaged",
         std::nullopt,
         {"the pictures at 0.000 s to 0.680 s do not"},
         [](const json& r) { EXPECT_EQ(r["video"]["no_bars_at_s"], json::parse("[0.0, 0.68]")); }},
        {"colours desaturated by a tenth",
         "stereo.mkv",
         {"-an", "-vf", "hue=s=0.9"},
         "faded.mkv",
         "damaged",
         std::nullopt,
         {"damaged: ", "patches match no coding"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["chroma_gain"].get<double>(), 0.9, kLevelGain);
         }},
        // A codec at a low bitrate rings on an edge or two; the card is
        // where it was.
        {"H.264 at 500 kb/s, 1280x720",
         "hd720.mkv",
         {"-c:v", "libx264", "-b:v", "500k", "-pix_fmt", "yuv420p", "-c:a", "flac"},
         "h264-500k.mkv",
         "intact",
         "tone",
         {},
         [](const json& r) { EXPECT_LT(r["video"]["edges"]["off"].get<int>(), 3); }},
        {"H.264 at 300 kb/s, 1280x720",
         "hd720.mkv",
         {"-c:v", "libx264", "-b:v", "300k", "-pix_fmt", "yuv420p", "-c:a", "flac"},
         "h264-300k.mkv",
         "intact",
         "tone",
         {},
         nullptr},
        // Clean copies that once read wrongly: 16-bit Y'CbCr, and the pixel
        // shape a container states (Matroska's display size, a QuickTime
        // pasp atom) where the bitstream states none.
        {"the card in 16-bit Y'CbCr",
         "stereo.mkv",
         {"-pix_fmt", "yuv422p16le", "-c:v", "ffv1", "-c:a", "copy"},
         "16bit.mkv",
         "intact",
         "ebu-stereo-1k",
         {},
         nullptr},
        {"pixels 12:11 in Matroska",
         "stereo.mkv",
         {"-vf", "setsar=12/11", "-c:v", "ffv1", "-c:a", "copy"},
         "sar.mkv",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_EQ(r["metadata"]["pixel_aspect"], "12:11");
             EXPECT_EQ(r["metadata"]["display_aspect"], "16:11");
         }},
        {"pixels 10:11 in a QuickTime pasp atom",
         "stereo.mkv",
         {"-vf", "setsar=10/11", "-c:v", "prores_ks", "-c:a", "pcm_s24le"},
         "sar.mov",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) { EXPECT_EQ(r["metadata"]["pixel_aspect"], "10:11"); }},
        // Levels changed: the card is found under a straight-line change of
        // luma and chroma, which is measured.
        {"contrast 1.05",
         "hd.mkv",
         {"-an", "-vf", "eq=contrast=1.05"},
         "contrast.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the levels are changed: luma gain 1.05"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["luma_gain"].get<double>(), 1.05, kLevelGain);
             EXPECT_NEAR(r["video"]["levels"]["chroma_gain"].get<double>(), 1.0, kLevelGain);
         }},
        {"brightness +0.05",
         "hd.mkv",
         {"-an", "-vf", "eq=brightness=0.05"},
         "brightness.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the levels are changed: luma gain"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["luma_gain"].get<double>(), 1.0, kLevelGain);
             // eq adds a twentieth of its 8-bit scale's span: 44 to 51 codes at 10 bits.
             EXPECT_GT(r["video"]["levels"]["black_offset"].get<double>(), 43.0);
             EXPECT_LT(r["video"]["levels"]["black_offset"].get<double>(), 52.0);
         }},
        {"7.5 % setup on SD bars",
         "stereo.mkv",
         {"-an", "-vf", "lutyuv=y='64+(val-64)*0.925+0.075*876'"},
         "setup.mkv",
         "damaged",
         std::nullopt,
         {"damaged: the levels are changed: luma gain 0.925"},
         [](const json& r) {
             EXPECT_NEAR(r["video"]["levels"]["luma_gain"].get<double>(), 0.925, kLevelGain);
             EXPECT_NEAR(r["video"]["levels"]["black_offset"].get<double>(), 65.7, kBlackCodes);
         }},
        {"H.264 at a modest bitrate",
         "stereo.mkv",
         {"-c:v", "libx264", "-b:v", "300k", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le"},
         "lossy.mov",
         "intact",
         "ebu-stereo-1k",
         {},
         nullptr},
        {"H.264 and AAC at modest bitrates, as a web delivery",
         "stereo.mkv",
         {"-c:v", "libx264", "-b:v", "300k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"},
         "web.mp4",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) { EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, 1.0); }},
        // Lossy audio codecs, timed as their decoders present them, their
        // priming left out where the file marks it, and no cut or
        // insertion where the codec blurs the signal's pauses.
        {"AAC at 96 kb/s in MP4",
         "stereo.mkv",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k"},
         "aac96.mp4",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        {"BLITS in AAC in MOV",
         "blits.mkv",
         {"-c:v", "copy", "-c:a", "aac"},
         "aac-blits.mov",
         "intact",
         "blits",
         {},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
         }},
        // At 64 kb/s AAC codes the stream's first and last 100 ms a few
        // tenths of a dB off (its first and last frames): no change of level.
        {"AAC at 64 kb/s in MPEG-TS",
         "stereo.mkv",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "mpegts"},
         "aac64.ts",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_TRUE(r["audio"][0]["faults"].empty()) << r["audio"][0]["faults"];
             EXPECT_NEAR(Channel(r, 0)["gain_db"].get<double>(), 0.0, kGainDb);
             EXPECT_NEAR(Channel(r, 1)["gain_db"].get<double>(), 0.0, kGainDb);
         }},
        // AAC codes EBU 5.1 1.1 to 2 dB loud, window by window, where its
        // channels sound together (its first 3 s), and as made where each
        // sounds alone, at every bitrate: two levels, not a fade.
        {"EBU 5.1 in AAC at 64 kb/s: loud where its channels sound together",
         "ebu51.mkv",
         {"-map", "0:a", "-c:a", "aac", "-b:a", "64k"},
         "aac64-ebu51.m4a",
         std::nullopt,
         "ebu-5.1",
         {"channel 1 (FL) is +1.12 to +1.96 dB against the module's level from 0.000 s to 3.000 s "
          "and +0.00 dB from 3.600 s to 4.000 s"},
         LoudWhereTogether},
        {"EBU 5.1 in AAC at 96 kb/s: loud where its channels sound together",
         "ebu51.mkv",
         {"-map", "0:a", "-c:a", "aac", "-b:a", "96k"},
         "aac96-ebu51.m4a",
         std::nullopt,
         "ebu-5.1",
         {"channel 3 (FC) is +1."},
         LoudWhereTogether},
        // MPEG-TS marks no priming: the decoder presents AAC's 1024 samples
        // of it from the first packet's time, which FFmpeg's muxing puts
        // that much before the pictures, so the signal lands on them.
        {"AAC in MPEG-TS",
         "stereo.mkv",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"},
         "aac.ts",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
             EXPECT_EQ(Channel(r, 0)["polarity"], "normal");
         }},
        {"BLITS in AAC at 96 kb/s in MPEG-TS",
         "blits.mkv",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"},
         "aac-blits.ts",
         "intact",
         "blits",
         {},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        // Opus' pre-skip (312 samples) is left out by the decoder, which
        // stamps its first sound at 0 ms; FFmpeg's muxing starts the
        // pictures 7 ms later, so the sound is presented 7 ms early.
        {"Opus in Matroska",
         "stereo.mkv",
         {"-c:v", "copy", "-c:a", "libopus"},
         "opus.mkv",
         "intact",
         "ebu-stereo-1k",
         {"the audio is 7.00 ms early"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["offset_ms"].get<double>(), -7.0, kLossyShiftMs);
             EXPECT_TRUE(a["cuts"].empty());
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
         }},
        {"Opus at 32 kb/s in WebM",
         "stereo.mkv",
         // libvpx on threads spins for seconds on a busy machine.
         {"-c:v", "libvpx", "-deadline", "realtime", "-threads", "1", "-c:a", "libopus", "-b:a",
          "32k"},
         "opus32.webm",
         "intact",
         "ebu-stereo-1k",
         {"the audio is 7.00 ms early"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["offset_ms"].get<double>(), -7.0, kLossyShiftMs);
             EXPECT_TRUE(a["cuts"].empty());
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
         }},
        {"BLITS in Opus in Matroska",
         "blits.mkv",
         {"-c:v", "copy", "-c:a", "libopus"},
         "opus-blits.mkv",
         "intact",
         "blits",
         {"ms early"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["offset_ms"].get<double>(), -7.0, kLossyShiftMs);
             EXPECT_TRUE(a["cuts"].empty());
         }},
        // Opus codes each pair of a 5.1 stream (L and R, Ls and Rs)
        // together: at 64 kb/s one of a pair leaks into the other 15 to 35
        // dB under it, and at 32 kb/s each pair is its mid alone, (L+R)/2
        // on both.
        {"BLITS in Opus at 64 kb/s: the pairs leak into each other",
         "blits.mkv",
         {"-map", "0:a", "-c:a", "libopus", "-b:a", "64k"},
         "opus64-blits.mka",
         std::nullopt,
         "blits",
         {"channel 1 (FL) carries channel 2 (FR)'s tone",
          "channel 2 (FR) carries channel 1 (FL)'s tone",
          "channel 5 (BL) carries channel 6 (BR)'s tone",
          "channel 6 (BR) carries channel 5 (BL)'s tone"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_TRUE(a["cuts"].empty()) << a["cuts"];
             EXPECT_NEAR(a["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             for (const json& channel : a["channels"]) {
                 EXPECT_EQ(channel["carries"], channel["expected"]) << channel;
             }
             int leaks = 0;
             for (const json& fault : a["faults"]) {
                 leaks += fault["code"] == "crosstalk" ? 1 : 0;
             }
             EXPECT_EQ(leaks, 4) << a["faults"];
         }},
        // Down to 40 kb/s Opus rings on after each sound ends, each by its
        // own 5 to 60 ms: no cut, and the sound as its decoder presents it
        // (the pre-skip left out), its rises a pre-echo early.
        {"BLITS in Opus at 32 kb/s: each pair summed to mono",
         "blits.mkv",
         {"-map", "0:a", "-c:a", "libopus", "-b:a", "32k"},
         "opus32-blits.mka",
         std::nullopt,
         "blits",
         {"the stream is blits with each pair summed to mono (channel 1 L+R, channel 2 L+R, "
          "channel 3 C, channel 4 LFE, channel 5 Ls+Rs, channel 6 Ls+Rs)"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 1)["carries"], "L+R");
             EXPECT_EQ(Channel(r, 3)["carries"], "LFE");
             EXPECT_EQ(Channel(r, 5)["carries"], "Ls+Rs");
             for (const json& fault : r["audio"][0]["faults"]) {
                 EXPECT_NE(fault["code"], "duplicated") << fault;
                 EXPECT_NE(fault["code"], "crosstalk") << fault;
             }
             EXPECT_TRUE(r["audio"][0]["notes"].empty()) << r["audio"][0]["notes"];
             RingsWithoutCuts(r);
         }},
        {"BLITS in Opus at 24 kb/s: no cut where it rings",
         "blits.mkv",
         {"-map", "0:a", "-c:a", "libopus", "-b:a", "24k"},
         "opus24-blits.mka",
         std::nullopt,
         "blits",
         {"each pair summed to mono"},
         RingsWithoutCuts},
        // LAME's bitrate presets scale what they code by 0.95 up to 160 kb/s
        // (-0.45 dB) and 0.97 at 192 kb/s: a clean MP3 copy is that much
        // quieter, within a lossy stream's level tolerance, while a level
        // the chain changed still reads as a gain.
        {"MP3 in Matroska",
         "stereo.mkv",
         {"-c:v", "copy", "-c:a", "libmp3lame"},
         "mp3.mkv",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_NEAR(a["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             EXPECT_TRUE(a["cuts"].empty());
             EXPECT_NEAR(Channel(r, 0)["gain_db"].get<double>(), -0.45, kGainDb);
             EXPECT_NEAR(Channel(r, 1)["gain_db"].get<double>(), -0.45, kGainDb);
         }},
        // FFmpeg's MP2 decoder presents 481 samples (10.02 ms at 48 kHz, its
        // synthesis filter's delay) before the sound, which the file does
        // not mark: FFmpeg's muxing starts the pictures that much later, so
        // the sound lands on them; alone, the sound starts 10 ms into the
        // file, as it plays.
        {"MP2 in Matroska",
         "stereo.mkv",
         {"-c:v", "copy", "-c:a", "mp2", "-b:a", "64k"},
         "mp2.mkv",
         "intact",
         "ebu-stereo-1k",
         {},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 0.0, kLossyShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        {"MP2 alone in Matroska: the decoder's delay, as it plays",
         "stereo.mkv",
         {"-map", "0:a", "-c:a", "mp2", "-b:a", "192k"},
         "mp2.mka",
         std::nullopt,
         "ebu-stereo-1k",
         {"the audio is 10.0"},
         [](const json& r) {
             EXPECT_NEAR(r["audio"][0]["offset_ms"].get<double>(), 481.0 / 48.0, kLossyShiftMs);
             EXPECT_TRUE(r["audio"][0]["cuts"].empty());
         }},
        {"MP3 at 192 kb/s with 1 dB taken off",
         "stereo.mkv",
         {"-c:v", "copy", "-af", "volume=-1dB", "-c:a", "libmp3lame", "-b:a", "192k"},
         "mp3-quiet.mkv",
         "intact",
         "ebu-stereo-1k",
         {"channel 1 (FL) is -1.2", "channel 2 (FR) is -1.2"},
         [](const json& r) {
             EXPECT_NEAR(Channel(r, 0)["gain_db"].get<double>(), -1.26, kGainDb);
             EXPECT_NEAR(Channel(r, 1)["gain_db"].get<double>(), -1.26, kGainDb);
         }},
        // Mono tracks read as the sets they are, by the signal each
        // carries: a track dropped leaves its set one short, with the
        // channel no track carries named; tracks in another order are the
        // set's channels exchanged.
        {"a mono track dropped from 5.1 in MXF: Rs",
         "blits.mxf",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:1", "-map", "0:a:2", "-map", "0:a:3", "-map",
          "0:a:4", "-c", "copy"},
         "no-rs.mxf",
         "intact",
         "blits",
         {"a track is missing from the set: no track carries Rs; its tracks are audio streams 1, "
          "2, 3, 4, 5"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_EQ(a["streams"], json::parse("[1, 2, 3, 4, 5]"));
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
             EXPECT_EQ(a["faults"][0]["code"], "missing");
             EXPECT_TRUE(Channel(r, 5)["track"].is_null());
             EXPECT_EQ(Channel(r, 4)["carries"], "Ls");
         }},
        {"a mono track dropped from 5.1 in MXF: C",
         "blits.mxf",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:1", "-map", "0:a:3", "-map", "0:a:4", "-map",
          "0:a:5", "-c", "copy"},
         "no-c.mxf",
         "intact",
         "blits",
         {"no track carries C"},
         [](const json& r) {
             const json& a = r["audio"][0];
             EXPECT_EQ(a["faults"].size(), 1u) << a["faults"];
             EXPECT_TRUE(Channel(r, 2)["track"].is_null());
             // The tracks after it keep their channels: LFE is the third track.
             EXPECT_EQ(Channel(r, 3)["carries"], "LFE");
             EXPECT_EQ(Channel(r, 3)["track"], 3);
             EXPECT_EQ(Channel(r, 5)["carries"], "Rs");
         }},
        {"the stereo pair's R dropped from the delivery's tracks",
         "delivery.mxf",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:2", "-map", "0:a:3", "-map", "0:a:4", "-map",
          "0:a:5", "-map", "0:a:6", "-map", "0:a:7", "-c", "copy"},
         "no-stereo-r.mxf",
         "intact",
         "ebu-stereo-1k",
         {"no track carries R; its track is audio stream 1"},
         [](const json& r) {
             EXPECT_EQ(Channel(r, 0)["carries"], "L");
             EXPECT_TRUE(Channel(r, 1)["track"].is_null());
             const json& blits = r["audio"][1];
             EXPECT_EQ(blits["signal"], "blits");
             EXPECT_EQ(blits["verdict"], "intact");
             EXPECT_EQ(blits["streams"], json::parse("[2, 3, 4, 5, 6, 7]"));
         },
         2},
        {"Ls dropped from the delivery's tracks",
         "delivery.mxf",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:1", "-map", "0:a:2", "-map", "0:a:3", "-map",
          "0:a:4", "-map", "0:a:5", "-map", "0:a:7", "-c", "copy"},
         "no-ls.mxf",
         "intact",
         "ebu-stereo-1k",
         {"no track carries Ls; its tracks are audio streams 3, 4, 5, 6, 7"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["verdict"], "intact");
             const json& blits = r["audio"][1];
             EXPECT_EQ(blits["signal"], "blits");
             EXPECT_TRUE(blits["channels"][4]["track"].is_null());
             EXPECT_EQ(blits["channels"][5]["carries"], "Rs");
             EXPECT_EQ(blits["channels"][5]["track"], 7);
         },
         2},
        {"the C and LFE tracks of 5.1 in MXF in each other's place",
         "blits.mxf",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:1", "-map", "0:a:3", "-map", "0:a:2", "-map",
          "0:a:4", "-map", "0:a:5", "-c", "copy"},
         "c-lfe.mxf",
         "intact",
         "blits",
         {"channels 3 and 4 exchanged: LFE is on 3, C on 4"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["faults"].size(), 1u) << r["audio"][0]["faults"];
             EXPECT_EQ(Channel(r, 2)["track"], 3);
             EXPECT_EQ(Channel(r, 2)["carries"], "LFE");
         }},
        // A silent track stays the set's channel: the tracks' order tells
        // which channel it is and which one no track carries, or, where the
        // silent track is beside the missing one, that it cannot be told.
        {"Rs dropped from 5.1 in MXF and C silenced",
         "blits.mxf",
         {"-filter_complex", "[0:a:2]volume=0[s]", "-map", "0:v", "-map", "0:a:0", "-map", "0:a:1",
          "-map", "[s]", "-map", "0:a:3", "-map", "0:a:4", "-c:v", "copy", "-c:a", "pcm_s24le"},
         "no-rs-silent-c.mxf",
         "intact",
         "blits",
         {"no track carries Rs; its tracks are audio streams 1, 2, 3, 4, 5",
          "channel 3 (FC) carries no identity"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["faults"].size(), 2u) << r["audio"][0]["faults"];
             EXPECT_EQ(Channel(r, 2)["track"], 3);
             EXPECT_EQ(Channel(r, 3)["carries"], "LFE");
             EXPECT_EQ(Channel(r, 4)["carries"], "Ls");
             EXPECT_TRUE(Channel(r, 5)["track"].is_null());
         }},
        {"Rs dropped from 5.1 in MXF and Ls silenced",
         "blits.mxf",
         {"-filter_complex", "[0:a:4]volume=0[s]", "-map", "0:v", "-map", "0:a:0", "-map", "0:a:1",
          "-map", "0:a:2", "-map", "0:a:3", "-map", "[s]", "-c:v", "copy", "-c:a", "pcm_s24le"},
         "no-rs-silent-ls.mxf",
         "intact",
         "blits",
         {"no track carries Ls or Rs (one is on a silent track: which cannot be told)"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["streams"], json::parse("[1, 2, 3, 4, 5]"));
             EXPECT_EQ(Channel(r, 3)["carries"], "LFE");
         }},
        // A second of the delivery: too short for the stereo pair's
        // identification to show (its first gap is at 2.75 s), so its tracks
        // are read alone and said to be; BLITS shows its set from 0.6 s.
        {"the delivery's first second",
         "delivery-1s.mxf",
         {"-map", "0", "-c", "copy"},
         "delivery-1s-copy.mxf",
         "intact",
         "tone",
         {},
         [](const json& r) {
             for (int a = 0; a < 2; ++a) {
                 const json& notes = r["audio"][a]["notes"];
                 ASSERT_EQ(notes.size(), 1u) << notes;
                 EXPECT_THAT(notes[0].get<std::string>(),
                             HasSubstr("too short to tell which make a set: 1.00 s"));
             }
             EXPECT_EQ(r["audio"][2]["signal"], "blits");
             EXPECT_EQ(r["audio"][2]["streams"], json::parse("[3, 4, 5, 6, 7, 8]"));
             // BLITS' C, LFE and surrounds sound after the first second.
             const json& blitsNotes = r["audio"][2]["notes"];
             ASSERT_EQ(blitsNotes.size(), 1u) << blitsNotes;
             EXPECT_THAT(blitsNotes[0].get<std::string>(),
                         HasSubstr("first sound: channels 3, 4, 5 and 6 are silent"));
         },
         3},
        {"the stereo pair's tracks in each other's place in the delivery",
         "delivery.mxf",
         {"-map", "0:v",   "-map", "0:a:1", "-map", "0:a:0", "-map", "0:a:2", "-map", "0:a:3",
          "-map", "0:a:4", "-map", "0:a:5", "-map", "0:a:6", "-map", "0:a:7", "-c",   "copy"},
         "stereo-swapped.mxf",
         "intact",
         "ebu-stereo-1k",
         {"channels 1 and 2 exchanged: R is on 1, L on 2"},
         [](const json& r) {
             EXPECT_EQ(r["audio"][0]["streams"], json::parse("[1, 2]"));
             EXPECT_EQ(r["audio"][1]["verdict"], "intact");
         },
         2},
        {"some other picture and sound",
         "",
         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
          pink, "-c:v", "ffv1", "-c:a", "flac"},
         "other.mkv",
         "not-bars",
         "",
         {"not Testora bars", "no Testora signal"},
         [](const json& r) { EXPECT_EQ(r["video"]["picture"], "changing"); }},
    };
    return cases;
}

// Each row a test of its own, so that every row that fails is reported.
class DamageTable : public VerifyTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTable, DamagedCopyIsDiagnosed) {
    const DamageCase& c = GetParam();
    std::vector<std::string> arguments;
    if (*c.from != '\0') {
        arguments = {"-i", Original(c.from)};
    }
    for (const std::string& argument : c.ffmpeg) {
        arguments.push_back(argument.starts_with('@') ? Original(argument.substr(1)) : argument);
    }
    arguments.push_back(Path(c.out));
    ASSERT_TRUE(RunFfmpeg(arguments));

    const Verified v = Verify(Path(c.out));
    ASSERT_TRUE(v.report.is_object()) << v.err;
    const bool intact = c.videoVerdict.value_or("intact") == "intact" && c.faults.empty() &&
                        (!c.signal || !c.signal->empty());
    EXPECT_EQ(v.exitCode, intact ? 0 : 1) << v.report.dump(1);
    if (c.videoVerdict) {
        EXPECT_EQ(v.report["video"]["verdict"], *c.videoVerdict) << v.report.dump(1);
        // A picture's fault is coded as its verdict.
        std::vector<std::string> codes;
        for (const json& fault : v.report["video"]["faults"]) {
            codes.push_back(fault["code"]);
        }
        if (*c.videoVerdict != "intact") {
            EXPECT_THAT(codes, ::testing::Contains(*c.videoVerdict));
        } else {
            EXPECT_TRUE(codes.empty()) << v.report["video"]["faults"];
        }
    } else {
        EXPECT_TRUE(v.report["video"].is_null());
    }
    if (c.signal) {
        ASSERT_EQ(v.report["audio"].size(), c.audioStreams);
        const json& signal = v.report["audio"][0]["signal"];
        if (c.signal->empty()) {
            EXPECT_TRUE(signal.is_null()) << signal;
        } else {
            EXPECT_EQ(signal, *c.signal);
        }
    } else {
        EXPECT_TRUE(v.report["audio"].empty());
    }
    for (const std::string& fault : c.faults) {
        EXPECT_THAT(Faults(v.report), HasSubstr(fault));
    }
    if (c.check) {
        c.check(v.report);
    }
}

// The row's description as a test name.
std::string RowName(const ::testing::TestParamInfo<DamageCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Copies, DamageTable, ::testing::ValuesIn(DamageCases()), RowName);

// FFmpeg's ebur128 filter's summary of a file's first audio stream: the
// integrated loudness, the loudness range and the true peak, as it prints
// them (to a tenth).
struct FfmpegLoudness {
    double integrated = 0.0;
    double range = 0.0;
    double truePeak = 0.0;
};

std::optional<FfmpegLoudness> MeasureWithFfmpeg(const std::string& file, const std::string& log) {
    if (!RunFfmpeg({"-i", file, "-map", "0:a:0", "-af", "ebur128=peak=true", "-f", "null", "-"},
                   log)) {
        return std::nullopt;
    }
    std::ifstream in(log);
    std::string line;
    bool summary = false;
    std::optional<FfmpegLoudness> result;
    while (std::getline(in, line)) {
        summary = summary || line.find("Summary:") != std::string::npos;
        std::istringstream words(line);
        std::string key;
        double value = 0.0;
        if (!summary || !(words >> key >> value)) {
            continue;
        }
        result = result.value_or(FfmpegLoudness{});
        if (key == "I:") {
            result->integrated = value;
        } else if (key == "LRA:") {
            result->range = value;
        } else if (key == "Peak:") {
            result->truePeak = value;
        }
    }
    return result;
}

// Loudness and true peak agree with FFmpeg's ebur128 filter to 0.1 LU and
// 0.1 dB (it prints tenths; the meters agree to hundredths): stereo, 5.1
// with its LFE left out and its surrounds weighted, a tone that fades in,
// and noise whose level steps up half-way, which gives a loudness range.
// The true peak of broadband noise lies between samples, where the two
// meters' interpolators differ by up to 0.2 dB: it is held to that.
TEST_F(VerifyTest, LoudnessAgreesWithFfmpeg) {
    const std::string stepped = Path("stepped.mkv");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i",
                           "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=6:seed=1",
                           "-af", "volume='if(lt(t,3),0.2,1)':eval=frame,pan=stereo|c0=c0|c1=c0",
                           "-c:a", "flac", stepped}));
    const std::string faded = Path("faded-tone.mkv");
    ASSERT_TRUE(RunFfmpeg({"-i", Original("tone.mkv"), "-map", "0:a", "-af", "afade=t=in:d=0.5",
                           "-c:a", "flac", faded}));
    for (const std::string& file :
         {Original("stereo.mkv"), Original("blits.mkv"), faded, stepped}) {
        const double peakTolerance = file == stepped ? 0.2 : 0.1;
        SCOPED_TRACE(file);
        const auto theirs = MeasureWithFfmpeg(file, Path("ebur128.log"));
        ASSERT_TRUE(theirs);
        const Verified v = Verify(file);
        ASSERT_TRUE(v.report.is_object()) << v.err;
        const json& ours = v.report["audio"][0]["loudness"];
        EXPECT_NEAR(ours["integrated_lufs"].get<double>(), theirs->integrated, 0.1);
        EXPECT_NEAR(ours["range_lu"].get<double>(), theirs->range, 0.1);
        EXPECT_NEAR(ours["true_peak_dbtp"].get<double>(), theirs->truePeak, peakTolerance);
    }
}

// Each channel's RMS level over the file's first audio stream, in dBFS, as
// FFmpeg's astats filter measures it.
std::vector<double> RmsWithFfmpeg(const std::string& file, const std::string& log) {
    std::vector<double> levels;
    if (!RunFfmpeg({"-i", file, "-map", "0:a:0", "-af",
                    "astats=measure_overall=none:measure_perchannel=RMS_level", "-f", "null", "-"},
                   log)) {
        return levels;
    }
    std::ifstream in(log);
    std::string line;
    const std::string key = "RMS level dB: ";
    while (std::getline(in, line)) {
        if (const auto at = line.find(key); at != std::string::npos) {
            levels.push_back(std::stod(line.substr(at + key.size())));
        }
    }
    return levels;
}

// A lossy codec may code a channel's level off, and then that is what its
// decoder plays: verify's gain is the level FFmpeg measures on the decoded
// copy against the original's, and a fault past a lossy stream's 0.5 dB.
// MP2 at 128 kb/s codes a steady tone's R 1.2 dB down (not at 64 or 192);
// Vorbis codes the LFE 1.6 to 2.2 dB up at every bitrate (its reference
// decoder plays the same).
TEST_F(VerifyTest, LossyLevelsAreWhatTheDecoderPlays) {
    struct Row {
        const char* from;
        std::vector<std::string> codec;
        const char* out;
        int channel;
        double tolerance;  // the decoded level wavers over the stream by this much
    };
    const std::vector<Row> rows = {
        {"stereo.mkv", {"-c:a", "mp2", "-b:a", "128k"}, "mp2-128.mka", 1, 0.05},
        {"ebu51.mkv", {"-c:a", "libvorbis", "-b:a", "96k"}, "vorbis-96.mka", 3, 0.4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        std::vector<std::string> arguments = {"-i", Original(row.from), "-map", "0:a"};
        arguments.insert(arguments.end(), row.codec.begin(), row.codec.end());
        arguments.push_back(Path(row.out));
        ASSERT_TRUE(RunFfmpeg(arguments));
        const std::vector<double> made = RmsWithFfmpeg(Original(row.from), Path("astats.log"));
        const std::vector<double> played = RmsWithFfmpeg(Path(row.out), Path("astats.log"));
        ASSERT_GT(made.size(), std::size_t(row.channel));
        ASSERT_EQ(played.size(), made.size());
        const double gain = played[std::size_t(row.channel)] - made[std::size_t(row.channel)];
        const Verified v = Verify(Path(row.out));
        ASSERT_TRUE(v.report.is_object()) << v.err;
        EXPECT_NEAR(Channel(v.report, row.channel)["gain_db"].get<double>(), gain, row.tolerance);
        EXPECT_GT(std::abs(gain), 0.5);
        const std::string who = "channel " + std::to_string(row.channel + 1) + " ";
        bool fault = false;
        for (const json& f : v.report["audio"][0]["faults"]) {
            fault = fault || (f["code"] == "gain" && f["text"].get<std::string>().starts_with(who));
        }
        EXPECT_TRUE(fault) << v.report["audio"][0]["faults"];
    }
}

// A clip too short to tell identities apart says so, and stays intact; each
// channel reports its identification tone, whatever the clip's length
// (BLITS' LFE is 88.5 Hz, though over 30 s its most common tone is the
// 2 kHz every channel shares).
TEST_F(VerifyTest, WhatAShortClipCannotTellIsSaid) {
    const std::string ebu = Path("ebu51-5s.mkv");
    Export({"export", ebu, "--ident", "ebu-5.1", "--duration", "5", "--size", "64x48"});
    const Verified short51 = Verify(ebu);
    ASSERT_TRUE(short51.report.is_object()) << short51.err;
    EXPECT_EQ(short51.exitCode, 0) << short51.report.dump(1);
    const json& notes = short51.report["audio"][0]["notes"];
    ASSERT_EQ(notes.size(), 1u) << notes;
    EXPECT_THAT(notes[0].get<std::string>(), HasSubstr("R, Ls and Rs sound alike"));
    EXPECT_EQ(Channel(short51.report, 4)["alike"], json({"R", "Ls", "Rs"}));
    EXPECT_TRUE(Channel(short51.report, 0)["alike"].empty());

    // EBU 5.1's first 3 s sound every channel at once, as a steady tone
    // does: the clip cannot tell the signal, and says so.
    const std::string ebu3 = Path("ebu51-3s.mkv");
    Export({"export", ebu3, "--ident", "ebu-5.1", "--duration", "3", "--size", "64x48"});
    const Verified opening = Verify(ebu3);
    ASSERT_TRUE(opening.report.is_object()) << opening.err;
    EXPECT_EQ(opening.exitCode, 0) << opening.report.dump(1);
    EXPECT_EQ(opening.report["audio"][0]["signal"], "ebu-5.1");
    const json& openingNotes = opening.report["audio"][0]["notes"];
    ASSERT_EQ(openingNotes.size(), 2u) << openingNotes;
    EXPECT_THAT(openingNotes[0].get<std::string>(),
                HasSubstr("the clip's 3.00 s hold too little of ebu-5.1 to identify it: they fit "
                          "its first 3.00 s, which the clip cannot confirm"));
    EXPECT_EQ(Channel(opening.report, 3)["carries"], "LFE");
    EXPECT_EQ(Channel(opening.report, 0)["alike"], json({"L", "R", "C", "Ls", "Rs"}));

    // BLITS sounds its channels in turn over its first 5 s: 4 s end before
    // Rs sounds, and what channel 6 carries cannot be told.
    const std::string blits4 = Path("blits-4s.mkv");
    Export({"export", blits4, "--ident", "blits", "--duration", "4", "--size", "64x48"});
    const Verified short6 = Verify(blits4);
    ASSERT_TRUE(short6.report.is_object()) << short6.err;
    EXPECT_EQ(short6.exitCode, 0) << short6.report.dump(1);
    const json& blitsNotes = short6.report["audio"][0]["notes"];
    ASSERT_EQ(blitsNotes.size(), 1u) << blitsNotes;
    EXPECT_THAT(blitsNotes[0].get<std::string>(),
                HasSubstr("the clip ends at 4.00 s, before Rs (at 4.00 s) first sounds: channel 6 "
                          "is silent, and what it carries cannot be told"));
    EXPECT_EQ(Channel(short6.report, 4)["carries"], "Ls");
    EXPECT_TRUE(Channel(short6.report, 5)["carries"].is_null());
    EXPECT_EQ(Channel(short6.report, 5)["unheard"], true);
    EXPECT_EQ(Channel(short6.report, 4)["unheard"], false);

    const std::string blits = Path("blits-30s.mkv");
    Export({"export", blits, "--ident", "blits", "--duration", "30", "--size", "64x48"});
    const Verified long6 = Verify(blits);
    ASSERT_TRUE(long6.report.is_object()) << long6.err;
    const std::vector<double> tones = {880.0, 880.0, 1320.0, 88.5, 660.0, 660.0};
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(Channel(long6.report, c)["tone_hz"].get<double>(), tones[std::size_t(c)], 0.1)
            << c;
    }
}

TEST_F(VerifyTest, TheHumanReportLeadsWithTheVerdict) {
    ASSERT_TRUE(RunFfmpeg({"-i", Original("stereo.mkv"), "-c:v", "copy", "-af",
                           "pan=stereo|c0=c1|c1=c0", "-c:a", "flac", Path("swapped.mkv")}));
    const HostResult result = RunHost({"verify", Path("swapped.mkv")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, ::testing::StartsWith(Path("swapped.mkv") + ": faults found\n"));
    EXPECT_THAT(result.out, HasSubstr("video stream 0: intact (8-bit card"));
    EXPECT_THAT(result.out, HasSubstr("audio stream 1: faults (ebu-stereo-1k"));
    // Each fault leads with its code.
    EXPECT_THAT(result.out,
                HasSubstr("\n  exchanged: channels 1 and 2 exchanged: R is on 1, L on 2\n"));
}

// What was read is said as a length from each stream's first packet; MPEG-TS
// starts its timestamps at 1.4 s, which are said as timestamps.
TEST_F(VerifyTest, TheReportSaysHowLongEachStreamWasRead) {
    ASSERT_TRUE(RunFfmpeg({"-i", Original("tone.mkv"), "-c:v", "mpeg2video", "-c:a", "mp2", "-f",
                           "mpegts", Path("tone-read.ts")}));
    for (const auto& [file, read] :
         {std::pair{Original("tone.mkv"),
                    "looked at: video stream 0 for 1.000 s, audio stream 1 "
                    "for 1.000 s;"},
          std::pair{Path("tone-read.ts"),
                    "looked at: video stream 0 for 1.000 s (its timestamps 1.440 s to 2.440 s), "
                    "audio stream 1 for 1.008 s (its timestamps 1.430 s to 2.438 s);"}}) {
        const HostResult text = RunHost({"verify", file});
        EXPECT_THAT(text.out, HasSubstr(read)) << file;
    }
}

// Numbers as precise as they are measured (JSON's doubles included: no
// -12.040000000000001), and a level as it is beside the module's.
TEST_F(VerifyTest, NumbersAreRoundedAndLevelsShownBothWays) {
    const std::string tone = Path("tone-rounded.mkv");
    Export({"export", tone, "--duration", "1", "--size", "64x48"});
    for (const std::string& file : {tone, Original("stereo.mkv")}) {
        const HostResult json = RunHost({"verify", "--json", file});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        std::smatch long_fraction;
        EXPECT_FALSE(std::regex_search(json.out, long_fraction, std::regex("\\.[0-9]{5,}")))
            << file << ": " << long_fraction.str(0);
    }
    const HostResult text = RunHost({"verify", Original("stereo.mkv")});
    EXPECT_THAT(text.out, ::testing::ContainsRegex(
                              "1 FL: L, -[0-9.]+ dBFS \\(\\+0\\.00 dB against the module's\\)"));
}

TEST_F(VerifyTest, StreamsCanBeChosen) {
    const Verified audio = Verify(Original("stereo.mkv"), {"--stream-audio", "1"});
    EXPECT_EQ(audio.exitCode, 0);
    EXPECT_TRUE(audio.report["video"].is_null());
    EXPECT_EQ(audio.report["audio"].size(), 1u);
    const Verified video = Verify(Original("stereo.mkv"), {"--stream-video", "0"});
    EXPECT_EQ(video.exitCode, 0);
    EXPECT_EQ(video.report["video"]["verdict"], "intact");
    EXPECT_TRUE(video.report["audio"].empty());
}

// Every video stream is listed; the one measured, as `video` has it.
TEST_F(VerifyTest, EveryVideoStreamIsListed) {
    ASSERT_TRUE(RunFfmpeg({"-i", Original("tone.mkv"), "-i", Original("hd.mkv"), "-map", "0:v",
                           "-map", "1:v", "-map", "0:a", "-c", "copy", Path("two-videos.mkv")}));
    for (const int measured : {0, 1}) {
        SCOPED_TRACE(measured);
        const Verified v =
            Verify(Path("two-videos.mkv"), {"--stream-video", std::to_string(measured)});
        ASSERT_TRUE(v.report.is_object()) << v.err;
        const json& streams = v.report["video_streams"];
        ASSERT_EQ(streams.size(), 2u) << streams;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(streams[i]["stream"], i);
            EXPECT_EQ(streams[i]["measured"], i == measured);
        }
        EXPECT_EQ(streams[measured]["verdict"], "intact");
        EXPECT_EQ(streams[measured]["layout"], measured == 0 ? "sd" : "hd");
        EXPECT_EQ(v.report["video"]["stream"], measured);
        EXPECT_EQ(streams[1 - measured]["width"], measured == 0 ? 640 : 64);
    }
}

TEST_F(VerifyTest, UnreadableInputIsAUsageError) {
    const ScratchDirectory own;
    const std::string missing = own / "missing.mkv";
    const std::string garbage = own / "garbage.mov";
    std::ofstream(garbage) << "not a movie at all";
    const std::string truncated = own / "truncated.mkv";
    {
        std::ifstream in(Original("stereo.mkv"), std::ios::binary);
        std::string head(2000, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(truncated, std::ios::binary) << head;
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string stereo = Original("stereo.mkv");
    const std::vector<Case> cases = {
        {{"verify", missing}, "cannot read '" + missing + "'"},
        {{"verify", garbage}, "cannot read '" + garbage + "'"},
        {{"verify", stereo, "--stream-audio", "0"}, "has no audio stream 0"},
        {{"verify", stereo, "--stream-video", "7"}, "has no video stream 7"},
        {{"verify", stereo, "--stream-audio", "-1"}, "a stream index is a whole number from 0"},
        {{"verify", stereo, "--stream-video", "x"}, "a stream index is a whole number from 0"},
        {{"verify"}, "verify needs FILE"},
    };
    for (const Case& c : cases) {
        const HostResult result = RunHost(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(c.arguments) << result.out;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_LT(result.err.size(), 300u) << result.err;
    }
    // A file cut short is read as far as it goes: an answer, never a crash.
    const HostResult result = RunHost({"verify", truncated});
    EXPECT_THAT(result.exitCode, ::testing::AnyOf(1, 2)) << result.err;
}

}  // namespace
