// testora-host audio: the WAV it writes, read back with libsndfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host_process.h"
#include "hostkit/channel_buffers.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_flags.h"
#include "output/wav_writer.h"
#include "phase_drift.h"
#include "scratch_directory.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "usage_errors.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the host's audio command and measures what it writes. On the usual path RunHost writes into
// a scratch directory, ReadWav loads the file through libsndfile as interleaved floats, and
// Frequency and Peak examine one channel over a span of seconds. The channel mask and the raw data
// bytes come from ChannelMask and WavData, which walk the RIFF chunks themselves. Further tests
// compare a file with the module's own rendering, with the same request cut into other chunks, or
// with what came through a pipe; the rest check streamed headers and refused arguments.
struct Wav {
    SF_INFO info{};
    std::vector<int> channelMap;
    std::vector<float> samples;  // interleaved

    // Frame 10, channel 2 of a 5.1 file is index 10 * 6 + 2 = 62. The index is not checked, so
    // frame must stay below info.frames.
    float At(sf_count_t frame, int channel) const {
        return samples[std::size_t(frame * info.channels + channel)];
    }
};

// A file that does not open is recorded as a test failure with libsndfile's reason and comes back
// with no samples and no channel map.
Wav ReadWav(const std::string& path) {
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return wav;
    }
    // libsndfile wants room for exactly one int per channel and takes the size in bytes.
    wav.channelMap.resize(std::size_t(wav.info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, wav.channelMap.data(),
                   int(wav.channelMap.size() * sizeof(int))) != SF_TRUE) {
        // Cleared so that an empty map means the file states none, rather than leaving a row of
        // zeros that could pass for a map.
        wav.channelMap.clear();
    }
    wav.samples.resize(std::size_t(wav.info.frames * wav.info.channels));
    // sf_readf_float counts frames, not single values: 4800 frames of 5.1 fill 28800 floats.
    EXPECT_EQ(sf_readf_float(file, wav.samples.data(), wav.info.frames), wav.info.frames);
    sf_close(file);
    return wav;
}

// The dwChannelMask of a WAVE_FORMAT_EXTENSIBLE header, or -1.
std::int64_t ChannelMask(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The first chunk follows 12 bytes of RIFF id, file size and WAVE id. i stands on a chunk's
    // id, with its size 4 bytes on and its body 8 bytes on; the condition keeps that 8-byte header
    // inside the file.
    for (std::size_t i = 12; i + 8 <= bytes.size();) {
        const std::uint32_t size = sdk::ReadUInt32(bytes.data(), i + 4);
        if (std::memcmp(bytes.data() + i, "fmt ", 4) == 0) {
            // An extensible fmt body has at least 40 bytes and opens with the tag 0xFFFE. The
            // plain fmt chunk of a mono or stereo file fails this test and yields -1.
            if (size < 40 || sdk::ReadField<std::uint16_t>(bytes.data(), i + 8) != 0xFFFE) {
                return -1;
            }
            // The mask lies 20 bytes into the body, after 16 bytes of basic format, a 2-byte
            // extension size and the 2-byte count of valid bits.
            return sdk::ReadUInt32(bytes.data(), i + 8 + 20);
        }
        // Bodies are padded to an even length, and the pad byte is not counted in size: a 5-byte
        // body moves i on by 8 + 5 + 1 = 14.
        i += 8 + size + (size & 1);
    }
    return -1;
}

// Zero crossings from negative to positive per second over [first, last).
double Frequency(const Wav& wav, int channel, double firstSeconds, double lastSeconds) {
    const auto first = sf_count_t(firstSeconds * wav.info.samplerate);
    const auto last = sf_count_t(lastSeconds * wav.info.samplerate);
    int rises = 0;
    // Each step looks back one sample, so the scan starts at first + 1 and never reads before the
    // span.
    for (sf_count_t i = first + 1; i < last; ++i) {
        // Exactly 0.0 counts as not negative, so silence has no rises, and a tone that touches
        // zero on its way up is counted once.
        rises += wav.At(i - 1, channel) < 0.0f && wav.At(i, channel) >= 0.0f;
    }
    // A rise gained or lost at an edge of the span shifts the result by one over its length, 1 /
    // 0.6 = 1.7 Hz for a 0.6 s window. The callers' tolerances have to be wider than that.
    return rises / (lastSeconds - firstSeconds);
}

