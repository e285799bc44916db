// testora-host verify on clips that carry the marks (a frame code on every
// picture, a flash and a burst each second), and on copies of them that
// chains made with the ffmpeg command line: each row says what the chain
// did to the clip's time and what verify must answer.
//
// The marked clip is made here: the module's bars and identification
// signal exported raw, the marks drawn into every picture and written over
// the sound by the marks' own code, and the result coded losslessly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_command.h"
#include "host_process.h"
#include "marks/frame_code.h"
#include "marks/leader.h"
#include "marks/sync_marks.h"
#include "scratch_directory.h"

namespace {

using nlohmann::json;

// Large enough that a third of the size off still leaves the code's
// blocks five pixels wide.
constexpr int kWidth = 384;
constexpr int kHeight = 216;
constexpr int kFps = 25;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 5;

// The chains' copies are lossless but for the H.264 row: the marks come
// back to the sample, their offsets to well under a millisecond.
constexpr double kOffsetMs = 0.1;

json Verify(const std::string& file) {
    const HostResult result = RunHost({"verify", "--json", file});
    return json::parse(result.out, nullptr, false);
}

// A file of samples (native words or floats), whole.
template <typename T>
std::vector<T> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<T> values(std::size_t(in.tellg()) / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
    return values;
}

template <typename T>
void WriteAll(const std::string& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              std::streamsize(values.size() * sizeof(T)));
}

