// testora-host verify on clips that are not whole: a stream removed, a file
// cut short, audio shorter than the pictures, mono tracks apart, headers
// that lie. Each copy is made when the test runs (the ffmpeg command line,
// the first bytes of a file, an edited header) and must never read intact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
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

// Opens in binary mode so no byte is translated, then streams the whole file into memory. A path
// that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Opening without append empties the file first, so a shorter string leaves no old tail behind.
// The stream is a temporary: it is flushed and closed at the end of the statement, which is why a
// command run straight afterwards sees the whole file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A WAV file's sample rate and byte rate, in its fmt chunk.
void SetWavRate(std::string& bytes, std::uint32_t rate) {
    // Offsets count from the chunk's four-letter name: 4 bytes of name, 4 of size, 2 of format and
    // 2 of channel count put the sample rate at 12, the byte rate at 16 and the block align at 20.
    // ASSERT_NE returns from the function it stands in, so it can be used here only because this
    // one returns void.
    const std::size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    // The block align is read from the file and left as it is, so the new byte rate agrees with
    // the new sample rate and only the rate itself is false. The fields are copied with memcpy
    // because their place in the string need not be aligned for an integer.
    std::uint16_t blockAlign = 0;
    std::memcpy(&blockAlign, bytes.data() + fmt + 20, sizeof blockAlign);
    // Unsigned 32-bit arithmetic, so a large rate wraps instead of failing: 0xffffffff with a
    // block align of 4 gives 0xfffffffc.
    const std::uint32_t byteRate = rate * blockAlign;
    std::memcpy(bytes.data() + fmt + 12, &rate, sizeof rate);
    std::memcpy(bytes.data() + fmt + 16, &byteRate, sizeof byteRate);
}

// The originals, small and short, each made the first time a row asks
// (SharedFiles: once for every process of a ctest run).
const std::map<std::string, std::vector<std::string>>& Originals() {
    // The first word of a recipe picks how Original runs it: "ffmpeg" runs ffmpeg, "audio" and
    // "export" run the host. The output path is not written here, since Original adds it. In an
    // ffmpeg recipe "@clip.mkv" stands for the path of that other original, so recipes must not
    // refer to each other in a circle. Several rows, such as clip.mkv, clip.mov and clip.nut, have
    // the same arguments and differ only in the name's extension, so renaming a key can change
    // what is made.
    static const std::map<std::string, std::vector<std::string>> originals = {
        {"clip.mkv", {"export", "--duration", "2", "--size", "160x120"}},
        {"clip.mov", {"export", "--duration", "2", "--size", "160x120"}},
        {"clip.nut", {"export", "--duration", "2", "--size", "160x120"}},
        {"scene:2.mkv", {"export", "--duration", "1", "--size", "160x120"}},
        {"timecode.mov",
         {"export", "--duration", "1", "--size", "160x120", "--timecode", "01:00:00:00"}},
        {"drop-frame.mov",
         {"export", "--duration", "1", "--size", "160x120", "--fps", "30000/1001", "--timecode",
          "01:00:00;02"}},
        // The audio kept to the five seconds the module's clip describes.
        {"short-audio.mov",
         {"export", "--duration", "6", "--size", "160x120", "--audio-length", "clip"}},
        {"clip.wav", {"audio", "--seconds", "2"}},
        // Longer than the tracks are held to find their sets by and waited
        // for (20 s).
        {"stereo-21s.flac", {"audio", "--seconds", "21", "--ident", "ebu-stereo-1k"}},
        {"16x16.mkv", {"export", "--duration", "0.04", "--size", "16x16"}},
        {"8200x40.mkv", {"export", "--duration", "0.04", "--size", "8200x40"}},
        // The widest delivery raster's width, on a strip that is quick to draw.
        {"8192x40.mkv", {"export", "--duration", "0.04", "--size", "8192x40"}},
        // Timecode in every container that keeps it, and MPEG-2 GOP headers
        // made from an export as a broadcast chain makes them.
        {"interlaced.mov", {"export", "--duration", "1", "--size", "160x120", "--scan", "tff"}},
        {"timecode-10h.mov",
         {"export", "--duration", "1", "--size", "160x120", "--timecode", "10:00:00:00"}},
        {"timecode.mp4",
         {"export", "--duration", "1", "--size", "256x120", "--timecode", "01:00:00:00"}},
        {"timecode.mkv",
         {"export", "--duration", "1", "--size", "160x120", "--timecode", "01:00:00:00"}},
        {"timecode.nut",
         {"export", "--duration", "1", "--size", "160x120", "--timecode", "01:00:00:00"}},
        {"dnxhr.mxf",
         {"export", "--duration", "0.4", "--size", "256x120", "--timecode", "01:00:00:00"}},
        {"xdcam.mxf",
         {"export", "--codec", "xdcam-hd422", "--size", "1280x720", "--fps", "50", "--duration",
          "0.5", "--timecode", "01:00:00:00"}},
        {"xdcam-df.mxf",
         {"export", "--codec", "xdcam-hd422", "--size", "1280x720", "--fps", "60000/1001",
          "--duration", "0.5", "--timecode", "00:59:59;50"}},
        {"mpeg2-1h.ts",
         {"ffmpeg", "-i", "@clip.mkv", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-timecode",
          "01:00:00:00", "-c:a", "mp2"}},
        {"mpeg2-10h.ts",
         {"ffmpeg", "-i", "@clip.mkv", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-timecode",
          "10:00:00:00", "-c:a", "mp2"}},
        {"mpeg2-df.mkv",
         {"ffmpeg", "-i", "@clip.mkv", "-vf", "setpts=N*1001/30000/TB", "-r", "30000/1001", "-c:v",
          "mpeg2video", "-g", "15", "-bf", "2", "-timecode", "00:00:59;20", "-c:a", "copy"}},
    };
    return originals;
}

