// Every field the module reads, at the values a careless or hostile host may
// send: 0, -1, the type's least and greatest value, and for floats NaN and
// both infinities. Each call must give its documented answer and write only
// inside the buffers it is given: every buffer sits between guard bytes, and
// every record the module only reads is compared before and after.
//
// Counts at their greatest value (sample and position counts, channel
// counts) would need buffers of many gigabytes and are left to the counts'
// other rows; the fuzzer covers the counts a host can really back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "hostkit/settings.h"
#include "loaded_module.h"
#include "qelui/scripted_presenter.h"
#include "qelui/ui_node_manager.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

using hostkit::ChannelBuffers;
using hostkit::Settings;
using namespace sdk::settings;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFloatMax = std::numeric_limits<float>::max();
// denorm_min is the smallest value above zero, smaller than numeric_limits::min(), the smallest
// normal one. The most negative float is written -kFloatMax in the tables.
constexpr float kFloatLeast = std::numeric_limits<float>::denorm_min();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Added on each side of a buffer. Being a multiple of the usual alignments, it leaves Data() as
// well aligned as the vector's own storage.
constexpr std::size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0xA5;

// Bytes between two guard zones; the guards must survive every call.
class Guarded {
  public:
    // The payload is filled with the guard byte as well, not zeroed: Guarded(32) holds 160 bytes,
    // all 0xA5, with Data() at offset 64. Tests rely on this to tell bytes the module wrote from
    // bytes it left alone.
    explicit Guarded(std::size_t size) : mBytes(size + 2 * kGuardBytes, kGuardByte) {}
    unsigned char* Data() { return mBytes.data() + kGuardBytes; }
    const unsigned char* Data() const { return mBytes.data() + kGuardBytes; }
    std::size_t Size() const { return mBytes.size() - 2 * kGuardBytes; }
    bool GuardsIntact() const {
        auto intact = [](auto first, auto last) {
            return std::all_of(first, last, [](unsigned char b) { return b == kGuardByte; });
        };
        return intact(mBytes.begin(), mBytes.begin() + kGuardBytes) &&
               intact(mBytes.end() - kGuardBytes, mBytes.end());
    }
    std::vector<unsigned char> Contents() const { return {Data(), Data() + Size()}; }

  private:
    std::vector<unsigned char> mBytes;
};

// What a set of channel buffers holds after a call.
enum class Expect {
    kUntouched,  // no sample written
    kSilence,    // every sample 0.0
    kBounded,    // every sample finite and within the amplitude, and some not 0
    kWritten,    // every sample written (the value may be NaN or infinite)
    kPeaks,      // every sample exactly the amplitude (the minima: its negative)
};

// Guard failures are EXPECTs and let the sample checks go on. A wrong sample is an ASSERT, which
// in a void helper ends just this function, so the caller moves on to its next case with one bad
// sample reported rather than hundreds.
void CheckSamples(const ChannelBuffers& channels, Expect expect, float amplitude,
                  const std::string& what) {
    EXPECT_TRUE(channels.GuardsIntact()) << what << ": a write outside the buffers";
    EXPECT_TRUE(channels.GuardUntouched()) << what << ": a write past the channels";
    // Goes by the channel count of the buffers, not of the record, so channels the module was told
    // nothing about are checked as well.
    for (std::int32_t c = 0; c < channels.Channels(); ++c) {
        const std::vector<float> samples = channels.Samples(c);
        bool anyNonZero = false;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float s = samples[i];
            const std::string where = what + ", channel " + std::to_string(c) + ", sample " +
                                      std::to_string(i) + ": " + std::to_string(s);
            anyNonZero = anyNonZero || (!ChannelBuffers::Untouched(s) && s != 0.0f);
            switch (expect) {
                case Expect::kUntouched:
                    ASSERT_TRUE(ChannelBuffers::Untouched(s)) << where;
                    break;
                case Expect::kSilence:
                    // Negative zero compares equal to 0.0f and passes as silence.
                    ASSERT_EQ(s, 0.0f) << where;
                    break;
                case Expect::kBounded:
                    // The limit is the amplitude's magnitude: with amplitude -1, samples may lie
                    // between -1 and 1.
                    ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= std::fabs(amplitude)) << where;
                    break;
                case Expect::kWritten:
                    ASSERT_FALSE(ChannelBuffers::Untouched(s)) << where;
                    break;
                case Expect::kPeaks:
                    // Comparing magnitudes lets the one check serve the maxima and the minima.
                    // With amplitude 0.25, both 0.25 and -0.25 pass.
                    ASSERT_EQ(std::fabs(s), std::fabs(amplitude)) << where;
                    break;
            }
        }
        // A channel of no samples cannot hold a non-zero one, so it is left out. The check is per
        // channel: sound in the first does not excuse silence in the second.
        if (expect == Expect::kBounded && !samples.empty()) {
            EXPECT_TRUE(anyNonZero) << what << ", channel " << c << ": all silent";
        }
    }
}

class HostileRecordsTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for every test, so no test inherits a module object used by
    // another.
    LoadedModule mModule;
};

// Selector 25.
struct AudioCase {
    const char* field;
    // Changes a request that is good apart from this: default settings, start 0 and 256 samples.
    // The start and the count are not part of Settings and so are passed on their own.
    std::function<void(Settings&, std::int64_t& startSample, std::uint32_t& count)> set;
    std::int32_t result;
    Expect expect;
};

// A row passes when the result and the samples match and neither the request nor the settings
// record has changed by a byte. Every row expects kResultSuccess: a useless field value shows, if
// at all, in the samples and not in the result.
TEST_F(HostileRecordsTest, AudioRequestFields) {
    using S = Settings;
    using I = std::int64_t;
    using U = std::uint32_t;
    // Silence and untouched are different answers: a rate or frequency of NaN still gets its
    // buffers filled with zeros, while a count of 0, or a channel count of 0 or below, leaves them
    // as they were. kWritten marks rows where the sample values are left open, such as a rate of 1
    // Hz.
    const AudioCase cases[] = {
        {"start 0", [](S&, I& s, U&) { s = 0; }, sdk::kResultSuccess, Expect::kBounded},
        {"start -1", [](S&, I& s, U&) { s = -1; }, sdk::kResultSuccess, Expect::kBounded},
        {"start min", [](S&, I& s, U&) { s = kInt64Min; }, sdk::kResultSuccess, Expect::kSilence},
        {"start max", [](S&, I& s, U&) { s = kInt64Max; }, sdk::kResultSuccess, Expect::kSilence},
        {"count 0", [](S&, I&, U& n) { n = 0; }, sdk::kResultSuccess, Expect::kUntouched},
        {"rate 0", [](S& r, I&, U&) { r.sampleRate = 0.0f; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate -1", [](S& r, I&, U&) { r.sampleRate = -1.0f; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate least", [](S& r, I&, U&) { r.sampleRate = kFloatLeast; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate lowest", [](S& r, I&, U&) { r.sampleRate = -kFloatMax; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate max", [](S& r, I&, U&) { r.sampleRate = kFloatMax; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate NaN", [](S& r, I&, U&) { r.sampleRate = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate +inf", [](S& r, I&, U&) { r.sampleRate = kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate -inf", [](S& r, I&, U&) { r.sampleRate = -kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"rate 1 Hz", [](S& r, I&, U&) { r.sampleRate = 1.0f; }, sdk::kResultSuccess,
         Expect::kWritten},
        {"channels 0", [](S& r, I&, U&) { r.channelCount = 0; }, sdk::kResultSuccess,
         Expect::kUntouched},
        {"channels -1", [](S& r, I&, U&) { r.channelCount = -1; }, sdk::kResultSuccess,
         Expect::kUntouched},
        {"channels min", [](S& r, I&, U&) { r.channelCount = kInt32Min; }, sdk::kResultSuccess,
         Expect::kUntouched},
        {"tone mode -1", [](S& r, I&, U&) { r.toneMode = -1; }, sdk::kResultSuccess,
         Expect::kBounded},
        {"tone mode min", [](S& r, I&, U&) { r.toneMode = kInt32Min; }, sdk::kResultSuccess,
         Expect::kBounded},
        {"tone mode max", [](S& r, I&, U&) { r.toneMode = kInt32Max; }, sdk::kResultSuccess,
         Expect::kBounded},
        {"frequency 0", [](S& r, I&, U&) { r.frequency = 0.0f; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"frequency -1", [](S& r, I&, U&) { r.frequency = -1.0f; }, sdk::kResultSuccess,
         Expect::kBounded},
        {"frequency max", [](S& r, I&, U&) { r.frequency = kFloatMax; }, sdk::kResultSuccess,
         Expect::kWritten},
        {"frequency NaN", [](S& r, I&, U&) { r.frequency = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"frequency +inf", [](S& r, I&, U&) { r.frequency = kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"frequency -inf", [](S& r, I&, U&) { r.frequency = -kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude 0", [](S& r, I&, U&) { r.amplitude = 0.0f; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude -1", [](S& r, I&, U&) { r.amplitude = -1.0f; }, sdk::kResultSuccess,
         Expect::kBounded},
        {"amplitude max", [](S& r, I&, U&) { r.amplitude = kFloatMax; }, sdk::kResultSuccess,
         Expect::kWritten},
        {"amplitude NaN", [](S& r, I&, U&) { r.amplitude = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude +inf", [](S& r, I&, U&) { r.amplitude = kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude -inf", [](S& r, I&, U&) { r.amplitude = -kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        // Identification formats outside 0 to 3 write nothing.
        {"format -1",
         [](S& r, I&, U&) { r.toneMode = kToneModeIdentification, r.identificationFormat = -1; },
         sdk::kResultSuccess, Expect::kUntouched},
        {"format 4",
         [](S& r, I&, U&) {
             // kIdentificationFormatCount is one past the last format; going by the row's name it
             // is 4, right after the valid 0 to 3. The comma joins two assignments into one
             // statement.
             r.toneMode = kToneModeIdentification,
             r.identificationFormat = kIdentificationFormatCount;
         },
         sdk::kResultSuccess, Expect::kUntouched},
        {"format min",
         [](S& r, I&, U&) {
             r.toneMode = kToneModeIdentification, r.identificationFormat = kInt32Min;
         },
         sdk::kResultSuccess, Expect::kUntouched},
        {"format max",
         [](S& r, I&, U&) {
             r.toneMode = kToneModeIdentification, r.identificationFormat = kInt32Max;
         },
         sdk::kResultSuccess, Expect::kUntouched},
    };
    for (const AudioCase& c : cases) {
        Settings settings;
        std::int64_t startSample = 0;
        std::uint32_t count = 256;
        c.set(settings, startSample, count);
        Guarded settingsRecord(sdk::settings::kSize);
        // Written after set has run, as the module sees just these bytes and not the Settings
        // object.
        settings.WriteTo(settingsRecord.Data());
        const auto settingsBefore = settingsRecord.Contents();
        // Buffers as the record's own counts ask; at least the default
        // stereo pair, so that a call that should write nothing has
        // something to write into.
        const ChannelBuffers buffers(std::max(settings.channelCount, 2), count);
        Guarded request(sdk::audio_request::kSize);
        hostkit::AudioRequest{.startSample = startSample,
                              .sampleCount = count,
                              .buffers = buffers.Pointers(),
                              .settingsFirst = settingsRecord.Data()}
            .WriteTo(request.Data());
        const auto requestBefore = request.Contents();

        EXPECT_EQ(mModule(sdk::kSelectorAudioRequest, nullptr, request.Data()), c.result)
            << c.field;
        // The byte comparison catches a write inside the request that the guards around it cannot
        // see.
        EXPECT_EQ(request.Contents(), requestBefore) << c.field;
        EXPECT_TRUE(request.GuardsIntact()) << c.field;
        EXPECT_EQ(settingsRecord.Contents(), settingsBefore) << c.field;
        // The bound comes from the row's own settings, after its change. NaN and infinite
        // amplitudes come this far too, but their rows expect silence, a check that does not look
        // at the amplitude.
        CheckSamples(buffers, c.expect, settings.amplitude, c.field);
    }
}

// Missing buffers or settings, unlike odd numbers, get an error result, and with it goes the rule
// that nothing at all is written. A null second channel must leave the first one untouched too, so
// the pointers have to be checked before the first sample is written.
TEST_F(HostileRecordsTest, AudioRequestPointers) {
    struct Case {
        const char* field;
        // False passes a null pointer in place of the whole array; nullChannel instead nulls one
        // entry of an array that is there.
        bool buffers;
        int nullChannel;  // -1: none
        bool firstSettings;
        bool secondSettings;
        std::int32_t result;
        Expect expect;
    };
    const Case cases[] = {
        {"buffers null", false, -1, true, false, sdk::kResultUnsupported, Expect::kUntouched},
        // Found by the fuzzer: the oscillator wrote through it.
        {"first channel null", true, 0, true, false, sdk::kResultUnsupported, Expect::kUntouched},
        {"second channel null", true, 1, true, false, sdk::kResultUnsupported, Expect::kUntouched},
        {"both settings null", true, -1, false, false, sdk::kResultNoSettings, Expect::kUntouched},
        {"only the second settings", true, -1, false, true, sdk::kResultSuccess, Expect::kBounded},
    };
    for (const Case& c : cases) {
        Guarded settingsRecord(sdk::settings::kSize);
        Settings{}.WriteTo(settingsRecord.Data());
        ChannelBuffers buffers(2, 128);
        if (c.nullChannel >= 0) {
            buffers.NullChannel(c.nullChannel);
        }
        Guarded request(sdk::audio_request::kSize);
        hostkit::AudioRequest{.sampleCount = 128,
                              .buffers = c.buffers ? buffers.Pointers() : nullptr,
                              .settingsFirst = c.firstSettings ? settingsRecord.Data() : nullptr,
                              .settingsSecond = c.secondSettings ? settingsRecord.Data() : nullptr}
            .WriteTo(request.Data());
        EXPECT_EQ(mModule(sdk::kSelectorAudioRequest, nullptr, request.Data()), c.result)
            << c.field;
        // The 0.25 matters to the one kBounded row, and must not be less than the default
        // amplitude in Settings.
        CheckSamples(buffers, c.expect, 0.25f, c.field);
    }
    EXPECT_EQ(mModule(sdk::kSelectorAudioRequest, nullptr, nullptr), sdk::kResultUnsupported);
}

// Selector 49.
struct PeakCase {
    const char* field;
    // Starts from default settings, start 0, a peak rate of 100 and 64 positions. The count is
    // signed here, unlike the audio request's, so negative counts have rows of their own.
    std::function<void(Settings&, std::int64_t& startSample, float& peakRate, std::int32_t& count)>
        set;
    std::int32_t result;
    Expect maxima;  // the minima hold the same, negated for kPeaks
};

// Two rates meet in this request, and a useless one has different effects: a clip rate of 0, NaN
// or infinity in the settings silences the peaks, while a peak rate of 0, NaN or infinity still
// yields full ones. As in the audio test, every row expects kResultSuccess.
TEST_F(HostileRecordsTest, PeakRequestFields) {
    using S = Settings;
    using I = std::int64_t;
    using F = float;
    using N = std::int32_t;
    const PeakCase cases[] = {
        {"start 0", [](S&, I& s, F&, N&) { s = 0; }, sdk::kResultSuccess, Expect::kPeaks},
        {"start -1", [](S&, I& s, F&, N&) { s = -1; }, sdk::kResultSuccess, Expect::kPeaks},
        {"start min", [](S&, I& s, F&, N&) { s = kInt64Min; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"start max", [](S&, I& s, F&, N&) { s = kInt64Max; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"count 0", [](S&, I&, F&, N& n) { n = 0; }, sdk::kResultSuccess, Expect::kUntouched},
        {"count -1", [](S&, I&, F&, N& n) { n = -1; }, sdk::kResultSuccess, Expect::kUntouched},
        {"count min", [](S&, I&, F&, N& n) { n = kInt32Min; }, sdk::kResultSuccess,
         Expect::kUntouched},
        // A rate of no use gives the steady tone's envelope.
        {"peak rate 0", [](S&, I&, F& p, N&) { p = 0.0f; }, sdk::kResultSuccess, Expect::kPeaks},
        {"peak rate -1", [](S&, I&, F& p, N&) { p = -1.0f; }, sdk::kResultSuccess, Expect::kPeaks},
        {"peak rate least", [](S&, I&, F& p, N&) { p = kFloatLeast; }, sdk::kResultSuccess,
         Expect::kPeaks},
        {"peak rate lowest", [](S&, I&, F& p, N&) { p = -kFloatMax; }, sdk::kResultSuccess,
         Expect::kPeaks},
        {"peak rate NaN", [](S&, I&, F& p, N&) { p = kNaN; }, sdk::kResultSuccess, Expect::kPeaks},
        {"peak rate +inf", [](S&, I&, F& p, N&) { p = kInf; }, sdk::kResultSuccess, Expect::kPeaks},
        {"peak rate -inf", [](S&, I&, F& p, N&) { p = -kInf; }, sdk::kResultSuccess,
         Expect::kPeaks},
        // Far above the tone: the sine sampled, maxima and minima alike.
        {"peak rate max", [](S&, I&, F& p, N&) { p = kFloatMax; }, sdk::kResultSuccess,
         Expect::kWritten},
        {"peak rate 1e12", [](S&, I&, F& p, N&) { p = 1e12f; }, sdk::kResultSuccess,
         Expect::kWritten},
        {"clip rate 0", [](S& r, I&, F&, N&) { r.sampleRate = 0.0f; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"clip rate NaN", [](S& r, I&, F&, N&) { r.sampleRate = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"clip rate +inf", [](S& r, I&, F&, N&) { r.sampleRate = kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"clip rate max", [](S& r, I&, F&, N&) { r.sampleRate = kFloatMax; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"channels 0", [](S& r, I&, F&, N&) { r.channelCount = 0; }, sdk::kResultSuccess,
         Expect::kUntouched},
        {"channels min", [](S& r, I&, F&, N&) { r.channelCount = kInt32Min; }, sdk::kResultSuccess,
         Expect::kUntouched},
        {"frequency NaN", [](S& r, I&, F&, N&) { r.frequency = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"frequency +inf", [](S& r, I&, F&, N&) { r.frequency = kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude NaN", [](S& r, I&, F&, N&) { r.amplitude = kNaN; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"amplitude -inf", [](S& r, I&, F&, N&) { r.amplitude = -kInf; }, sdk::kResultSuccess,
         Expect::kSilence},
        {"identification, peak rate 0",
         [](S& r, I&, F& p, N&) { r.toneMode = kToneModeIdentification, p = 0.0f; },
         sdk::kResultSuccess, Expect::kWritten},
        {"identification, peak rate max",
         [](S& r, I&, F& p, N&) { r.toneMode = kToneModeIdentification, p = kFloatMax; },
         sdk::kResultSuccess, Expect::kWritten},
        {"format max",
         [](S& r, I&, F&, N&) {
             r.toneMode = kToneModeIdentification, r.identificationFormat = kInt32Max;
         },
         sdk::kResultSuccess, Expect::kUntouched},
    };
    for (const PeakCase& c : cases) {
        Settings settings;
        std::int64_t startSample = 0;
        float peakRate = 100.0f;
        std::int32_t count = 64;
        c.set(settings, startSample, peakRate, count);
        Guarded settingsRecord(sdk::settings::kSize);
        settings.WriteTo(settingsRecord.Data());
        const auto settingsBefore = settingsRecord.Contents();
        const std::int32_t channels = std::max(settings.channelCount, 2);
        // A count that should write nothing still comes with buffers.
        const std::int64_t positions = count > 0 ? count : 64;
        // Two sets with guards of their own, so that a write past the maxima is not hidden in the
        // minima. Both have at least two channels and, for a count of 0 or below, 64 positions.
        const ChannelBuffers maxima(channels, positions);
        const ChannelBuffers minima(channels, positions);
        Guarded request(sdk::peak_request::kSize);
        // The request carries the row's own count, not positions: for count -1 the module is told
        // -1 while 64 positions stand ready to show a wrong write.
        hostkit::PeakRequest{.settingsFirst = settingsRecord.Data(),
                             .startSample = startSample,
                             .peakRate = peakRate,
                             .positionCount = count,
                             .maxBuffers = maxima.Pointers(),
                             .minBuffers = minima.Pointers()}
            .WriteTo(request.Data());
        const auto requestBefore = request.Contents();

        EXPECT_EQ(mModule(sdk::kSelectorPeakRequest, nullptr, request.Data()), c.result) << c.field;
        EXPECT_EQ(request.Contents(), requestBefore) << c.field;
        EXPECT_TRUE(request.GuardsIntact()) << c.field;
        EXPECT_EQ(settingsRecord.Contents(), settingsBefore) << c.field;
        const std::string field = c.field;
        CheckSamples(maxima, c.maxima, settings.amplitude, field + ", maxima");
        CheckSamples(minima, c.maxima, settings.amplitude, field + ", minima");
    }
}

// Each case nulls one pointer: a whole array or one channel's entry. Both sets must come through
// untouched, also the one whose pointers are all good, so the module may not fill the maxima
// before it has looked at the minima.
TEST_F(HostileRecordsTest, PeakRequestPointers) {
    Guarded settingsRecord(sdk::settings::kSize);
    Settings{}.WriteTo(settingsRecord.Data());
    struct Case {
        const char* field;
        bool nullMaxima;
        bool nullMinima;
        // Channel 1 is nulled among the maxima and channel 0 among the minima, so a check of the
        // first entry alone, or of the last alone, fails one of the cases.
        int nullMaximum;  // a channel whose maximum buffer is null, or -1
        int nullMinimum;
    };
    for (const Case& c :
         {Case{"maxima null", true, false, -1, -1}, Case{"minima null", false, true, -1, -1},
          Case{"a maximum buffer null", false, false, 1, -1},
          Case{"a minimum buffer null", false, false, -1, 0}}) {
        ChannelBuffers maxima(2, 16);
        ChannelBuffers minima(2, 16);
        if (c.nullMaximum >= 0) {
            maxima.NullChannel(c.nullMaximum);
        }
        if (c.nullMinimum >= 0) {
            minima.NullChannel(c.nullMinimum);
        }
        const char* field = c.field;
        Guarded request(sdk::peak_request::kSize);
        hostkit::PeakRequest{.settingsFirst = settingsRecord.Data(),
                             .peakRate = 100.0f,
                             .positionCount = 16,
                             .maxBuffers = c.nullMaxima ? nullptr : maxima.Pointers(),
                             .minBuffers = c.nullMinima ? nullptr : minima.Pointers()}
            .WriteTo(request.Data());
        EXPECT_EQ(mModule(sdk::kSelectorPeakRequest, nullptr, request.Data()),
                  sdk::kResultUnsupported)
            << field;
        CheckSamples(maxima, Expect::kUntouched, 0.25f, field);
        CheckSamples(minima, Expect::kUntouched, 0.25f, field);
    }
    EXPECT_EQ(mModule(sdk::kSelectorPeakRequest, nullptr, nullptr), sdk::kResultUnsupported);
}

// Selector 37: the host's rate, and a stored record's words.
TEST_F(HostileRecordsTest, ClipDescriptionFields) {
    struct Case {
        const char* field;
        // Used when no record is stored. In the stored rows it is 48000, and the stored rate wins
        // over it.
        float hostRate;
        bool stored;
        Settings storedSettings;
        std::int32_t channels;  // reported
        std::int32_t layoutKind;
        // Follows the rate in use: 240000 is 5 times 48000. A rate of NaN, 0 or below gives 0,
        // kFloatLeast falls to 0 as a tiny fraction, and kFloatMax or infinity, too large for 64
        // bits, stops at kInt64Max instead of overflowing.
        std::int64_t duration;
    };
    // Makes a changed Settings inside an expression, so that each table row can hold its own.
    const auto storedWith = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    // An odd stored channel count is reported back unchanged, be it 0, -1 or either 32-bit
    // extreme, but the layout kind beside it falls to mono. The two fields can therefore disagree,
    // and the rows expect just that.
    const Case cases[] = {
        {"host rate 0", 0.0f, false, {}, 2, kChannelLayoutStereo, 0},
        {"host rate -1", -1.0f, false, {}, 2, kChannelLayoutStereo, 0},
        {"host rate least", kFloatLeast, false, {}, 2, kChannelLayoutStereo, 0},
        {"host rate lowest", -kFloatMax, false, {}, 2, kChannelLayoutStereo, 0},
        {"host rate max", kFloatMax, false, {}, 2, kChannelLayoutStereo, kInt64Max},
        {"host rate NaN", kNaN, false, {}, 2, kChannelLayoutStereo, 0},
        {"host rate +inf", kInf, false, {}, 2, kChannelLayoutStereo, kInt64Max},
        {"host rate -inf", -kInf, false, {}, 2, kChannelLayoutStereo, 0},
        {"stored rate NaN", 48000.0f, true, storedWith([](Settings& s) { s.sampleRate = kNaN; }), 2,
         kChannelLayoutStereo, 0},
        {"stored rate max", 48000.0f, true,
         storedWith([](Settings& s) { s.sampleRate = kFloatMax; }), 2, kChannelLayoutStereo,
         kInt64Max},
        {"stored channels 0", 48000.0f, true, storedWith([](Settings& s) { s.channelCount = 0; }),
         0, kChannelLayoutMono, 240000},
        {"stored channels -1", 48000.0f, true, storedWith([](Settings& s) { s.channelCount = -1; }),
         -1, kChannelLayoutMono, 240000},
        {"stored channels min", 48000.0f, true,
         storedWith([](Settings& s) { s.channelCount = kInt32Min; }), kInt32Min, kChannelLayoutMono,
         240000},
        {"stored channels max", 48000.0f, true,
         storedWith([](Settings& s) { s.channelCount = kInt32Max; }), kInt32Max, kChannelLayoutMono,
         240000},
    };
    for (const Case& c : cases) {
        Guarded stored(sdk::settings::kSize);
        c.storedSettings.WriteTo(stored.Data());
        const auto storedBefore = stored.Contents();
        Guarded description(sdk::clip_description::kSize);
        // Just these two fields are set. The rest of the record keeps the 0xA5 filling, so the
        // channel count, duration and private pointer read back below must have been put there by
        // the module.
        sdk::WriteFloat(description.Data(), sdk::clip_description::kSampleRate, c.hostRate);
        sdk::WritePointer(description.Data(), sdk::clip_description::kStoredSettings,
                          c.stored ? stored.Data() : nullptr);

        // An ASSERT, unlike most checks around it: after a failure the private pointer could be
        // mere filling, and reading through it could crash the test program.
        ASSERT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, description.Data()),
                  sdk::kResultSuccess)
            << c.field;
        EXPECT_TRUE(description.GuardsIntact()) << c.field;
        EXPECT_EQ(stored.Contents(), storedBefore) << c.field;
        void* privateRecord =
            sdk::ReadPointer(description.Data(), sdk::clip_description::kPrivateData);
        ASSERT_NE(privateRecord, nullptr) << c.field;
        EXPECT_EQ(sdk::ReadInt32(description.Data(), sdk::clip_description::kChannelCount),
                  c.channels)
            << c.field;
        EXPECT_EQ(sdk::ReadInt64(description.Data(), sdk::clip_description::kDuration), c.duration)
            << c.field;
        // The layout kind is read from the private record, which is laid out as a settings record;
        // the count and the duration come from the description.
        EXPECT_EQ(sdk::ReadInt32(privateRecord, sdk::settings::kChannelLayoutKind), c.layoutKind)
            << c.field;
        // The rate is handed back bit for bit, NaN included.
        const float rate = c.stored ? c.storedSettings.sampleRate : c.hostRate;
        // Compared as bits, since NaN is not equal to itself and a float comparison would fail
        // that row even with the right answer.
        EXPECT_EQ(sdk::ReadUInt32(privateRecord, sdk::settings::kSampleRate),
                  std::bit_cast<std::uint32_t>(rate))
            << c.field;
        // In the stored rows this field went in as 48000 and must come back holding the stored
        // rate.
        EXPECT_EQ(sdk::ReadUInt32(description.Data(), sdk::clip_description::kSampleRate),
                  std::bit_cast<std::uint32_t>(rate))
            << c.field;
        // Each successful call hands over a private record, which goes back through the dispose
        // selector once the last check on it is done; without this every row would leak one.
        EXPECT_EQ(mModule(sdk::kSelectorDispose, nullptr, privateRecord), sdk::kResultSuccess);
    }
    EXPECT_EQ(mModule(sdk::kSelectorClipDescription, nullptr, nullptr), sdk::kResultUnsupported);
}

// Selector 38, resetting: the storage becomes the defaults at the host's rate,
// the rate kept bit for bit, whatever it is; any non-zero byte asks for it.
TEST_F(HostileRecordsTest, SettingsResetFields) {
    // 0x80 has its lowest bit clear, so a module that tested for exactly 1, or for that bit, would
    // fail here.
    for (const std::uint8_t useDefaults : {1, 0x80, 0xFF}) {
        // Three bytes and nine rates make 27 calls, and each must succeed: on a reset no rate is
        // refused.
        for (const float rate :
             {0.0f, -1.0f, kFloatLeast, -kFloatMax, kFloatMax, kNaN, kInf, -kInf, 44100.0f}) {
            const std::string what =
                "reset byte " + std::to_string(useDefaults) + ", rate " + std::to_string(rate);
            // The storage begins as guard-byte filling rather than as a valid record, so the
            // comparison below also shows bytes the module left unwritten.
            Guarded storage(sdk::settings::kSize);
            Guarded request(sdk::settings_request::kSize);
            sdk::WritePointer(request.Data(), sdk::settings_request::kStorage, storage.Data());
            sdk::WriteByte(request.Data(), sdk::settings_request::kUseDefaults, useDefaults);
            sdk::WriteFloat(request.Data(), sdk::settings_request::kHostSampleRate, rate);
            const auto requestBefore = request.Contents();
            EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.Data()), sdk::kResultSuccess)
                << what;
            // The expected record is the defaults with the rate laid over them, in that order, as
            // WriteTo would otherwise put the default rate back.
            sdk::SettingsBytes expected{};
            Settings{}.WriteTo(expected.data());
            sdk::WriteFloat(expected.data(), sdk::settings::kSampleRate, rate);
            // A byte comparison works for NaN rates too, and covers the whole record rather than
            // the named fields.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), storage.Data())) << what;
            EXPECT_TRUE(storage.GuardsIntact() && request.GuardsIntact()) << what;
            EXPECT_EQ(request.Contents(), requestBefore) << what;
        }
    }
}

// Selector 38 on stored words at their extremes, the dialog played by a
// script: it answers success with the storage written inside its 32 bytes,
// or it raises an error out of xImportEntry and leaves the storage alone.
TEST_F(HostileRecordsTest, SettingsDialogOnHostileStoredWords) {
    struct Word {
        const char* name;
        std::size_t offset;
        bool isFloat;
    };
    // Three float words with 8 values and four integer words with 4 make 40 records; under three
    // scripts that is 120 dialogs.
    const Word words[] = {
        {"sample rate", sdk::settings::kSampleRate, true},
        {"layout kind", sdk::settings::kChannelLayoutKind, false},
        {"channel count", sdk::settings::kChannelCount, false},
        {"tone mode", sdk::settings::kToneMode, false},
        {"frequency", sdk::settings::kFrequency, true},
        {"amplitude", sdk::settings::kAmplitude, true},
        {"identification format", sdk::settings::kIdentificationFormat, false},
    };
    const float floats[] = {0.0f, -1.0f, kFloatLeast, -kFloatMax, kFloatMax, kNaN, kInf, -kInf};
    const std::int32_t ints[] = {0, -1, kInt32Min, kInt32Max};
    const char* scripts[] = {"press okButton", "press cancelButton",
                             "click identifyChannelsBtn; choose identifierFormatPopup 0; "
                             "press okButton"};
    for (const Word& word : words) {
        for (std::size_t v = 0; v < (word.isFloat ? std::size(floats) : std::size(ints)); ++v) {
            for (const char* script : scripts) {
                // The message gives the value's index, not the value: for a float word, value 5 is
                // NaN.
                const std::string what =
                    std::string(word.name) + " value " + std::to_string(v) + ", " + script;
                Guarded storage(sdk::settings::kSize);
                Settings{}.WriteTo(storage.Data());
                if (word.isFloat) {
                    sdk::WriteFloat(storage.Data(), word.offset, floats[v]);
                } else {
                    sdk::WriteInt32(storage.Data(), word.offset, ints[v]);
                }
                // Taken after the hostile word is in place: leaving the storage alone means
                // keeping that word, not restoring the default.
                const auto stored = storage.Contents();
                Guarded request(sdk::settings_request::kSize);
                sdk::WritePointer(request.Data(), sdk::settings_request::kStorage, storage.Data());
                // Zero asks for the dialog; any other byte would reset the storage, as in the test
                // before.
                sdk::WriteByte(request.Data(), sdk::settings_request::kUseDefaults, 0);
                sdk::WriteFloat(request.Data(), sdk::settings_request::kHostSampleRate, 48000.0f);

                qelui::ScriptedPresenter presenter(script);
                // The presenter answers the dialog in place of a person. It lives on this loop's
                // stack, so the node manager may hold its address only until the reset below.
                qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(&presenter);
                try {
                    EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.Data()),
                              sdk::kResultSuccess)
                        << what;
                    // After a plain success the content is compared for the cancel script only;
                    // accepting may rewrite the storage, and then just the guards are checked.
                    if (std::string(script) == "press cancelButton") {
                        EXPECT_EQ(storage.Contents(), stored) << what;
                    }
                } catch (const std::exception& e) {
                    // The error's text is added to the message, as this test does not fix which
                    // words raise an error.
                    EXPECT_EQ(storage.Contents(), stored) << what << ": " << e.what();
                }
                // The catch above lets a raised error arrive here too, so the manager drops the
                // pointer before presenter is destroyed at the end of the pass.
                qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
                EXPECT_TRUE(storage.GuardsIntact() && request.GuardsIntact()) << what;
            }
        }
    }
}

// Selector 5 at the smallest sizes, where the bar edges collapse and the
// ramp has no width, with padding after each row: nothing drawn outside the
// rows' pixels.
TEST_F(HostileRecordsTest, FrameRequestAtTheSmallestSizes) {
    for (const std::uint32_t format : {sdk::kPixelFormatVuya8, sdk::kPixelFormatVuyaFloat}) {
        const std::int32_t bytesPerPixel = format == sdk::kPixelFormatVuya8
                                               ? sdk::kBytesPerPixelVuya8
                                               : sdk::kBytesPerPixelVuyaFloat;
        // The first pair names the type, and the plain braces after it are read as the same. Width
        // and height take turns at 1, so that each is the smallest while the other is not.
        for (const auto& [width, height] :
             {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {7, 1}, {1, 9}}) {
            const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                     (format == sdk::kPixelFormatVuya8 ? " 8-bit" : " float");
            const std::int32_t rowSize = width * bytesPerPixel;
            // Eight bytes of padding follow each row. At 4 bytes a pixel, say, width 3 gives
            // rowSize 12 and stride 20, and the padding of row 2 begins at 2 times 20 plus 12,
            // which is 52.
            const std::int32_t stride = rowSize + 8;
            Guarded pixels(static_cast<std::size_t>(stride) * height);
            unsigned char structure[sdk::frame::kSize] = {};
            sdk::WriteInt32(structure, sdk::frame::kWidth, width);
            sdk::WriteInt32(structure, sdk::frame::kHeight, height);
            sdk::WriteInt32(structure, sdk::frame::kRowBytes, stride);
            sdk::WriteUInt32(structure, sdk::frame::kPixelFormat, format);
            sdk::WritePointer(structure, sdk::frame::kPixels, pixels.Data());
            // The frame handle is a pointer to a pointer: it leads to structurePointer and from
            // there to the frame structure, so both must outlive the call.
            void* structurePointer = structure;
            Guarded request(sdk::frame_request::kSize);
            hostkit::FrameRequest{.width = width,
                                  .height = height,
                                  .pixelFormat = format,
                                  .frameHandle = &structurePointer}
                .WriteTo(request.Data());

            EXPECT_EQ(mModule(sdk::kSelectorFrameRequest, nullptr, request.Data()),
                      sdk::kResultSuccess)
                << what;
            EXPECT_TRUE(pixels.GuardsIntact()) << what;
            EXPECT_TRUE(request.GuardsIntact()) << what;
            for (std::int32_t row = 0; row < height; ++row) {
                // Guarded filled the whole buffer with kGuardByte, so the padding needs no filling
                // of its own, and a pixel written one column too far shows up here.
                const unsigned char* pad = pixels.Data() + row * stride + rowSize;
                EXPECT_TRUE(
                    std::all_of(pad, pad + 8, [](unsigned char b) { return b == kGuardByte; }))
                    << what << ", row " << row;
            }
        }
    }
}

}  // namespace