// The module's clip with the marks: exported raw, decoded to planes and
// float samples, marked, and coded as FFV1 and FLAC in Matroska.
// sync: the flashes and bursts too, not only the frame codes.
void MakeMarkedClip(const std::filesystem::path& dir, const std::string& out, bool sync = true) {
    const std::string base = (dir / "base.nut").string();
    const HostResult exported =
        RunHost({"export", base, "--codec", "rawvideo", "--size", "384x216", "--duration",
                 std::to_string(kSeconds), "--ident", "ebu-stereo-1k", "--quiet", "--overwrite"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::string yuv = (dir / "base.yuv").string();
    const std::string pcm = (dir / "base.f32").string();
    ASSERT_TRUE(RunFfmpeg({"-i", base, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv422p10le",
                           yuv, "-map", "0:a", "-f", "f32le", "-c:a", "pcm_f32le", pcm}));
    std::vector<std::uint16_t> pictures = ReadAll<std::uint16_t>(yuv);
    std::vector<float> sound = ReadAll<float>(pcm);
    const std::size_t lumaWords = std::size_t(kWidth) * kHeight;
    const std::size_t chromaWords = lumaWords / 2;
    const std::size_t frameWords = lumaWords + 2 * chromaWords;
    ASSERT_EQ(pictures.size(), frameWords * kFps * kSeconds);
    // A picture's planes in its words.
    auto planes = [&](std::int64_t frame) {
        std::uint16_t* words = pictures.data() + std::size_t(frame) * frameWords;
        return host::marks::MarkPicture{
            {words, kWidth, kWidth, kHeight},
            {words + lumaWords, kWidth / 2, kWidth / 2, kHeight},
            {words + lumaWords + chromaWords, kWidth / 2, kWidth / 2, kHeight},
            10};
    };
    for (std::uint32_t frame = 0; frame < std::uint32_t(kFps * kSeconds); ++frame) {
        host::marks::DrawFrameCode(planes(frame), frame);
    }
    const auto soundFrames = std::int64_t(sound.size() / kChannels);
    for (const host::marks::SyncMark& mark :
         sync ? host::marks::SyncMarks(kFps * kSeconds, {kFps, 1}, kRate)
              : std::vector<host::marks::SyncMark>{}) {
        host::marks::DrawFlash(planes(mark.frame), mark.accent);
        for (std::int64_t i = 0; i < mark.samples && mark.firstSample + i < soundFrames; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                sound[std::size_t((mark.firstSample + i) * kChannels + c)] =
                    host::marks::MarkToneSample(mark.frequency, i, kRate);
            }
        }
    }
    WriteAll(yuv, pictures);
    WriteAll(pcm, sound);
    ASSERT_TRUE(RunFfmpeg({"-f",
                           "rawvideo",
                           "-pix_fmt",
                           "yuv422p10le",
                           "-s",
                           "384x216",
                           "-r",
                           "25",
                           "-i",
                           yuv,
                           "-f",
                           "f32le",
                           "-ar",
                           "48000",
                           "-ac",
                           "2",
                           "-i",
                           pcm,
                           "-c:v",
                           "ffv1",
                           "-color_range",
                           "tv",
                           "-colorspace",
                           "smpte170m",
                           "-color_primaries",
                           "smpte170m",
                           "-color_trc",
                           "smpte170m",
                           "-c:a",
                           "flac",
                           "-sample_fmt",
                           "s32",
                           out}));
}

// A leader alone, as the marks' plan lays it out: a countdown from
// 00:59:52:00, each second's first frame white with a pip under it, black
// between, every picture's frame code, and a second of black programme.
void MakeLeader(const std::filesystem::path& dir, const std::string& out) {
    constexpr int kLeaderWidth = 192;
    constexpr int kLeaderHeight = 108;
    const host::marks::LeaderPlan plan = host::marks::PlanLeader(
        {{0, 59, 52, 0, false}, {1, 0, 0, 0, false}, 0.0, 0.0}, {kFps, 1}, kRate);
    const std::int64_t frames = plan.programmeFrame + kFps;
    const std::size_t luma = std::size_t(kLeaderWidth) * kLeaderHeight;
    const std::size_t frameWords = luma * 2;
    std::vector<std::uint16_t> pictures(frameWords * std::size_t(frames));
    std::vector<float> sound(std::size_t(frames * kRate / kFps * kChannels), 0.0f);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        std::uint16_t* words = pictures.data() + std::size_t(frame) * frameWords;
        const host::marks::MarkPicture picture{
            {words, kLeaderWidth, kLeaderWidth, kLeaderHeight},
            {words + luma, kLeaderWidth / 2, kLeaderWidth / 2, kLeaderHeight},
            {words + luma + luma / 2, kLeaderWidth / 2, kLeaderWidth / 2, kLeaderHeight},
            10};
        host::marks::FillRect(picture, {0, 0, kLeaderWidth, kLeaderHeight},
                              plan.MarkOn(frame) != nullptr);
        host::marks::DrawFrameCode(picture, std::uint32_t(frame));
    }
    for (const host::marks::CountdownMark& mark : plan.marks) {
        for (std::int64_t i = 0; i < mark.samples; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                sound[std::size_t((mark.firstSample + i) * kChannels + c)] =
                    host::marks::MarkToneSample(host::marks::kPipHz, i, kRate);
            }
        }
    }
    const std::string yuv = (dir / "leader.yuv").string();
    const std::string pcm = (dir / "leader.f32").string();
    WriteAll(yuv, pictures);
    WriteAll(pcm, sound);
    ASSERT_TRUE(RunFfmpeg(
        {"-f",   "rawvideo",    "-pix_fmt", "yuv422p10le", "-s",          "192x108", "-r",
         "25",   "-i",          yuv,        "-f",          "f32le",       "-ar",     "48000",
         "-ac",  "2",           "-i",       pcm,           "-c:v",        "ffv1",    "-c:a",
         "flac", "-sample_fmt", "s32",      "-timecode",   "00:59:52:00", out}));
}

// The clip, made once for every test of the process.
class MarkedClip {
  public:
    static const std::string& Path() {
        static MarkedClip clip;
        return clip.mFile;
    }
    static std::string Copy(const std::string& name) { return Path() + "." + name; }

  private:
    MarkedClip() {
        mFile = mDir / "marked.mkv";
        MakeMarkedClip(mDir.Path(), mFile);
    }
    ScratchDirectory mDir;
    std::string mFile;
};