// The directory is made on the first call and then shared by every test in the process, so files
// from different rows lie side by side in it. A function-local static avoids depending on the
// order in which globals are set up.
std::unique_ptr<ScratchDirectory>& Directory() {
    static std::unique_ptr<ScratchDirectory> directory = std::make_unique<ScratchDirectory>();
    return directory;
}

// The same name gives the same path within a process, so each row needs an out name of its own:
// two rows with one name would write over each other's copy.
std::string Path(const std::string& name) {
    return *Directory() / name;
}

// Passes SharedFiles::Get the name and a callback that makes the file at the path it is handed and
// returns whether that worked. What comes back is shared with other tests, so callers must treat
// it as read-only and change a copy. The checks are EXPECTs because ASSERT cannot be used in a
// function, or a lambda, that returns a value; a failure is therefore recorded and the caller goes
// on.
std::string Original(const std::string& name) {
    const std::string path = SharedFiles::Get(name, [&name](const std::string& out) {
        // A copy, because the output path is inserted into it below while the table stays
        // constant. A name the table lacks makes at() throw std::out_of_range, so a typing error
        // in a row fails that test instead of making an odd file.
        std::vector<std::string> arguments = Originals().at(name);
        if (arguments[0] == "ffmpeg") {
            std::vector<std::string> ffmpeg;
            // Starts after the first word, which only marks the recipe and is no ffmpeg argument.
            for (auto a = arguments.begin() + 1; a != arguments.end(); ++a) {
                // Original calls itself here, inside the callback, so an input is made before the
                // file that needs it: asking for mpeg2-1h.ts first makes clip.mkv. The
                // one-character marker is cut off before the lookup.
                ffmpeg.push_back(a->starts_with('@') ? Original(a->substr(1)) : *a);
            }
            // ffmpeg applies output options to the file named after them, so the output path has
            // to come last.
            ffmpeg.push_back(out);
            const bool made = RunFfmpeg(ffmpeg);
            EXPECT_TRUE(made) << name;
            return made;
        }
        // The two host commands take their output differently. {"audio", "--seconds", "2"} becomes
        // audio --out OUT --seconds 2, while {"export", "--duration", "2"} becomes export OUT
        // --duration 2 --quiet.
        if (arguments[0] == "audio") {
            arguments.insert(arguments.begin() + 1, {"--out", out});
        } else {
            arguments.insert(arguments.begin() + 1, out);
            arguments.push_back("--quiet");
        }
        const HostResult result = RunHost(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.exitCode == 0;
    });
    // Names the original in the failure, since an empty path passed on to a command would give a
    // message that does not say which file was wanted.
    EXPECT_FALSE(path.empty()) << name << " was not made";
    return path;
}

// One row of the tables below, filled in by position, so the order of the fields is part of every
// row: a new field belongs at the end with a default, as verifyFlags and joined have. The test
// applies the fields in a fixed order: ffmpeg or a plain copy, then keep, then edit, then verify.
struct CompletenessCase {
    const char* what;
    const char* from;                 // the original
    // Empty means a byte-for-byte copy of the original with no ffmpeg run, and joined is then not
    // looked at. The arguments land after the first input, so a row may open with options for a
    // second -i of its own.
    std::vector<std::string> ffmpeg;  // if any: ffmpeg -i FROM ARGUMENTS OUT ("@X": original X)
    // Applied to the finished copy, after ffmpeg, so a faststart file is rewritten first and cut
    // second. Must not exceed 1, or the copy would be padded with zero bytes.
    double keep;                      // below 1: only this share of the bytes is kept
    // Sees the bytes after keep has cut them and changes them in place. nullptr stands for no
    // edit.
    std::function<void(std::string&)> edit;  // if any: the copy's bytes edited
    const char* out;
    // 0 goes with the verdict "intact", 1 with "faults", and 2 with a message on stderr and no
    // report to parse.
    int exitCode;
    // Further faults may be present without failing the row. An empty list asks for no code at
    // all, as in the nut row, where the message alone ties down what was found.
    std::vector<std::string> codes;  // fault codes the report must hold
    // Matched as a part of the text, so an empty message matches anything; the rows expected to
    // read intact rely on that.
    std::string message;             // exit 2: said on stderr; else in a fault or problem
    std::vector<std::string> verifyFlags = {};  // after verify's FILE
    // If any: these originals end to end (the concat demuxer) are ffmpeg's
    // input in place of from's.
    std::vector<std::string> joined = {};
};

std::vector<CompletenessCase> Cases() {
    // Splits input 0's stereo track into two mono ones, [l] from channel 0 and [r] from channel 1.
    // Rows that shift or shorten one side spell the filter out again with that side changed.
    const std::string mono = "[0:a]pan=mono|c0=c0[l];[0:a]pan=mono|c0=c1[r]";
    // The times in the messages follow from the recipes. Audio of 5 s under 6 s of pictures ends
    // 1.000 s early, and a track trimmed to 0.1 s beside 2 s of video ends 1.900 s early. A track
    // set 600 s late in clip.mkv ends long after the pictures, so that row expects video-short and
    // not audio-short. Changing an original's length in Originals() means changing these numbers
    // too.
    return {
        {"audio stream removed from an mkv",
         "clip.mkv",
         {"-an", "-c", "copy"},
         1.0,
         nullptr,
         "no-audio.mkv",
         1,
         {"no-audio"},
         "the file has no audio stream"},
        {"audio stream removed from a mov",
         "clip.mov",
         {"-an", "-c", "copy"},
         1.0,
         nullptr,
         "no-audio.mov",
         1,
         {"no-audio"},
         "the file has no audio stream"},
        {"video stream removed from an mkv",
         "clip.mkv",
         {"-vn", "-c", "copy"},
         1.0,
         nullptr,
         "no-video.mkv",
         1,
         {"no-video"},
         "the file has no video stream"},
        {"video stream removed from a mov",
         "clip.mov",
         {"-vn", "-c", "copy"},
         1.0,
         nullptr,
         "no-video.mov",
         1,
         {"no-video"},
         "the file has no video stream"},
        {"mkv cut at half its bytes",
         "clip.mkv",
         {},
         0.5,
         nullptr,
         "half.mkv",
         1,
         {"truncated"},
         "the file says it lasts 2.000 s"},
        {"faststart mov cut at two thirds",
         "clip.mov",
         {"-c", "copy", "-movflags", "+faststart"},
         0.67,
         nullptr,
         "faststart-cut.mov",
         1,
         {"truncated"},
         "the stream says it lasts 2.000 s"},
        {"nut cut at half its bytes",
         "clip.nut",
         {},
         0.5,
         nullptr,
         "half.nut",
         1,
         {},
         "video stream 0: a picture could not be decoded"},
        {"wav cut at a third",
         "clip.wav",
         {},
         0.33,
         nullptr,
         "third.wav",
         1,
         {"truncated"},
         "the stream says it lasts 2.000 s"},
        {"audio kept to the clip's five seconds of six",
         "short-audio.mov",
         {"-c", "copy"},
         1.0,
         nullptr,
         "short-audio-copy.mov",
         1,
         {"audio-short"},
         "audio stream 1 ends 1.000 s before the video"},
        {"audio trimmed to one second",
         "clip.mkv",
         {"-c:v", "copy", "-af", "atrim=end=1", "-c:a", "flac"},
         1.0,
         nullptr,
         "trimmed.mkv",
         1,
         {"audio-short"},
         "ends 1.000 s before the video"},
        {"video trimmed to one second",
         "clip.mkv",
         {"-c:a", "copy", "-vf", "trim=end=1", "-c:v", "ffv1"},
         1.0,
         nullptr,
         "video-trimmed.mkv",
         1,
         {"video-short"},
         "the video ends 1.000 s before audio stream 1"},
        {"two mono tracks that line up",
         "clip.mkv",
         {"-filter_complex", mono, "-map", "0:v", "-map", "[l]", "-map", "[r]", "-c:v", "copy",
          "-c:a", "flac"},
         1.0,
         nullptr,
         "mono.mkv",
         0,
         {},
         ""},
        {"a mono track 600 s late",
         "clip.mkv",
         {"-itsoffset", "600", "-i", "@clip.mkv", "-filter_complex",
          "[0:a]pan=mono|c0=c0[l];[1:a]pan=mono|c0=c1[r]", "-map", "0:v", "-map", "[l]", "-map",
          "[r]", "-c:v", "copy", "-c:a", "flac"},
         1.0,
         nullptr,
         "late-track.mkv",
         1,
         {"video-short"},
         "audio stream 2"},
        // The pair's R track comes 600 s after its L has run past the
        // sets' finding: the pair cannot be told, not read as L with R
        // missing.
        {"a stereo identification's R track 600 s late",
         "stereo-21s.flac",
         {"-itsoffset", "600", "-i", "@stereo-21s.flac", "-filter_complex",
          "[0:a]pan=mono|c0=c0[l];[1:a]pan=mono|c0=c1[r]", "-map", "[l]", "-map", "[r]", "-c:a",
          "flac"},
         1.0,
         nullptr,
         "late-r.mkv",
         1,
         {"tracks-misaligned"},
         "audio stream 1 had given 0.000 s of samples where stream 0 had given 20.000 s"},
        {"a mono track of 0.1 s beside one of 2 s",
         "clip.mkv",
         {"-filter_complex", "[0:a]pan=mono|c0=c0[l];[0:a]pan=mono|c0=c1,atrim=end=0.1[r]", "-map",
          "0:v", "-map", "[l]", "-map", "[r]", "-c:v", "copy", "-c:a", "flac"},
         1.0,
         nullptr,
         "short-track.mkv",
         1,
         {"audio-short"},
         "audio stream 2 ends 1.900 s"},
        {"wav relabelled to 1 Hz",
         "clip.wav",
         {},
         1.0,
         [](std::string& bytes) { SetWavRate(bytes, 1); },
         "rate-1.wav",
         2,
         {},
         "says 1 samples a second"},
        {"wav relabelled to 4294967295 Hz",
         "clip.wav",
         {},
         1.0,
         [](std::string& bytes) { SetWavRate(bytes, 0xffffffffu); },
         "rate-max.wav",
         2,
         {},
         "rate-max.wav"},
        {"a name with a colon is a file",
         "scene:2.mkv",
         {},
         1.0,
         nullptr,
         "scene:2-copy.mkv",
         0,
         {},
         ""},
    };
}

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// CompletenessCase. Without it a failing row would be printed as a dump of the struct's raw bytes.
void PrintTo(const CompletenessCase& c, std::ostream* out) {
    *out << c.what;
}

// Holds no state of its own. Three tables are run through it, Copies, Expected and Timecode, so a
// change to the test body has to suit the rows of all three.
class CompletenessTable : public ::testing::TestWithParam<CompletenessCase> {};

// Makes the row's copy, runs verify on it, and compares exit code, fault codes and text with the
// row. Rows with exit code 0 go through the same steps and must read intact; they guard against a
// verify that finds fault with everything.
TEST_P(CompletenessTable, IsNeverIntact) {
    const CompletenessCase& c = GetParam();
    const std::string out = Path(c.out);
    if (!c.ffmpeg.empty()) {
        // The original goes first, which makes it input 0. In a row that adds its own -i, "0:v" is
        // then the original's video and "1:a" or "1:d" the added file's streams.
        std::vector<std::string> arguments{"-i", Original(c.from)};
        if (!c.joined.empty()) {
            // The list lies beside the copy under its name with .txt added, so rows do not share
            // one.
            const std::string list = out + ".txt";
            std::string files;
            // One line for each name, in order. A name may stand twice, as in the row that joins
            // mpeg2-1h.ts to itself.
            for (const std::string& name : c.joined) {
                files += "file '" + Original(name) + "'\n";
            }
            WriteBytes(list, files);
            // Replaces the whole argument list, the -i of the original included. The concat
            // demuxer by default refuses absolute paths and unusual file names; "-safe 0" lifts
            // that.
            arguments = {"-f", "concat", "-safe", "0", "-i", list};
        }
        // Only an argument that begins with @ is swapped for a path; options and filter text pass
        // unchanged.
        for (const std::string& argument : c.ffmpeg) {
            arguments.push_back(argument.starts_with('@') ? Original(argument.substr(1))
                                                          : argument);
        }
        arguments.push_back(out);
        // Fatal, because without the copy there is nothing to read, cut or verify below.
        ASSERT_TRUE(RunFfmpeg(arguments));
    } else {
        // A copy is made even when no ffmpeg step is wanted, because the bytes are rewritten below
        // and the original serves other tests. Overwriting lets a row run again in the same
        // process, for instance under --gtest_repeat.
        std::filesystem::copy_file(Original(c.from), out,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string bytes = ReadBytes(out);
    // The cast drops the fraction: 1001 bytes at 0.5 keep 500. At 1.0 the size comes out
    // unchanged, so whole copies can take the same path as cut ones.
    bytes.resize(static_cast<std::size_t>(double(bytes.size()) * c.keep));
    // A std::function made from nullptr tests false, and calling it would throw.
    if (c.edit) {
        c.edit(bytes);
    }
    WriteBytes(out, bytes);

    // --json puts the report on stdout in a form that can be parsed below. The row's flags follow
    // the file, the order its expectations are written for.
    std::vector<std::string> arguments{"verify", "--json", out};
    arguments.insert(arguments.end(), c.verifyFlags.begin(), c.verifyFlags.end());
    const HostResult result = RunHost(arguments);
    // Fatal, because what is read next depends on the exit code: stderr for 2, a JSON report for 0
    // and 1. Both outputs are printed on a failure, as either may hold the reason.
    ASSERT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    // The size limit covers all of stderr, so a row fails if the right message comes buried in a
    // long one, for example a usage text. The return skips the report, which these rows do not
    // look at.
    if (c.exitCode == 2) {
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_LT(result.err.size(), 300u) << result.err;
        return;
    }
    // The report is const, so [] cannot add a key that is absent: the keys read below have to be
    // in every report with exit code 0 or 1, even where their lists are empty.
    const json report = json::parse(result.out);
    std::vector<std::string> codes;
    // Texts of faults and problems are gathered together, since a row does not say which of the
    // two holds its message. The line break after each keeps a message from matching across the
    // seam of two entries.
    std::string sentences;
    for (const json& fault : report["faults"]) {
        codes.push_back(fault["code"]);
        sentences += fault["text"].get<std::string>() + "\n";
    }
    for (const json& problem : report["problems"]) {
        sentences += problem.get<std::string>() + "\n";
    }
    // Contains asks only that the code be there somewhere; the texts are printed on a failure to
    // show what was found instead.
    for (const std::string& code : c.codes) {
        EXPECT_THAT(codes, ::testing::Contains(code)) << sentences;
    }
    EXPECT_THAT(sentences, HasSubstr(c.message));
    EXPECT_EQ(report["verdict"], c.exitCode == 0 ? "intact" : "faults");
    // A stream that is not what was expected, or is cut short, does not
    // read intact.
    for (const json& fault : report["faults"]) {
        const std::string code = fault["code"];
        // Only codes that can speak of a single audio stream are followed up. Others, such as
        // size-mismatch or timecode-break, say nothing about an audio stream's own verdict.
        if (code != "signal-mismatch" && code != "frequency-mismatch" && code != "level-mismatch" &&
            code != "channels-mismatch" && code != "audio-short" && code != "truncated") {
            continue;
        }
        for (const json& audio : report["audio"]) {
            // Rebuilds the words a fault's text opens with when it is about this stream, for
            // example "audio stream 1".
            const std::string name = "audio stream " + std::to_string(audio["stream"].get<int>());
            // The added space keeps "audio stream 1" from matching a text about audio stream 10. A
            // text that names the stream only later on, or begins with something else, is passed
            // over and asks nothing of this stream.
            if (fault["text"].get<std::string>().starts_with(name + " ")) {
                EXPECT_EQ(audio["verdict"], "faults") << fault["text"];
            }
        }
    }
    // What was read is said, stream by stream.
    EXPECT_FALSE(report["looked_at"]["streams"].empty());
}

// Turns a row's description into a test name, since GoogleTest accepts only letters, digits and
// underscores there: "25 fps retimed to 29.97" becomes 25_fps_retimed_to_29_97. Names must be
// unique within a table, so two descriptions that differ only in punctuation would clash when the
// tests are registered.
std::string RowName(const ::testing::TestParamInfo<CompletenessCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

// GoogleTest builds the table when it registers the tests, even for a run that filters them out.
// The rows therefore name originals by text and leave making them to the test body; a call to
// Original() inside Cases() would make files on every start.
INSTANTIATE_TEST_SUITE_P(Copies, CompletenessTable, ::testing::ValuesIn(Cases()), RowName);

// What the clip should be, from the export's record in the file or from
// the command line: every difference is a fault.
std::vector<CompletenessCase> ExpectationCases() {
    // Carries the export's record over into the copy. The mov muxer by default writes only
    // metadata keys it knows, and use_metadata_tags makes it keep the rest; without the record a
    // mov copy would have nothing to be compared with.
    const std::vector<std::string> keepTags = {"-map_metadata", "0", "-movflags",
                                               "use_metadata_tags"};
    // Takes its first list by value, so the row's own options are copied and the shared tags added
    // after them.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Where the numbers come from: samples made for 48000 Hz but relabelled 44100 play 1000 x
    // 44100 / 48000 = 918.75 Hz, shown as 918.8, and 6 dB below -12.04 is -18.04. The size rows
    // stand at the limits of 40 to 8192 pixels a side: 16x16 is under, 8200 is over, and 8192x40
    // touches both limits and is still measured.
    return {
        {"the tone resampled to 918.8 Hz",
         "clip.mkv",
         {"-c:v", "copy", "-af", "asetrate=44100,aresample=48000", "-c:a", "flac"},
         1.0,
         nullptr,
         "slow-tone.mkv",
         1,
         {"frequency-mismatch"},
         "plays 918.8 Hz, not 1000.0 Hz"},
        {"the tone 6 dB down",
         "clip.mkv",
         {"-c:v", "copy", "-af", "volume=-6dB", "-c:a", "flac"},
         1.0,
         nullptr,
         "quiet-tone.mkv",
         1,
         {"level-mismatch"},
         "is at -18.04 dBFS, not -12.04"},
        {"25 fps retimed to 29.97",
         "clip.mkv",
         {"-vf", "setpts=N*1001/30000/TB", "-r", "30000/1001", "-c:v", "ffv1", "-c:a", "copy"},
         1.0,
         nullptr,
         "retimed.mkv",
         1,
         {"fps-mismatch"},
         "runs at 29.970 frames a second"},
        {"the timecode track dropped",
         "timecode.mov",
         with({"-map", "0:v", "-map", "0:a", "-c", "copy", "-write_tmcd", "0"}, keepTags),
         1.0,
         nullptr,
         "no-timecode.mov",
         1,
         {"timecode-mismatch"},
         "the file carries no timecode, not 01:00:00:00"},
        {"drop-frame timecode made non-drop",
         "drop-frame.mov",
         with({"-map", "0:v", "-map", "0:a", "-c", "copy", "-timecode", "01:00:00:02"}, keepTags),
         1.0,
         nullptr,
         "non-drop.mov",
         1,
         {"timecode-mismatch"},
         "is not drop-frame"},
        {"colour tags stripped",
         "clip.mkv",
         with({"-c", "copy", "-color_primaries", "unknown", "-color_trc", "unknown", "-colorspace",
               "unknown", "-color_range", "unknown"},
              keepTags),
         1.0,
         nullptr,
         "no-colour-tags.mkv",
         1,
         {"tag-mismatch"},
         "the pictures carry no tag for their matrix, primaries and transfer: the export tags "
         "every picture it writes"},
        // The export's record says how the pictures are scanned: a copy
        // deinterlaced or relabelled says otherwise; a copy with no record
        // is held to nothing.
        {"an interlaced export deinterlaced",
         "interlaced.mov",
         with({"-vf", "yadif", "-c:v", "prores_ks", "-c:a", "copy"}, keepTags),
         1.0,
         nullptr,
         "deinterlaced.mov",
         1,
         {"scan-mismatch"},
         "the pictures are progressive, not interlaced, top field first (expected by the "
         "export's record in the file)"},
        {"an interlaced export relabelled bottom field first",
         "interlaced.mov",
         with({"-vf", "setfield=bff", "-c:v", "prores_ks", "-c:a", "copy"}, keepTags),
         1.0,
         nullptr,
         "relabelled-bff.mov",
         1,
         {"scan-mismatch"},
         "the pictures are interlaced, bottom field first, not interlaced, top field first"},
        {"a progressive export relabelled top field first",
         "clip.mov",
         with({"-vf", "setfield=tff", "-c:v", "prores_ks", "-c:a", "copy"}, keepTags),
         1.0,
         nullptr,
         "relabelled-tff.mov",
         1,
         {"scan-mismatch"},
         "the pictures are interlaced, top field first, not progressive"},
        {"an interlaced export copied into Matroska",
         "interlaced.mov",
         {"-c", "copy"},
         1.0,
         nullptr,
         "interlaced-copy.mkv",
         0,
         {},
         ""},
        {"an interlaced export deinterlaced, its record dropped",
         "interlaced.mov",
         {"-vf", "yadif", "-c:v", "prores_ks", "-c:a", "copy", "-map_metadata", "-1"},
         1.0,
         nullptr,
         "deinterlaced-no-record.mov",
         0,
         {},
         ""},
        {"primaries and transfer tags stripped",
         "clip.mkv",
         with({"-c", "copy", "-color_primaries", "unknown", "-color_trc", "unknown"}, keepTags),
         1.0,
         nullptr,
         "no-primaries.mkv",
         1,
         {"tag-mismatch"},
         "the pictures carry no tag for their primaries and transfer"},
        {"what the command line expects, as it is",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "as-expected.mkv",
         0,
         {},
         "",
         {"--expect-fps", "25", "--expect-size", "160x120", "--expect-duration", "2",
          "--expect-signal", "tone", "--expect-frequency", "1000", "--expect-level-dbfs", "-12.04",
          "--expect-channels", "2"}},
        {"another size, rate and duration than the command line's",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "not-as-expected.mkv",
         1,
         {"size-mismatch", "fps-mismatch", "duration-mismatch"},
         "not 720x576",
         {"--expect-fps", "30000/1001", "--expect-size", "720x576", "--expect-duration", "5"}},
        {"another signal, channel count and timecode than the command line's",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "other-signal.mkv",
         1,
         {"signal-mismatch", "channels-mismatch", "timecode-mismatch"},
         "carries tone, not blits",
         {"--expect-signal", "blits", "--expect-channels", "6", "--expect-timecode",
          "10:00:00:00"}},
        {"a card too small to measure",
         "16x16.mkv",
         {},
         1.0,
         nullptr,
         "16x16-copy.mkv",
         2,
         {},
         "its pictures are 16x16; cards from 40 to 8192 pixels a side are measured"},
        {"a card too wide to measure",
         "8200x40.mkv",
         {},
         1.0,
         nullptr,
         "8200x40-copy.mkv",
         2,
         {},
         "its pictures are 8200x40"},
        {"a card as wide as 8K's widest",
         "8192x40.mkv",
         {},
         1.0,
         nullptr,
         "8192x40-copy.mkv",
         0,
         {},
         ""},
        {"what one --expect list expects, as it is",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "as-listed.mkv",
         0,
         {},
         "",
         {"--expect",
          "fps=25,size=160x120,duration=2,signal=tone,frequency=1000,level-dbfs=-12.04,channels="
          "2"}},
        {"a list's differences, the single flags over it",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "listed-differences.mkv",
         1,
         {"size-mismatch", "channels-mismatch"},
         "not 720x576",
         {"--expect", "fps=50,size=720x576", "--expect", "channels=6", "--expect-fps", "25"}},
        {"an --expect list with a key no expectation has",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "bad-key.mkv",
         2,
         {},
         "no expectation is called 'colour'",
         {"--expect", "fps=25,colour=red"}},
        {"an --expect list with a value its key does not take",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "bad-value.mkv",
         2,
         {},
         "the expectation timecode takes HH:MM:SS:FF",
         {"--expect", "timecode=soon"}},
        {"an --expect-fps that is no rate",
         "clip.mkv",
         {"-c", "copy"},
         1.0,
         nullptr,
         "bad-flag.mkv",
         2,
         {},
         "--expect-fps takes frames a second",
         {"--expect-fps", "fast"}},
    };
}

// The prefix keeps these names apart from the other tables', so a description has to be unique
// only among the rows of its own table.
INSTANTIATE_TEST_SUITE_P(Expected, CompletenessTable, ::testing::ValuesIn(ExpectationCases()),
                         RowName);

// Timecode past the first frame's: a label that does not follow the one
// before (MPEG-2 GOP headers of clips joined), sources that put the first
// picture apart (an MXF header relabelled, two timecode tracks), a timecode
// track that does not cover the pictures; the export's own files, whatever
// the container, read intact.
std::vector<CompletenessCase> TimecodeCases() {
    // "-map 0" takes every stream of the input, where ffmpeg would otherwise choose one of each
    // kind, and "-c copy" leaves the coded pictures alone, so the GOP headers keep the labels they
    // were made with.
    const std::vector<std::string> copy = {"-map", "0", "-c", "copy"};
    // The clip's 2 s at 25 fps are 50 pictures, so the joined part starts at picture 50, where
    // 01:00:02:00 should follow. In drop-frame, 50 pictures from 00:00:59;20 take 10 to reach the
    // minute, which opens at 00:01:00;02 because two labels are skipped; 28 more reach 00:01:01;00
    // and the last 12 give 00:01:01;12. In the relabelled rows a stream copy changes the
    // container's timecode but not the GOP headers, and so the two disagree.
    return {
        {"MPEG-2 of two timecodes joined",
         "mpeg2-1h.ts",
         copy,
         1.0,
         nullptr,
         "joined-10h.ts",
         1,
         {"timecode-break"},
         "the GOP headers' timecode breaks at picture 50 (2.000 s): 01:00:02:00 expected, "
         "10:00:00:00 found",
         {},
         {"mpeg2-1h.ts", "mpeg2-10h.ts"}},
        {"MPEG-2 joined to itself",
         "mpeg2-1h.ts",
         copy,
         1.0,
         nullptr,
         "joined-twice.ts",
         1,
         {"timecode-break"},
         "01:00:02:00 expected, 01:00:00:00 found",
         {},
         {"mpeg2-1h.ts", "mpeg2-1h.ts"}},
        {"drop-frame MPEG-2 joined across a minute",
         "mpeg2-df.mkv",
         copy,
         1.0,
         nullptr,
         "joined-df.mkv",
         1,
         {"timecode-break"},
         "00:01:01;12 expected, 00:00:59;20 found",
         {},
         {"mpeg2-df.mkv", "mpeg2-df.mkv"}},
        {"XDCAM relabelled in its MXF header",
         "xdcam.mxf",
         {"-map", "0", "-c", "copy", "-timecode", "02:00:00:00"},
         1.0,
         nullptr,
         "xdcam-relabelled.mxf",
         1,
         {"timecode-conflict"},
         "the first picture is at 01:00:00:00 by the GOP headers' timecode, at 02:00:00:00 by "
         "the file's timecode"},
        {"MPEG-2 in a mov whose timecode track was relabelled",
         "mpeg2-1h.ts",
         {"-map", "0", "-c", "copy", "-timecode", "05:00:00:00"},
         1.0,
         nullptr,
         "mpeg2-relabelled.mov",
         1,
         {"timecode-conflict"},
         "the first picture is at 01:00:00:00 by the GOP headers' timecode, at 05:00:00:00 by "
         "the file's timecode"},
        {"MPEG-2 GOP headers against another expected start",
         "mpeg2-1h.ts",
         {"-map", "0", "-c", "copy"},
         1.0,
         nullptr,
         "gop-expected.ts",
         1,
         {"timecode-mismatch"},
         "the timecode starts at 01:00:00:00, not 02:00:00:00",
         {"--expect-timecode", "02:00:00:00"}},
        {"a timecode track of half the pictures",
         "clip.mov",
         {"-i", "@timecode.mov", "-map", "0:v", "-map", "0:a", "-map", "1:d", "-c", "copy",
          "-write_tmcd", "0"},
         1.0,
         nullptr,
         "short-tmcd.mov",
         1,
         {"timecode-coverage"},
         "the timecode track (stream 2) ends at 1.000 s, the pictures at 2.000 s: the pictures "
         "from picture 25 (1.000 s) on have no timecode"},
        {"a timecode track half a second late",
         "clip.mov",
         {"-itsoffset", "0.5", "-i", "@timecode.mov", "-map", "0:v", "-map", "0:a", "-map", "1:d",
          "-c", "copy", "-write_tmcd", "0"},
         1.0,
         nullptr,
         "late-tmcd.mov",
         1,
         {"timecode-coverage"},
         "the timecode track (stream 2) starts 0.500 s after the first picture"},
        {"two timecode tracks apart",
         "timecode.mov",
         {"-i", "@timecode-10h.mov", "-map", "0", "-map", "1:d", "-c", "copy"},
         1.0,
         nullptr,
         "two-tmcd.mov",
         1,
         {"timecode-conflict"},
         "the first picture is at 01:00:00:00 by the timecode track (stream 2), at 10:00:00:00 "
         "by the file's timecode"},
        {"a clean mov's timecode track", "timecode.mov", {}, 1.0, nullptr, "tc.mov", 0, {}, ""},
        {"a clean drop-frame mov", "drop-frame.mov", {}, 1.0, nullptr, "tc-df.mov", 0, {}, ""},
        {"a clean mp4's timecode track", "timecode.mp4", {}, 1.0, nullptr, "tc.mp4", 0, {}, ""},
        {"a clean mkv's timecode tag", "timecode.mkv", {}, 1.0, nullptr, "tc.mkv", 0, {}, ""},
        {"a clean nut's timecode tag", "timecode.nut", {}, 1.0, nullptr, "tc.nut", 0, {}, ""},
        {"a clean DNxHR MXF's timecode", "dnxhr.mxf", {}, 1.0, nullptr, "tc-dnxhr.mxf", 0, {}, ""},
        {"a clean XDCAM's GOP headers", "xdcam.mxf", {}, 1.0, nullptr, "tc-xdcam.mxf", 0, {}, ""},
        {"a clean drop-frame XDCAM",
         "xdcam-df.mxf",
         {},
         1.0,
         nullptr,
         "tc-xdcam-df.mxf",
         0,
         {},
         ""},
    };
}

// Only this table uses joined, so its first rows are what exercises the concat branch of the test.
INSTANTIATE_TEST_SUITE_P(Timecode, CompletenessTable, ::testing::ValuesIn(TimecodeCases()),
                         RowName);

// What the report says of timecode: each source read and how its labels
// run, or that the file keeps a start only.
TEST(VerifyTimecode, WhatWasReadIsSaid) {
    struct Row {
        const char* original;
        std::vector<std::string> sources;  // looked_at.timecode, in order
        const char* start;                 // every source's
        const char* notChecked;            // "" when continuity was measured
    };
    // The rows with no sources are those where the file keeps a start only. Their empty start is
    // never compared, because the loop over sources does not run for them.
    const std::vector<Row> rows = {
        {"timecode.mov", {"the timecode track (stream 2)"}, "01:00:00:00", ""},
        {"xdcam-df.mxf", {"the GOP headers' timecode"}, "00:59:59;50", ""},
        {"timecode.mkv", {}, "", "the file keeps its start only"},
        {"dnxhr.mxf", {}, "", "the file keeps its start only"},
    };
    for (const Row& row : rows) {
        // Runs on the shared original itself: nothing is changed here, so no copy is needed.
        const HostResult result = RunHost({"verify", "--json", Original(row.original)});
        // Fatal, so the first row that fails ends the test before its output is parsed; later rows
        // are then not tried.
        ASSERT_EQ(result.exitCode, 0) << row.original << result.out << result.err;
        // Copied out of the parsed document, which is a temporary and gone after this statement; a
        // reference would be left dangling.
        const json lookedAt = json::parse(result.out)["looked_at"];
        std::vector<std::string> sources;
        for (const json& source : lookedAt["timecode"]) {
            sources.push_back(source["source"]);
            EXPECT_EQ(source["start"], row.start) << row.original;
            EXPECT_EQ(source["breaks"], 0) << row.original;
            // Without this, zero breaks would also hold for a source from which no label was read.
            EXPECT_GE(source["labels"], 1) << row.original;
        }
        // Compares the whole list, so an extra source, a missing one or another order fails the
        // row.
        EXPECT_EQ(sources, row.sources) << row.original;
        std::string notChecked;
        for (const json& item : lookedAt["not_checked"]) {
            notChecked += item.get<std::string>() + "\n";
        }
        // An empty entry needs its own branch, because HasSubstr("") matches any text. It is read
        // as the opposite demand: nothing about timecode may be listed as not checked.
        if (*row.notChecked != '\0') {
            EXPECT_THAT(notChecked, HasSubstr(row.notChecked)) << row.original;
        } else {
            EXPECT_THAT(notChecked, ::testing::Not(HasSubstr("timecode"))) << row.original;
        }
    }
}

// A timecode only the pictures' labels give is the file's timecode: in
// the metadata and against what is expected.
TEST(VerifyTimecode, GopHeadersGiveTheStartTheFileDoesNotState) {
    // The expected timecode equals the one the GOP headers were made with, so a timecode-mismatch
    // would mean that the labels were not used as the file's start.
    const HostResult result =
        RunHost({"verify", "--json", Original("mpeg2-1h.ts"), "--expect-timecode", "01:00:00:00"});
    const json report = json::parse(result.out);
    EXPECT_EQ(report["metadata"]["timecode"], "01:00:00:00");
    // Only this one code is ruled out; neither the exit code nor other faults decide this test.
    for (const json& fault : report["faults"]) {
        EXPECT_NE(fault["code"], "timecode-mismatch") << fault;
    }
    // A second run without the expectation, so the timecode printed cannot have come from the
    // command line. The line break in the expected text pins the end of the line as well.
    const HostResult text = RunHost({"verify", Original("mpeg2-1h.ts")});
    EXPECT_THAT(text.out, HasSubstr("timecode 01:00:00:00 (by the GOP headers' timecode)\n"));
}

// A profile of expectations: its differences are faults, the command line
// wins over it, and the report says whose expectations they were.
TEST(VerifyExpectations, AProfileIsCheckedUnderTheCommandLine) {
    const std::string profile = Path("delivery.json");
    // Against clip.mkv, which is 160x120 at 25 fps with two channels, the profile's rate and size
    // are both wrong and its channel count is right. The flag below then puts the rate right.
    WriteBytes(profile, R"({"fps": "30000/1001", "size": "720x576", "channels": 2})");
    const HostResult result = RunHost(
        {"verify", "--json", Original("clip.mkv"), "--expect-file", profile, "--expect-fps", "25"});
    ASSERT_EQ(result.exitCode, 1) << result.out << result.err;
    const json report = json::parse(result.out);
    std::vector<std::string> codes;
    for (const json& fault : report["faults"]) {
        codes.push_back(fault["code"]);
    }
    // ElementsAre allows this code and no other. The absent fps-mismatch is what shows that the
    // command line's 25 replaced the profile's 30000/1001, and size-mismatch shows that the rest
    // of the profile still counted.
    EXPECT_THAT(codes, ::testing::ElementsAre("size-mismatch"));
    EXPECT_THAT(report["expected"]["source"].get<std::string>(),
                HasSubstr("the command line and the profile '" + profile + "'"));

    // The same file is written anew for each case. The rate is a plain number this time and the
    // unknown key is what must be refused, with exit code 2 and not as a fault of the clip.
    WriteBytes(profile, R"({"fps": 25, "colour": "red"})");
    const HostResult bad = RunHost({"verify", Original("clip.mkv"), "--expect-file", profile});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_THAT(bad.err, HasSubstr("no expectation is called 'colour'"));
    // Valid JSON but an array, so it gets past the parser and must be turned down for its shape.
    WriteBytes(profile, "[25]");
    const HostResult notObject =
        RunHost({"verify", Original("clip.mkv"), "--expect-file", profile});
    EXPECT_EQ(notObject.exitCode, 2);
    EXPECT_THAT(notObject.err, HasSubstr("is not a JSON object of expectations"));
}

// "-" is standard input: streams that read from a pipe are verified, files
// that keep their index where a pipe cannot go back are a usage error.
TEST(VerifyStandardInput, PipesAreReadWhereTheFormatAllows) {
    // The second argument names the file that is fed to the host's standard input, while the
    // command line itself holds only "-".
    const HostResult mkv = RunHost({"verify", "-"}, Original("clip.mkv"));
    EXPECT_EQ(mkv.exitCode, 0) << mkv.out << mkv.err;
    // Without --json the report is plain text, and it opens with the input's name as it was given,
    // here "-", followed by the verdict.
    EXPECT_THAT(mkv.out, ::testing::StartsWith("-: intact\n"));
    const HostResult mov = RunHost({"verify", "-"}, Original("clip.mov"));
    // Exit code 2 and not 1: the clip is not called faulty, it only cannot be read this way.
    EXPECT_EQ(mov.exitCode, 2) << mov.out;
    EXPECT_THAT(mov.err, HasSubstr("must be read from a file, not a pipe"));
}

}  // namespace