// The largest magnitude in the span, its end excluded. Digital silence gives exactly 0.0, so
// callers can test for it without a tolerance.
float Peak(const Wav& wav, int channel, double firstSeconds, double lastSeconds) {
    float peak = 0.0f;
    for (auto i = sf_count_t(firstSeconds * wav.info.samplerate);
         i < sf_count_t(lastSeconds * wav.info.samplerate); ++i) {
        peak = std::max(peak, std::abs(wav.At(i, channel)));
    }
    return peak;
}

// The BLITS channels sound one after another. A tone in its window on one channel, with silence on
// the others, therefore checks both the signal and the order of the channels in the file.
TEST(AudioCommandTest, BlitsIsWrittenAs51WithTheChannelMask) {
    ScratchDirectory dir;
    const std::string path = dir / "blits.wav";
    const HostResult result =
        RunHost({"audio", "--out", path, "--ident", "blits", "--seconds", "4"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The six lowest speaker bits, 1 + 2 + 4 + 8 + 16 + 32: front left and right, centre, LFE,
    // back left and right.
    EXPECT_EQ(ChannelMask(path), 0x3F);
    const Wav wav = ReadWav(path);
    EXPECT_EQ(wav.info.channels, 6);
    EXPECT_EQ(wav.info.samplerate, 48000);
    EXPECT_EQ(wav.info.frames, 192000);
    EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_THAT(wav.channelMap, ElementsAre(SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,
                                            SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                                            SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT));
    // File order: L, R, C, LFE, Ls, Rs.
    constexpr int kCentre = 2;
    constexpr int kLfe = 3;
    EXPECT_NEAR(Frequency(wav, kCentre, 1.6, 2.2), 1320.0, 5.0);
    // 0.125 is about -18 dB of full scale. EXPECT_FLOAT_EQ allows only four units in the last
    // place, so a sample has to fall practically on the crest.
    EXPECT_FLOAT_EQ(Peak(wav, kCentre, 1.6, 2.2), 0.125f);
    EXPECT_NEAR(Frequency(wav, kLfe, 2.4, 3.0), 88.5, 3.0);
    EXPECT_FLOAT_EQ(Peak(wav, kLfe, 2.4, 3.0), 0.125f);
    // While one channel sounds, the other five must be exactly zero; a single faint sample leaking
    // across fails here.
    for (int channel = 0; channel < 6; ++channel) {
        if (channel != kCentre) {
            EXPECT_EQ(Peak(wav, channel, 1.6, 2.2), 0.0f) << channel;
        }
        if (channel != kLfe) {
            EXPECT_EQ(Peak(wav, channel, 2.4, 3.0), 0.0f) << channel;
        }
    }
    // With the window measured above, these two spans cover the centre channel for all four
    // seconds.
    EXPECT_EQ(Peak(wav, kCentre, 0.0, 1.6), 0.0f);
    EXPECT_EQ(Peak(wav, kCentre, 2.2, 4.0), 0.0f);
    EXPECT_NEAR(Frequency(wav, 0, 0.0, 0.6), 880.0, 5.0);  // L
    EXPECT_NEAR(Frequency(wav, 4, 3.2, 3.8), 660.0, 5.0);  // Ls
}

// Chunk for chunk, the file holds exactly what the module renders.
TEST(AudioCommandTest, SamplesAreTheModulesBitForBit) {
    ScratchDirectory dir;
    // One set of tone flags and the range to render. start may be negative, and chunk need not
    // divide count.
    struct Case {
        std::vector<std::string> tone;
        std::int64_t start;
        std::int64_t count;
        std::int64_t chunk;
    };
    const Case cases[] = {
        {{"--ident", "blits"}, -1000, 30000, 4800},
        {{"--ident", "ebu-stereo-1k", "--rate", "44100"}, 130000, 5000, 777},
        {{"--channels", "1", "--frequency", "997", "--amplitude-db", "-3"}, 5, 4000, 1000},
        {{"--ident", "ebu-5.1", "--rate", "22050"}, 0, 9000, 9000},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "out.wav";
        // The cases share one path, so from the second on the host needs --overwrite to replace
        // the earlier file.
        std::vector<std::string> arguments = {
            "audio",   "--overwrite",           "--out",   path,
            "--start", std::to_string(c.start), "--count", std::to_string(c.count),
            "--chunk", std::to_string(c.chunk)};
        arguments.insert(arguments.end(), c.tone.begin(), c.tone.end());
        const HostResult result = RunHost(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Wav wav = ReadWav(path);

        // The same requests, straight to the module, for the clip the same
        // flags describe.
        CLI::App app;
        host::ToneOptions tone;
        host::AddToneOptions(app, tone);
        // CLI11 takes a vector of arguments last first, hence the reverse iterators; in forward
        // order the values would come before their flags.
        std::vector<std::string> flags(c.tone.rbegin(), c.tone.rend());
        app.parse(flags);
        const auto stored = host::StoredSettings(tone);
        // Declared before described, so that it is destroyed after it: the session a clip was made
        // from outlives the clip.
        host::ModuleSession session(TESTORA_MODULE_PATH);
        session.Start();
        const host::DescribedClip described(session, host::HostSampleRate(tone), stored);
        const host::ClipInfo& clip = described.Info();
        const int channels = clip.channelCount;
        // Both sizes must match before the loop below, because At indexes without a check.
        ASSERT_EQ(wav.info.channels, channels);
        ASSERT_EQ(wav.info.frames, c.count);
        // order[f] is the module's channel for file channel f. The module renders 5.1 as L, R, Ls,
        // Rs, C, LFE, so file channel 2 (C) comes from buffer 4 and file channel 4 (Ls) from
        // buffer 2. Mono uses the first entry of the short list only.
        const std::vector<int> order =
            channels == 6 ? std::vector<int>{0, 1, 4, 5, 2, 3} : std::vector<int>{0, 1};
        // Sized for a full chunk and reused; after a shorter last request only the first n values
        // of each buffer belong to it.
        const hostkit::ChannelBuffers buffers(channels, c.chunk);
        for (std::int64_t done = 0; done < c.count; done += c.chunk) {
            // The last request takes what is left: 5000 frames in chunks of 777 make six full
            // requests and one of 338.
            const std::int64_t n = std::min(c.chunk, c.count - done);
            // The requests are cut exactly where the host was told to cut them. The oscillator's
            // running phase makes the low bits of a tone depend on where a request begins, so
            // other boundaries could break the bitwise comparison.
            session.RequestAudio(described.Settings(), c.start + done, std::uint32_t(n),
                                 buffers.Pointers());
            for (std::int64_t i = 0; i < n; ++i) {
                for (int f = 0; f < channels; ++f) {
                    // Compared as bit patterns, which is stricter than ==: 0.0 and -0.0 count as
                    // different.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(wav.At(done + i, f)),
                              std::bit_cast<std::uint32_t>(buffers[order[f]][std::size_t(i)]))
                        << ::testing::PrintToString(c.tone) << " frame " << done + i
                        << " file channel " << f;
                }
            }
        }
    }
}

// Requests of random lengths give the values of one request: silence bit
// for bit, tone within the drift of the oscillator's running phase.
TEST(AudioCommandTest, RandomChunksEqualOneRequest) {
    ScratchDirectory dir;
    for (const char* ident : {"blits", "ebu-stereo-400"}) {
        // The start lies before sample 0, so the rendered range crosses the clip's beginning.
        std::vector<std::string> base = {"--ident", ident, "--start", "-7", "--seconds", "6"};
        // Checks the exit code with EXPECT because GoogleTest's ASSERT macros need a function
        // returning void, and this one returns the file read.
        auto run = [&](const std::string& name, std::vector<std::string> chunk) {
            std::vector<std::string> arguments = {"audio", "--overwrite", "--out", dir / name};
            arguments.insert(arguments.end(), base.begin(), base.end());
            arguments.insert(arguments.end(), chunk.begin(), chunk.end());
            const HostResult result = RunHost(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return ReadWav(dir / name);
        };
        // Six seconds at 48 kHz are 288000 frames, far below this chunk length, so the whole range
        // goes out as one request. The other run fixes its seed, so a failure can be repeated.
        const Wav whole = run("whole.wav", {"--chunk", "16777216"});
        const Wav random = run("random.wav", {"--chunk", "random", "--seed", "7"});
        // The loop below uses one index for both files, so a difference in length has to stop the
        // test first.
        ASSERT_EQ(whole.samples.size(), random.samples.size());
        // 6 s of at most 2 kHz.
        const float tolerance = DriftTolerance(0.125f, 12000.0);
        // Counted instead of asserted one by one, so a wrong rendering gives a single message for
        // each ident and not one for each sample.
        int mismatches = 0;
        for (std::size_t i = 0; i < whole.samples.size(); ++i) {
            const float a = whole.samples[i];
            const float b = random.samples[i];
            const bool same = std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
                              std::abs(a - b) <= tolerance;
            mismatches += !same;
        }
        EXPECT_EQ(mismatches, 0) << ident;
    }
}

TEST(AudioCommandTest, MonoAndStereoArePlainFloatWav) {
    ScratchDirectory dir;
    // Both values stay strings for the command line; std::stoi turns them back into numbers for
    // the checks.
    for (const auto& [channels, rate] : {std::pair{"1", "44100"}, {"2", "96000"}}) {
        const std::string path = dir / "tone.wav";
        const HostResult result = RunHost({"audio", "--overwrite", "--out", path, "--channels",
                                           channels, "--rate", rate, "--seconds", "0.5"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // -1 means that the fmt chunk is not the extensible one, so the header carries no speaker
        // mask.
        EXPECT_EQ(ChannelMask(path), -1);
        const Wav wav = ReadWav(path);
        EXPECT_EQ(wav.info.channels, std::stoi(channels));
        EXPECT_EQ(wav.info.samplerate, std::stoi(rate));
        // Half a second is half the rate in frames: 22050 at 44100 Hz, 48000 at 96000 Hz.
        EXPECT_EQ(wav.info.frames, std::stoi(rate) / 2);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_NEAR(Frequency(wav, 0, 0.0, 0.5), 1000.0, 4.0);
        // The last channel is measured, so the stereo case shows the tone on the right as well. At
        // 44.1 kHz a 1 kHz period is 44.1 samples long and none need fall exactly on the crest,
        // hence the tolerance.
        EXPECT_NEAR(Peak(wav, wav.info.channels - 1, 0.0, 0.5), 0.25f, 1e-5f);
    }
    // The default length is the clip's: five seconds.
    const HostResult result = RunHost({"audio", "--out", dir / "clip.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 240000 frames are five seconds at 48 kHz, so this depends on the default rate as much as on
    // the default length.
    EXPECT_EQ(ReadWav(dir / "clip.wav").info.frames, 240000);
}

// The extension names the format, --sample-format the samples; what is
// read back is the module's signal in each, 5.1 with its channel map where
// the format keeps one.
TEST(AudioCommandTest, TheExtensionChoosesTheFormat) {
    ScratchDirectory dir;
    struct Case {
        const char* name;
        const char* sampleFormat;  // empty: the default
        int format;
        // Whether the map is compared; false skips the check and does not claim that the map is
        // absent.
        bool channelMap;
    };
    // 5.1 WAV is expected as WAVEX, libsndfile's name for the extensible header. The .AIFF row
    // shows that the extension's case does not matter.
    const Case cases[] = {
        {"a.wav", "", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
        {"a.wav", "s16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
        {"a.w64", "s24", SF_FORMAT_W64 | SF_FORMAT_PCM_24, false},
        {"a.rf64", "s32", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, true},
        {"a.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {"a.flac", "s16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
        {"a.AIFF", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"a.caf", "s24", SF_FORMAT_CAF | SF_FORMAT_PCM_24, true},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        std::vector<std::string> arguments = {"audio",   "-y",    "-o",      path,
                                              "--ident", "blits", "--count", "4800"};
        // An empty entry leaves the flag out, so the host picks the default: float for WAV and
        // AIFF, 24-bit for FLAC.
        if (*c.sampleFormat != '\0') {
            arguments.insert(arguments.end(), {"--sample-format", c.sampleFormat});
        }
        const HostResult result = RunHost(arguments);
        const std::string what = std::string(c.name) + " " + c.sampleFormat;
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;
        // The expected text starts at a closing bracket, so whatever precedes it may differ from
        // row to row. 4800 samples at 48 kHz are 0.10 s.
        EXPECT_THAT(result.out, HasSubstr("): 0.10 s (4800 samples), 5.1 48 kHz, ")) << what;
        const Wav wav = ReadWav(path);
        EXPECT_EQ(wav.info.format, c.format) << what;
        EXPECT_EQ(wav.info.channels, 6) << what;
        EXPECT_EQ(wav.info.frames, 4800) << what;
        if (c.channelMap) {
            EXPECT_THAT(wav.channelMap,
                        ElementsAre(SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,
                                    SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                                    SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT))
                << what;
        }
        // Leaves the folder empty again, for the next row and for the usage errors below, which
        // are checked against the same folder.
        std::filesystem::remove(path);
    }
    ExpectUsageError({"audio", "-o", dir / "a.mp3"}, "name it .wav, .w64", dir);
    ExpectUsageError({"audio", "-o", dir / "a.flac", "--sample-format", "float"},
                     "FLAC holds s16 or s24", dir);
    ExpectUsageError({"audio", "-o", dir / "a.wav", "--sample-format", "f32"},
                     "expected float, s16, s24 or s32", dir);
}

// Every sample frame of an audio file, read to its end (a FLAC file from a
// pipe states no length).
std::vector<float> AllSamples(const std::string& path, SF_INFO& info) {
    // Callers pass an SF_INFO they have not initialised, and libsndfile expects the format field
    // to be zero when it opens a file for reading.
    info = SF_INFO{};
    std::vector<float> samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) {
        return samples;
    }
    std::vector<float> block(std::size_t(4096 * info.channels));
    // Reads until no frames come back instead of relying on info.frames. got counts frames and may
    // fall short of a block: 4800 stereo frames arrive as 4096 and 704, and the second read adds
    // only 704 * 2 = 1408 values.
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(file);
    return samples;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A RIFF or RF64 file's data chunk, as its header sizes it, or empty; and
// whether the header's file size is the file's.
struct DataChunk {
    std::vector<unsigned char> bytes;
    bool sizedRight = false;
};

// Walks the chunks as ChannelMask does, keeping the 64-bit sizes of a ds64 chunk on the way. The
// ds64 chunk has to come before the data chunk, because its size is needed there.
DataChunk WavData(const std::vector<unsigned char>& file) {
    DataChunk chunk;
    if (file.size() < 12) {
        return chunk;
    }
    const bool rf64 = std::memcmp(file.data(), "RF64", 4) == 0;
    std::uint64_t riffSize = sdk::ReadUInt32(file.data(), 4);
    std::uint64_t dataSize = 0;
    for (std::size_t i = 12; i + 8 <= file.size();) {
        std::uint64_t size = sdk::ReadUInt32(file.data(), i + 4);
        // The ds64 body opens with the RIFF size and the data size, 8 bytes each; at least 24
        // bytes also leave room for the sample count that follows them.
        if (std::memcmp(file.data() + i, "ds64", 4) == 0 && size >= 24) {
            riffSize = sdk::ReadField<std::uint64_t>(file.data(), i + 8);
            dataSize = sdk::ReadField<std::uint64_t>(file.data(), i + 16);
        }
        if (std::memcmp(file.data() + i, "data", 4) == 0) {
            // In RF64 the data chunk's own 32-bit size is only a marker, so the size kept from
            // ds64 takes its place.
            size = rf64 ? dataSize : size;
            // A chunk that claims more bytes than the file holds leaves bytes empty, which the
            // caller reports as a failure.
            if (i + 8 + size <= file.size()) {
                chunk.bytes.assign(file.begin() + std::ptrdiff_t(i + 8),
                                   file.begin() + std::ptrdiff_t(i + 8 + size));
            }
            break;
        }
        i += 8 + size + (size & 1);
    }
    // The stated size leaves out the first 8 bytes: a 44-byte header with 6000 bytes of data
    // states 6036 in a file of 6044.
    chunk.sizedRight = riffSize + 8 == file.size();
    return chunk;
}

// Into a pipe (standard output, a FIFO) the header goes first, its sizes
// known before the first sample: what the reader at the other end gets
// reads back as the file written to disk, the same format, channel map
// and samples, and for WAV and RF64 the same data bytes.
TEST(AudioCommandTest, APipeGetsWhatAFileGets) {
    ScratchDirectory dir;
    struct Case {
        const char* pipe;  // "-", or the FIFO's name
        const char* file;
        // Passed as a list to the direct run and joined into the shell script for the piped one,
        // so both runs get the same request.
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"-", "a.wav", {"--count", "4801"}},
        {"-", "a.wav", {"--ident", "blits", "--count", "4800", "--sample-format", "s24"}},
        // Mono 24-bit, an odd count: the data chunk takes a pad byte.
        {"-", "a.wav", {"--channels", "1", "--count", "4801", "--sample-format", "s24"}},
        {"fifo.wav", "a.wav", {"--count", "480", "--sample-format", "s16"}},
        {"fifo.rf64",
         "a.rf64",
         {"--ident", "ebu-5.1", "--count", "4800", "--sample-format", "s32"}},
        {"fifo.rf64", "a.rf64", {"--count", "4800"}},
        {"fifo.flac", "a.flac", {"--ident", "blits", "--count", "4800"}},
    };
    const std::string host = TESTORA_HOST_PATH;
    for (const Case& c : cases) {
        std::string flags;
        for (const std::string& flag : c.flags) {
            // Joined without quotes, so a flag in the table must not contain spaces or characters
            // special to the shell.
            flags += " " + flag;
        }
        const std::string what = std::string(c.pipe) + " " + c.file + flags;
        const std::string file = dir / c.file;
        const std::string piped = dir / "piped";
        // The lambda is called on the spot to build the argument list. -y is needed because
        // several rows write to the same file name.
        ASSERT_EQ(RunHost([&] {
                      std::vector<std::string> arguments = {"audio", "-y", "-o", file};
                      arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
                      return arguments;
                  }())
                      .exitCode,
                  0)
            << what;
        // For standard output the pipeline's status is cat's, so a host failure shows in the
        // comparisons below. For a FIFO, cat starts in the background first, since opening either
        // end blocks until the other is open. The host's status is saved before wait, which lets
        // cat finish the copy before it is read.
        const std::string script =
            std::string(c.pipe) == "-"
                ? "'" + host + "' audio -o -" + flags + " | cat > '" + piped + "'"
                : "cd '" + dir.Path().string() + "' && rm -f " + c.pipe + " && mkfifo " + c.pipe +
                      " && { cat " + c.pipe + " > '" + piped + "' & } && '" + host + "' audio -o " +
                      c.pipe + flags + "; status=$?; wait; exit $status";
        const HostResult result = RunProgram("sh", {"-c", script});
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;

        SF_INFO fileInfo;
        SF_INFO pipedInfo;
        const std::vector<float> fileSamples = AllSamples(file, fileInfo);
        const std::vector<float> pipedSamples = AllSamples(piped, pipedInfo);
        EXPECT_EQ(pipedInfo.format, fileInfo.format) << what;
        EXPECT_EQ(pipedInfo.channels, fileInfo.channels) << what;
        EXPECT_EQ(pipedInfo.samplerate, fileInfo.samplerate) << what;
        // Two empty lists would compare equal, so the samples must be there before the next check
        // means anything.
        EXPECT_FALSE(fileSamples.empty()) << what;
        EXPECT_TRUE(pipedSamples == fileSamples) << what;
        // A FLAC file from a pipe states no length to compare, and FLAC has no RIFF chunks for
        // ChannelMask and WavData to walk.
        if ((fileInfo.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC) {
            EXPECT_EQ(pipedInfo.frames, fileInfo.frames) << what;
            EXPECT_EQ(ChannelMask(piped), ChannelMask(file)) << what;
            const DataChunk fileData = WavData(FileBytes(file));
            const DataChunk pipedData = WavData(FileBytes(piped));
            EXPECT_TRUE(pipedData.sizedRight) << what;
            EXPECT_FALSE(pipedData.bytes.empty()) << what;
            EXPECT_TRUE(pipedData.bytes == fileData.bytes) << what;
        }
    }
    // A reader that cannot seek either takes the header as it comes: ffmpeg
    // from the pipe gets the file's samples, 5.1 RF64 and all.
    {
        const std::string file = dir / "a.rf64";
        ASSERT_EQ(
            RunHost({"audio", "-y", "-o", file, "--ident", "blits", "--count", "4800"}).exitCode,
            0);
        // ffmpeg writes headerless 32-bit little-endian floats. The RF64 file holds floats by
        // default, so no conversion stands between the two.
        const std::string raw = dir / "from-ffmpeg.f32";
        const HostResult result = RunProgram(
            "sh",
            {"-c", "rm -f '" + (dir / "fifo.rf64") + "' && mkfifo '" + (dir / "fifo.rf64") +
                       "' && '" + host + "' audio -o " + (dir / "fifo.rf64") +
                       " --ident blits --count 4800 -q & ffmpeg -nostdin -v error -f wav -i '" +
                       (dir / "fifo.rf64") + "' -f f32le -c:a pcm_f32le -y '" + raw +
                       "'; status=$?; wait; exit $status"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        SF_INFO info;
        const std::vector<float> samples = AllSamples(file, info);
        const std::vector<unsigned char> bytes = FileBytes(raw);
        // Four bytes for each value, with no header. The sizes must agree first because memcmp
        // reads that many bytes from both sides; comparing raw memory also assumes a little-endian
        // machine.
        ASSERT_EQ(bytes.size(), samples.size() * sizeof(float));
        EXPECT_EQ(std::memcmp(bytes.data(), samples.data(), bytes.size()), 0);
    }
    // The formats whose header is completed last cannot go into a pipe.
    const std::string script = "cd '" + dir.Path().string() + "' && mkfifo f.caf && { cat f.caf " +
                               "> /dev/null & } && '" + host +
                               "' audio -o f.caf --count 10; status=$?; wait; exit $status";
    const HostResult refused = RunProgram("sh", {"-c", script});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("write .wav, .rf64 or .flac there"));
}

// Past 4 GiB a WAV header on a pipe becomes RF64's, its sizes in ds64;
// below, every size is the file's.
TEST(AudioCommandTest, StreamedHeadersStateTheirSizes) {
    // The header is built directly from frame counts, so the 4 GiB boundary is reached without
    // rendering any audio.
    const host::AudioFormat wav = host::AudioFormatFor("-", "s24", true);
    struct Case {
        std::int64_t frames;
        std::int32_t channels;
        const char* magic;
        std::uint64_t riffSize;  // what the header says follows the first 8 bytes
    };
    // Stereo 24-bit: 6 bytes a frame, a 16-byte fmt chunk, 44 bytes in all.
    const std::int64_t largestWav = (0xFFFFFFFFLL - 36) / 6;
    // The 32-bit RIFF size covers 36 header bytes and the data. largestWav is 4294967259 / 6 =
    // 715827876 whole frames, which gives 4294967292; one more frame gives 4294967298, above
    // 0xFFFFFFFF, and needs RF64. Its ds64 chunk, 8 bytes of header and 28 of body, accounts for
    // the second 36.
    const Case cases[] = {
        {1000, 2, "RIFF", 36 + 6000},
        {largestWav, 2, "RIFF", 36 + std::uint64_t(largestWav) * 6},
        {largestWav + 1, 2, "RF64", 36 + 36 + std::uint64_t(largestWav + 1) * 6},
        // 5.1: the extensible fmt chunk, 40 bytes.
        {3, 6, "RIFF", 60 + 3 * 18},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> header =
            host::StreamedWavHeader(wav, 48000, c.channels, c.frames);
        ASSERT_GE(header.size(), 44u);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.magic) << c.frames;
        // A 24-bit sample takes 3 bytes: 3 frames of 5.1 are 3 * 3 * 6 = 54 bytes.
        const std::uint64_t dataBytes = std::uint64_t(c.frames) * 3 * std::uint64_t(c.channels);
        if (std::string(c.magic) == "RF64") {
            // All ones in the 32-bit field sends the reader to ds64. Its id is at byte 12 and its
            // size at 16, so the RIFF size, data size and frame count follow at 20, 28 and 36.
            EXPECT_EQ(sdk::ReadUInt32(header.data(), 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "ds64");
            EXPECT_EQ(sdk::ReadField<std::uint64_t>(header.data(), 20), c.riffSize);
            EXPECT_EQ(sdk::ReadField<std::uint64_t>(header.data(), 28), dataBytes);
            EXPECT_EQ(sdk::ReadField<std::uint64_t>(header.data(), 36), std::uint64_t(c.frames));
        } else {
            EXPECT_EQ(sdk::ReadUInt32(header.data(), 4), c.riffSize) << c.frames;
            // The header stops right before the first sample, so its last four bytes are the data
            // chunk's size, whichever fmt chunk came before.
            EXPECT_EQ(sdk::ReadUInt32(header.data(), header.size() - 4), dataBytes) << c.frames;
        }
        // Ties the table to the real header length: in the first row 6036 + 8 equals 44 + 6000.
        EXPECT_EQ(c.riffSize + 8, header.size() + dataBytes) << c.frames;
    }
}

// Every mistake is a message, exit code 2 and no file left behind.
TEST(AudioCommandTest, BadRequestsFailCleanly) {
    ScratchDirectory dir;
    const std::string out = dir / "out.wav";
    // Inputs in a folder of their own: the outputs' folder must stay empty.
    ScratchDirectory inputs;
    const std::string settings = inputs / "no-channels.settings";
    {
        // A settings record with only the version and the sample rate filled in. The channel count
        // stays 0, which is what the --settings row below expects the host to name.
        std::vector<unsigned char> bytes(32, 0);
        sdk::WriteInt32(bytes.data(), sdk::settings::kVersion, sdk::settings::kRecordVersion);
        sdk::WriteFloat(bytes.data(), sdk::settings::kSampleRate, 48000.0f);
        // The temporary stream closes at the end of this statement, so the record is on disk
        // before any host run reads it.
        std::ofstream(settings, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), 32);
    }
    struct Case {
        std::vector<std::string> arguments;
        // A fragment that identifies the message, not its full text.
        const char* message;
    };
    // Some rows sit past a limit: 0.00001 s at 48 kHz is 0.48 of a sample, less than one frame,
    // and 200000000 frames of six floats are 4.8 GB, more than WAV's 32-bit sizes can state.
    const Case cases[] = {
        {{"audio"}, "--out"},
        {{"audio", "--out", out, "--chunk", "0"}, "bad chunk"},
        {{"audio", "--out", out, "--chunk", "4k"}, "bad chunk"},
        {{"audio", "--out", out, "--chunk", "99999999"}, "bad chunk"},
        {{"audio", "--out", out, "--seconds", "0"}, "--seconds"},
        {{"audio", "--out", out, "--seconds", "-1"}, "--seconds"},
        {{"audio", "--out", out, "--seconds", "nan"}, "--seconds"},
        {{"audio", "--out", out, "--seconds", "0.00001"}, "--seconds"},
        {{"audio", "--out", out, "--count", "0"}, "--count"},
        {{"audio", "--out", out, "--count", "10", "--seconds", "1"}, "not both"},
        // One start rule with peaks: every sample's time fits the host's.
        {{"audio", "--out", out, "--start", "9223372036854775807"}, "past the host's time"},
        {{"audio", "--out", out, "--start", "-9223372036854775807"}, "past the host's time"},
        {{"audio", "--out", out, "--start", "1750000000000", "--count", "10"},
         "past the host's time"},
        {{"audio", "--out", out, "--count", "200000000", "--channels", "6"}, "WAV"},
        {{"audio", "--out", out, "--channels", "5"}, "--channels"},
        {{"audio", "--out", out, "--settings", settings}, "channelCount is 0"},
        {{"audio", "--out", dir / "no/such/dir/out.wav"}, "cannot write"},
        {{"audio", "--out", dir.Path().string()}, "directory"},
    };
    ExpectUsageErrors(cases, dir);
}

}  // namespace