// The 2-pop where the plan puts it, its pip with it; the leader's
// pictures moved a frame earlier against the sound, both say so. None of
// these files keeps the export's record (MXF keeps no tag of ours): the
// programme is found from the countdown in the essence, 2 s after its
// 2-pop, and read from there.
TEST(VerifyMarks, TheLeadersTwoPopIsFoundAndTimed) {
    ScratchDirectory dir;
    const std::string leader = dir / "leader.mkv";
    MakeLeader(dir.Path(), leader);
    const std::string moved = dir / "moved.mkv";
    ASSERT_TRUE(RunFfmpeg({"-i", leader, "-vf", "trim=start_frame=1,setpts=PTS-STARTPTS", "-c:v",
                           "ffv1", "-c:a", "copy", moved}));
    // The export's leader without marks in MXF: its flashes are found
    // once its pips are; and its sound 40 ms late, where the pip falls a
    // picture after the flash.
    const std::string exported = dir / "leader.mxf";
    const HostResult made = RunHost({"export", exported, "--quiet", "--overwrite", "--size",
                                     "256x144", "--duration", "1", "--leader", "--leader-start",
                                     "00:59:50:00", "--leader-bars", "1", "--leader-slate", "1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string late = dir / "late.mxf";
    ASSERT_TRUE(RunFfmpeg({"-i", exported, "-filter_complex",
                           "[0:a:0]adelay=40[a];[0:a:1]adelay=40[b]", "-map", "0:v", "-map", "[a]",
                           "-map", "[b]", "-c:v", "copy", "-c:a", "pcm_s24le", late}));
    // Without sound, or with its sound silenced: the countdown's flashes
    // alone place the programme.
    const std::string pictures = dir / "pictures.mxf";
    ASSERT_TRUE(RunFfmpeg({"-i", exported, "-an", "-c:v", "copy", pictures}));
    const std::string silenced = dir / "silenced.mxf";
    ASSERT_TRUE(RunFfmpeg(
        {"-i", exported, "-af", "volume=0", "-c:v", "copy", "-c:a", "pcm_s24le", silenced}));
    struct Row {
        std::string file;
        int frame;
        const char* timecode;
        std::optional<double> offsetMs;  // none: no pip heard
        int programme;                   // the programme's first picture
        const char* verdict;
    };
    for (const Row& row : {Row{leader, 150, "00:59:58:00", 0.0, 200, "not-bars"},
                           Row{moved, 150, "00:59:57:24", 40.0, 199, "not-bars"},
                           Row{exported, 200, "00:59:58:00", 0.0, 250, "intact"},
                           Row{late, 200, "00:59:58:00", 40.0, 250, "intact"},
                           Row{pictures, 200, "00:59:58:00", std::nullopt, 250, "intact"},
                           Row{silenced, 200, "00:59:58:00", std::nullopt, 250, "intact"}}) {
        const json report = Verify(row.file);
        ASSERT_TRUE(report.is_object()) << row.file;
        if (!report["leader"].is_object()) {
            ADD_FAILURE() << row.file << ": no leader found";
            continue;
        }
        const json& pop = report["leader"]["two_pop"];
        ASSERT_TRUE(pop.is_object()) << report["leader"].dump(1);
        EXPECT_EQ(pop["frame"], row.frame) << pop.dump(1);
        EXPECT_EQ(pop["timecode"], row.timecode) << pop.dump(1);
        if (!row.offsetMs) {
            EXPECT_TRUE(pop["audio_offset_ms"].is_null()) << pop.dump(1);
        } else {
            ASSERT_TRUE(pop["audio_offset_ms"].is_number()) << pop.dump(1);
            EXPECT_NEAR(pop["audio_offset_ms"].get<double>(), *row.offsetMs, kOffsetMs)
                << pop.dump(1);
        }
        const json& programme = report["leader"]["programme"];
        EXPECT_TRUE(programme.is_object()) << row.file << report["leader"].dump(1);
        if (programme.is_object()) {
            EXPECT_EQ(programme["frame"], row.programme) << row.file;
            EXPECT_EQ(programme["from"], "essence") << row.file;
        }
        // Read from the programme: the card on its pictures, the sound's
        // offset from its start.
        EXPECT_EQ(report["video"]["verdict"], row.verdict) << row.file << report.dump(1);
        if (row.file.ends_with(".mxf") && row.offsetMs) {
            ASSERT_EQ(report["audio"].size(), 1u) << report["audio"].dump(1);
            EXPECT_EQ(report["audio"][0]["signal"], "tone") << report["audio"].dump(1);
            EXPECT_NEAR(report["audio"][0]["offset_ms"].get<double>(), *row.offsetMs, kOffsetMs);
        }
    }
    // Without sound and with the countdown cut short, no leader is placed,
    // and the report says why.
    const std::string cut = dir / "cut.mkv";
    ASSERT_TRUE(RunFfmpeg(
        {"-i", pictures, "-vf", "trim=start_frame=160,setpts=PTS-STARTPTS", "-c:v", "ffv1", cut}));
    const json report = Verify(cut);
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["leader"].is_null()) << report["leader"].dump(1);
    EXPECT_NE(report["notes"].dump().find("no leader is placed"), std::string::npos)
        << report["notes"].dump(1);
}

// The leader's pictures read where the programme is placed: each flash
// white, each second's number a figure on black, the black after the 2-pop
// black, and where the record says where they are, the bars the card and
// the slate a figure on black; a picture that is not is a fault naming it.
// The export's record places the programme (the copies keep it), the
// pictures carry no marks.
TEST(VerifyMarks, TheLeadersPicturesAreRead) {
    ScratchDirectory dir;
    const std::string exported = dir / "leader.mkv";
    const HostResult made = RunHost({"export", exported, "--quiet", "--overwrite", "--size",
                                     "192x108", "--duration", "1", "--leader", "--leader-start",
                                     "00:59:50:00", "--leader-bars", "1", "--leader-slate", "1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Each damage on pictures of its own, all in one copy (recoded in
    // FFV1), each named by its fault.
    struct Damage {
        const char* filter;
        const char* fault;
    };
    const std::vector<Damage> damages = {
        {"drawbox=x=40:y=30:w=60:h=40:color=white:t=fill:enable='between(n,220,230)'",
         "the black after the 2-pop on picture 225 (00:59:59:00) reads figure on black, not "
         "black"},
        {"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='eq(n,125)'",
         "the countdown's 5 flash on picture 125 (00:59:55:00) reads black, not white"},
        {"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(n,25)'",
         "the bars on picture 12 (00:59:50:12) reads black, not the card"},
        {"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,25,49)'",
         "the slate on picture 37 (00:59:51:12) reads black, not figure on black"},
        {"drawbox=x=0:y=0:w=iw:h=ih:color=gray:t=fill:enable='between(n,160,170)'",
         "the countdown's 4 on picture 162 (00:59:56:12) reads picture, not figure on black"},
    };
    std::string filters;
    std::vector<std::string> expected;
    for (const Damage& d : damages) {
        filters += (filters.empty() ? "" : ",") + std::string(d.filter);
        expected.emplace_back(d.fault);
    }
    const std::string damaged = dir / "damaged.mkv";
    ASSERT_TRUE(
        RunFfmpeg({"-i", exported, "-vf", filters, "-c:v", "ffv1", "-c:a", "copy", damaged}));
    std::sort(expected.begin(), expected.end());
    for (const std::string& file : {exported, damaged}) {
        const json report = Verify(file);
        ASSERT_TRUE(report.is_object()) << file;
        const json& leader = report["leader"];
        ASSERT_TRUE(leader.is_object()) << file << report.dump(1);
        EXPECT_EQ(leader["programme"]["from"], "record") << file;
        EXPECT_EQ(leader["two_pop"]["frame"], 200) << file << leader.dump(1);
        EXPECT_EQ(leader["pictures"].size(), 18u) << file;
        std::vector<std::string> faults;
        for (const json& f : report["faults"]) {
            if (f["code"] == "leader") {
                faults.push_back(f["text"]);
            }
        }
        std::sort(faults.begin(), faults.end());
        if (file == exported) {
            EXPECT_TRUE(faults.empty()) << report["faults"].dump(1);
            EXPECT_EQ(report["verdict"], "intact") << report.dump(1);
        } else {
            EXPECT_EQ(faults, expected);
            EXPECT_EQ(report["verdict"], "faults");
        }
    }
}

// Frame codes and an identification signal, no sync marks: the signal's
// pattern places the sound, the codes the pictures.
TEST(VerifyMarks, TheSignalAndTheCodesGiveTheOffsetWithoutSyncMarks) {
    ScratchDirectory dir;
    const std::string coded = dir / "coded.mkv";
    MakeMarkedClip(dir.Path(), coded, false);
    const std::string trimmed = dir / "trimmed.mkv";
    ASSERT_TRUE(
        RunFfmpeg({"-i", coded, "-filter_complex", "[0:v]trim=start_frame=3,setpts=PTS-STARTPTS[v]",
                   "-map", "[v]", "-map", "0:a", "-c:v", "ffv1", "-c:a", "copy", trimmed}));
    const json report = Verify(trimmed);
    ASSERT_TRUE(report.is_object());
    const json& sync = report["sync"];
    EXPECT_EQ(sync["measured_from"], "signal") << sync.dump(1);
    ASSERT_TRUE(sync["offset_ms"].is_number()) << sync.dump(1);
    EXPECT_NEAR(sync["offset_ms"].get<double>(), 120.0, kOffsetMs);
    EXPECT_EQ(report["continuity"]["first_frame"], 3);
}

TEST(VerifyMarks, EveryMarkOfTheCleanClipIsRead) {
    const json report = Verify(MarkedClip::Path());
    ASSERT_TRUE(report.is_object());
    const json& continuity = report["continuity"];
    EXPECT_EQ(continuity["pictures"], kFps * kSeconds) << continuity.dump(1);
    EXPECT_EQ(continuity["frames_read"], kFps * kSeconds);
    EXPECT_EQ(continuity["first_frame"], 0);
    EXPECT_EQ(continuity["dropped"], json::array());
    EXPECT_EQ(continuity["repeated"], json::array());
    EXPECT_EQ(continuity["frozen"], json::array());
    EXPECT_EQ(continuity["source_fps"], 25.0);
    const json& sync = report["sync"];
    EXPECT_EQ(sync["measured_from"], "marks") << sync.dump(1);
    EXPECT_EQ(sync["marks_paired"], kSeconds);
    EXPECT_NEAR(sync["offset_ms"].get<double>(), 0.0, 0.05);
    EXPECT_TRUE(sync["within"]["ebu_r37"]);
    EXPECT_EQ(report["verdict"], "intact") << report.dump(1);
}

std::string Events(const json& list) {
    std::string text;
    for (const json& e : list) {
        text += (text.empty() ? "" : " ") +
                std::to_string(e.contains("after_frame") ? e["after_frame"].get<int>()
                                                         : e["frame"].get<int>()) +
                ":" + std::to_string(e["count"].get<int>()) + "@" +
                e["timecode"].get<std::string>();
    }
    return text;
}

void NoBreaks(const json& report) {
    const json& c = report["continuity"];
    EXPECT_EQ(Events(c["dropped"]) + Events(c["repeated"]) + Events(c["frozen"]), "") << c.dump(1);
}

// What export marks reads back whole: every picture's code, each second's
// flash with its burst on time, the leader's 2-pop at its label; a clip
// with a leader is intact, its card and signal measured on the programme,
// which the record places (MOV, Matroska) or, where the file keeps no
// record (MXF), the countdown in the essence. A plain MXF has no leader.
TEST(VerifyMarks, WhatExportMarksReadsBackIntact) {
    ScratchDirectory dir;
    struct Row {
        const char* out;
        std::vector<std::string> flags;
        int frames;
        const char* twoPop;          // the 2-pop's label; null: no leader
        bool marks = true;           // --burn-in code --sync
        const char* from = nullptr;  // what places the programme, with marks
    };
    const std::vector<Row> rows = {
        {"prores.mov", {"--size", "320x180", "--duration", "3"}, 75, nullptr},
        {"ffv1.mkv",
         {"--size", "320x180", "--fps", "30000/1001", "--frames", "96", "--ident", "ebu-stereo-1k",
          "--timecode", "00:59:59;00"},
         96,
         nullptr},
        {"leader.mov",
         {"--size", "192x108", "--duration", "1", "--leader", "--leader-start", "00:59:50:00",
          "--leader-bars", "1", "--leader-slate", "1"},
         275,
         "00:59:58:00",
         true,
         "record"},
        {"leader.mxf",
         {"--size", "256x144", "--duration", "1", "--leader", "--leader-start", "00:59:50:00",
          "--leader-bars", "1", "--leader-slate", "1"},
         275,
         "00:59:58:00",
         true,
         "essence"},
        {"plain.mxf", {"--size", "256x144", "--duration", "1"}, 25, nullptr, false},
        // The bursts stand in the signal's place: EBU 5.1's pauses begin
        // under them; in 4 s they outnumber the tone of each of BLITS'
        // channels in turn, and in 3 s BLITS' surrounds carry nothing else.
        {"ebu51.mov", {"--size", "192x108", "--duration", "4", "--ident", "ebu-5.1"}, 100, nullptr},
        {"blits.mkv", {"--size", "192x108", "--duration", "4", "--ident", "blits"}, 100, nullptr},
        {"blits_3s.mkv", {"--size", "192x108", "--duration", "3", "--ident", "blits"}, 75, nullptr},
        // In MXF's mono tracks the bursts sound on the tracks whose turn
        // has not come: they are told as the set's all the same.
        {"blits_1s.mxf", {"--size", "256x144", "--duration", "1", "--ident", "blits"}, 25, nullptr},
        {"blits_3s.mxf", {"--size", "256x144", "--duration", "3", "--ident", "blits"}, 75, nullptr},
        {"plain_leader.mkv",
         {"--size", "192x108", "--duration", "1", "--leader", "--leader-start", "00:59:50:00",
          "--leader-bars", "1", "--leader-slate", "1", "--ident", "blits"},
         275,
         "00:59:58:00",
         false,
         "record"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments{"export", dir / row.out, "--quiet", "--overwrite"};
        if (row.marks) {
            arguments.insert(arguments.end(), {"--burn-in", "code", "--sync"});
        }
        arguments.insert(arguments.end(), row.flags.begin(), row.flags.end());
        const HostResult exported = RunHost(arguments);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const json report = Verify(dir / row.out);
        ASSERT_TRUE(report.is_object()) << row.out;
        EXPECT_EQ(report["verdict"], "intact") << row.out << report.dump(1);
        const std::string notChecked = report["looked_at"]["not_checked"].dump();
        if (std::find(row.flags.begin(), row.flags.end(), "--leader") != row.flags.end()) {
            EXPECT_NE(notChecked.find("the leader's 250 pictures"), std::string::npos)
                << notChecked;
        } else {
            EXPECT_EQ(notChecked.find("leader"), std::string::npos) << notChecked;
            EXPECT_TRUE(report["leader"].is_null()) << report["leader"].dump(1);
        }
        // The 2-pop, its pip and the leader's pictures, with marks or without.
        if (row.twoPop) {
            const json& pop = report["leader"]["two_pop"];
            ASSERT_TRUE(pop.is_object()) << row.out << report["leader"].dump(1);
            EXPECT_EQ(pop["timecode"], row.twoPop);
            EXPECT_NEAR(pop["audio_offset_ms"].get<double>(), 0.0, kOffsetMs);
            const json& programme = report["leader"]["programme"];
            ASSERT_TRUE(programme.is_object()) << row.out << report["leader"].dump(1);
            EXPECT_EQ(programme["frame"], 250) << report["leader"].dump(1);
            EXPECT_EQ(programme["from"], row.from);
            // With the record, the bars and the slate are read too.
            const json& pictures = report["leader"]["pictures"];
            EXPECT_EQ(pictures.size(), std::string(row.from) == "record" ? 18u : 16u) << row.out;
            for (const json& p : pictures) {
                EXPECT_EQ(p["found"], p["expected"]) << row.out << p.dump();
            }
        }
        if (!row.marks) {
            continue;
        }
        EXPECT_EQ(report["continuity"]["frames_read"], row.frames) << row.out;
        EXPECT_EQ(report["continuity"]["pictures"], row.frames) << row.out;
        NoBreaks(report);
        const json& sync = report["sync"];
        EXPECT_EQ(sync["measured_from"], "marks") << row.out << sync.dump(1);
        EXPECT_NEAR(sync["offset_ms"].get<double>(), 0.0, kOffsetMs) << row.out;
    }
}

// A chain and what verify must find: the sound's offset by the marks (to
// kOffsetMs unless the row says), the pictures' breaks.
struct Chain {
    const char* name;
    std::vector<std::string> ffmpeg;  // between the input and the output
    double offsetMs;
    double offsetSlackMs;
    std::function<void(const json& report)> check;  // further checks, or null
};

// A row is named by its name in failures.
void PrintTo(const Chain& chain, std::ostream* out) {
    *out << chain.name;
}

class VerifyMarksChain : public ::testing::TestWithParam<Chain> {};

TEST_P(VerifyMarksChain, TimeIsMeasuredFromTheEssence) {
    const Chain& chain = GetParam();
    const std::string copy = MarkedClip::Copy(std::string(chain.name) + ".mkv");
    std::vector<std::string> arguments{"-i", MarkedClip::Path()};
    arguments.insert(arguments.end(), chain.ffmpeg.begin(), chain.ffmpeg.end());
    arguments.push_back(copy);
    ASSERT_TRUE(RunFfmpeg(arguments)) << chain.name;
    const json report = Verify(copy);
    ASSERT_TRUE(report.is_object()) << chain.name;
    const json& sync = report["sync"];
    EXPECT_EQ(sync["measured_from"], "marks") << sync.dump(1);
    ASSERT_TRUE(sync["offset_ms"].is_number()) << sync.dump(1);
    EXPECT_NEAR(sync["offset_ms"].get<double>(), chain.offsetMs, chain.offsetSlackMs)
        << sync.dump(1);
    if (chain.check) {
        chain.check(report);
    }
}

const std::vector<std::string> kLossless = {"-c:v", "ffv1", "-c:a", "flac", "-sample_fmt", "s32"};

std::vector<std::string> With(std::vector<std::string> filters) {
    filters.insert(filters.end(), kLossless.begin(), kLossless.end());
    return filters;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, VerifyMarksChain,
    ::testing::Values(
        // The picture's first 3 frames cut and its timestamps reset: the
        // sound, untouched, comes 3 frames after its pictures.
        Chain{"trimmed",
              With({"-filter_complex", "[0:v]trim=start_frame=3,setpts=PTS-STARTPTS[v]", "-map",
                    "[v]", "-map", "0:a"}),
              120.0, kOffsetMs,
              [](const json& report) {
                  EXPECT_EQ(report["continuity"]["first_frame"], 3);
                  NoBreaks(report);
                  EXPECT_FALSE(report["sync"]["within"]["ebu_r37"]);
                  EXPECT_TRUE(report["sync"]["within"]["itu_bt1359"]);
              }},
        Chain{"delayed17", With({"-af", "adelay=17:all=1"}), 17.0, kOffsetMs,
              [](const json& report) {
                  EXPECT_TRUE(report["sync"]["within"]["ebu_r37"]);
                  EXPECT_TRUE(report["sync"]["within"]["atsc_is191"]);
              }},
        // Beyond every window, and beyond a second: the accents tell it.
        Chain{"delayed1200", With({"-af", "adelay=1200:all=1"}), 1200.0, kOffsetMs,
              [](const json& report) { EXPECT_FALSE(report["sync"]["within"]["itu_bt1359"]); }},
        // Both streams start at 0 in the container, the sound's first
        // 80 ms gone: the container says nothing, the content is 80 ms apart.
        Chain{"restamped",
              With({"-vf", "setpts=PTS-STARTPTS", "-af", "atrim=start=0.08,asetpts=PTS-STARTPTS"}),
              -80.0, kOffsetMs, nullptr},
        // Frame 100 (4 s, the fifth second's flash) left out, the rest
        // coming a frame earlier.
        Chain{"dropped", With({"-vf", "select='not(eq(n,100))',setpts=N/FRAME_RATE/TB"}), 0.0,
              kOffsetMs,
              [](const json& report) {
                  const json& c = report["continuity"];
                  EXPECT_EQ(Events(c["dropped"]), "99:1@00:00:04:00") << c.dump(1);
                  EXPECT_EQ(Events(c["repeated"]) + Events(c["frozen"]), "");
              }},
        Chain{"repeated", With({"-vf", "loop=loop=1:size=1:start=50,setpts=N/FRAME_RATE/TB"}), 0.0,
              kOffsetMs,
              [](const json& report) {
                  const json& c = report["continuity"];
                  EXPECT_EQ(Events(c["repeated"]), "49:1@00:00:02:00") << c.dump(1);
                  EXPECT_EQ(Events(c["dropped"]) + Events(c["frozen"]), "");
              }},
        // A second held in place of frames 50 to 74.
        Chain{"frozen",
              With({"-filter_complex",
                    "[0:v]split[a][b];[a][b]freezeframes=first=50:last=74:replace=49[v]", "-map",
                    "[v]", "-map", "0:a"}),
              0.0, kOffsetMs,
              [](const json& report) {
                  const json& c = report["continuity"];
                  EXPECT_EQ(Events(c["frozen"]), "49:25@00:00:02:00") << c.dump(1);
                  EXPECT_EQ(Events(c["dropped"]) + Events(c["repeated"]), "");
              }},
        // Each picture shows the source's frame nearest its time: a flash
        // is where the picture that shows it is, up to half a picture off.
        Chain{"converted", With({"-vf", "fps=30000/1001"}), 0.0, 1000.0 / 30 / 2 + kOffsetMs,
              [](const json& report) {
                  const json& c = report["continuity"];
                  EXPECT_TRUE(c["converted"]) << c.dump(1);
                  EXPECT_EQ(c["source_fps"], 25.0);
                  NoBreaks(report);
              }},
        // A third of the size off, 4:2:0 at 1 Mb/s: every code still read.
        Chain{"h264",
              {"-vf", "scale=256:144", "-c:v", "libx264", "-b:v", "1M", "-pix_fmt", "yuv420p",
               "-c:a", "flac", "-sample_fmt", "s32"},
              0.0,
              kOffsetMs,
              [](const json& report) {
                  EXPECT_EQ(report["continuity"]["frames_read"], kFps * kSeconds);
                  NoBreaks(report);
              }},
        // The sound played 1.00004 times as fast: its marks come 40 ppm
        // earlier each second.
        Chain{"drift", With({"-af", "aresample=50000,asetrate=50002,aresample=48000"}), 0.0,
              kOffsetMs,
              [](const json& report) {
                  ASSERT_TRUE(report["sync"]["drift_ppm"].is_number()) << report["sync"].dump(1);
                  EXPECT_NEAR(report["sync"]["drift_ppm"].get<double>(), -40.0, 4.0);
              }}),
    [](const ::testing::TestParamInfo<Chain>& info) { return std::string(info.param.name); });
}  // namespace
