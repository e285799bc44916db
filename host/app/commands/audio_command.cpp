// testora-host audio: the clip's audio as an audio file, asked for in chunks
// as a host asks for it.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "cli/time_value.h"
#include "cli/units.h"
#include "commands/command.h"
#include "host_error.h"
#include "hostkit/channel_buffers.h"
#include "module/described_clip.h"
#include "module/module_session.h"
#include "module/tone_flags.h"
#include "output/output_file.h"
#include "output/wav_writer.h"

namespace host {
namespace {

constexpr std::int64_t kDefaultChunk = 4096;
// 16777216 samples, so a request's count fits the 32 bits RunAudio casts it to.
constexpr std::int64_t kMaxChunk = std::int64_t{1} << 24;
constexpr std::int64_t kMaxRandomChunk = 30000;
// Sample positions stay far from the 64-bit ends, so start plus count
// cannot overflow.
constexpr long long kMaxStart = std::int64_t{1} << 62;
// A WAV file's sizes are 32-bit: its data may not exceed 4 GiB.
constexpr std::int64_t kMaxWavDataBytes = (std::int64_t{1} << 32) - 4096;

// What the command line fills in. At most one of seconds and count is set, since the options
// exclude each other; with neither, the clip's own duration decides.
struct AudioOptions {
    ToneOptions tone;
    std::filesystem::path out;
    std::int64_t start = 0;
    std::optional<std::string> seconds;  // a length, as cli::ClockSeconds reads it
    std::optional<std::int64_t> count;
    std::string chunk = std::to_string(kDefaultChunk);
    std::uint64_t seed = 1;
    std::string sampleFormat;  // empty: the format's default
    OutputFlags output;
};

// The next request's length: a fixed size, or random from 1 to
// kMaxRandomChunk.
class ChunkPlan {
  public:
    explicit ChunkPlan(const std::string& text, std::uint64_t seed) : mRandom(seed) {
        // mFixed stays 0, which Largest and Next take to mean random. A fixed size is at least 1,
        // so the two cannot be confused.
        if (text == "random") {
            return;
        }
        const char* end = text.data() + text.size();
        const auto [last, error] = std::from_chars(text.data(), end, mFixed);
        // Comparing last with end refuses trailing text such as "4096x", which from_chars would
        // otherwise read as 4096.
        if (error != std::errc{} || last != end || mFixed < 1 || mFixed > kMaxChunk) {
            throw UsageError("bad chunk '" + text + "': expected 1 to " +
                             std::to_string(kMaxChunk) + " samples, or random");
        }
    }
    // No result of Next exceeds this, so RunAudio can allocate its buffers once.
    std::int64_t Largest() const { return mFixed > 0 ? mFixed : kMaxRandomChunk; }
    std::int64_t Next() {
        // The generator moves on with each call, so one seed gives one sequence of lengths, and a
        // run can be repeated with the same build.
        return mFixed > 0
                   ? mFixed
                   : std::uniform_int_distribution<std::int64_t>(1, kMaxRandomChunk)(mRandom);
    }

  private:
    std::int64_t mFixed = 0;
    std::mt19937_64 mRandom;
};

// The number of samples to write: --count as given, else --seconds at the clip's rate, else the
// clip's duration. 2.5 seconds at 44100 Hz are 110250 samples.
std::int64_t SampleCount(const AudioOptions& options, const ClipInfo& clip) {
    if (options.count) {
        return *options.count;
    }
    if (options.seconds) {
        // The option's check has already refused what ClockSeconds cannot read; if such a text did
        // arrive, 0.0 would lead to the error below.
        const double samples =
            std::round(cli::ClockSeconds(*options.seconds).value_or(0.0) * double(clip.sampleRate));
        // Written as a negation so that NaN is refused as well.
        if (!(samples >= 1.0)) {
            throw UsageError("--seconds " + *options.seconds +
                             " is less than one sample at the clip's rate");
        }
        // Tested while still a double, because converting a value outside the 64-bit range is
        // undefined.
        if (samples > double(std::numeric_limits<std::int64_t>::max() / 2)) {
            throw UsageError("--seconds " + *options.seconds +
                             " is more samples than a request can count");
        }
        return static_cast<std::int64_t>(samples);
    }
    if (clip.durationSamples < 1) {
        throw UsageError("the clip has no audio to write; give --count or --seconds");
    }
    return clip.durationSamples;
}

// The module's rate is a float, the file's a whole number: 47952.05 Hz is written as 47952. The
// negated test also refuses NaN.
std::int32_t WavSampleRate(float rate) {
    if (!(rate >= 1.0f) || rate > float(std::numeric_limits<std::int32_t>::max())) {
        throw UsageError("the clip's rate " + std::to_string(rate) +
                         " Hz cannot be written as WAV");
    }
    return static_cast<std::int32_t>(std::lround(rate));
}

// Chunk size, output and format are settled before the module is loaded, so a mistake there costs
// no module start. What depends on the clip, its length and channels, is checked before the writer
// is made.
int RunAudio(const AudioOptions& options, const GlobalOptions& global) {
    ChunkPlan chunks(options.chunk, options.seed);
    OutputFile out(options.out, options.output.overwrite,
                   InputsOf(global, options.tone.settingsFile));
    AudioFormat format = AudioFormatFor(options.out, options.sampleFormat, out.IsStream());
    const bool pipe = !out.IsSeekable();
    if (pipe && !format.streams) {
        throw UsageError("cannot write " + format.name + " into " + out.DisplayName() +
                         ": it is a pipe, and that format's header is completed last; write "
                         ".wav, .rf64 or .flac there, or a file");
    }
    out.CloseStream();

    ModuleSession session(ModulePath(global));
    session.Start();
    const DescribedClip clip(session, options.tone);
    const std::int32_t channels = clip.CheckedChannelCount();
    const std::int64_t total = SampleCount(options, clip.Info());
    // Divides the limit instead of multiplying the total, which could overflow. With two channels
    // of 4 bytes the limit is 4294963200 / 8 = 536870400 samples, a little over three hours at 48
    // kHz.
    const bool past4GiB = total > kMaxWavDataBytes / (format.bytesPerSample * channels);
    // The mask leaves only the container type, so this holds for WAV with any sample format. It
    // must come before the check below, which then sees RF64's sizes; a WAV going to a file is not
    // switched but refused there.
    if (pipe && past4GiB && (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        // On a pipe the length is in the header from the start: RF64's.
        format = AsRf64(format);
    }
    if (format.sizesAre32Bit && past4GiB) {
        throw UsageError(std::to_string(total) + " samples of " + std::to_string(channels) +
                         " channels exceed the 4 GiB a " + format.name +
                         " file holds; write .rf64, .w64 or .caf");
    }
    CheckSampleRange(options.start, total, clip.Info().sampleRate);

    WavWriter wav(out.NameForLibraries(), out.DisplayName(), WavSampleRate(clip.Info().sampleRate),
                  channels, format, pipe ? std::optional<std::int64_t>(total) : std::nullopt);
    // Silence first: a signal the module does not know leaves them as they are.
    const hostkit::ChannelBuffers buffers(channels, std::min(chunks.Largest(), total),
                                          hostkit::ChannelBuffers::Start::kSilence);
    // The last request is cut to what is left: 10000 samples in chunks of 4096 are asked for as
    // 4096, 4096 and 1808.
    for (std::int64_t done = 0; done < total;) {
        const std::int64_t count = std::min(chunks.Next(), total - done);
        // Positions are absolute, from --start on, so each request begins where the one before it
        // ended, whatever the chunk lengths.
        session.RequestAudio(clip.Settings(), options.start + done,
                             static_cast<std::uint32_t>(count), buffers.Pointers());
        wav.Write(buffers.Pointers(), static_cast<std::size_t>(count));
        done += count;
    }
    // The writer is closed before the output is committed, so the file is complete by then. An
    // exception at any earlier step skips Commit.
    wav.Close();
    out.Commit();
    // Any count other than 1 or 2 is called 5.1, so a further layout needs its own name here.
    const char* layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.2f s (%lld samples), ",
                  double(total) / clip.Info().sampleRate, static_cast<long long>(total));
    ReportWritten({&out}, options.output.quiet,
                  duration + std::string(layout) + " " +
                      cli::SampleRateText(clip.Info().sampleRate) + ", " + format.name);
    return 0;
}

}  // namespace

// The options live in a shared pointer because parsing fills them in after this function has
// returned; the command's lambda keeps them alive. The global options are held by reference and
// must outlive the command.
Command AddAudioCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<AudioOptions>();
    CLI::App* app = parent.add_subcommand(
        "audio",
        "Write the clip's audio as WAV, W64, RF64, FLAC, AIFF or CAF (six channels as 5.1)");
    cli::AddOutOption(*app, options->out,
                      "The file to write (required), its format by its extension: .wav, .w64, "
                      ".rf64, .flac, .aif, .aiff or .caf; - is standard output (WAV)")
        ->required();
    app->add_option("--sample-format", options->sampleFormat,
                    "Samples: float (default; 32-bit), s16, s24 or s32 (FLAC: s16 or s24, "
                    "default s24)")
        ->option_text("float|s16|s24|s32")
        ->check(cli::OneOf({"float", "s16", "s24", "s32"}));
    app->add_option("--start", options->start,
                    "First sample, at the clip's rate (may be negative; default 0)")
        ->option_text("N")
        ->check(cli::Integer("a sample position"));
    // Kept so that --count can name it in excludes; giving both is then a parse error.
    auto* seconds =
        app->add_option("--seconds", options->seconds, "Length: seconds (2.5) or HH:MM:SS[.frac]")
            ->option_text("TIME")
            ->check(cli::TimeCheck("a length", false));
    app->add_option("--count", options->count, "Samples to write (default: the clip's duration)")
        ->option_text("N")
        ->check(cli::WholeNumber("a sample count", 1, kMaxStart))
        ->excludes(seconds);
    // Has no check of its own: ChunkPlan reads the text when the command runs and reports a bad
    // one.
    app->add_option("--chunk", options->chunk,
                    "Samples per request (default 4096), or random (1 to " +
                        std::to_string(kMaxRandomChunk) + ")")
        ->option_text("N|random");
    app->add_option("--seed", options->seed, "Seed of --chunk random (default 1)")
        ->option_text("N")
        ->check(cli::WholeNumber("a seed", 0, std::numeric_limits<long long>::max()));
    AddToneOptions(*app, options->tone);
    AddOutputFlags(*app, options->output);
    return Command{app, [options, &global] { return RunAudio(*options, global); }};
}

}  // namespace host
