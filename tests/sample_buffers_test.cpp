// Copy, scale and clear of sample runs: statuses and bit-exact results.
#include "audio/sample_buffers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using testora::CopySamples;
using testora::kSamplesBadLength;
using testora::kSamplesNullPointer;
using testora::kSamplesOk;
using testora::ScaleSamples;
using testora::ZeroSamples;

// Checks copy, scale and clear of sample runs, and the span functions that split longer counts
// into runs. Short runs cover the statuses and special factors, a wider test repeats the
// operations over lengths and destination alignments, and the last ones cover work in place and
// counts beyond one run. Preset values in and around the destinations show writes that should not
// happen, and Bits compares results where plain float equality would hide a difference.
constexpr unsigned char kUntouched = 0x5A;

// Float comparison calls 0.0 and -0.0 equal and a NaN unequal to itself; comparing the bits tells
// the zeros apart and lets a NaN match.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(SampleBuffersTest, BadCallsAnswerTheirStatusAndTouchNothing) {
    std::vector<float> source(4, 1.5f);
    std::vector<float> destination(4, 7.0f);
    float* d = destination.data();
    const float* s = source.data();
    struct Case {
        const char* name;
        std::int32_t status;
        std::int32_t expected;
    };
    // The calls run while this table is being built, and the loops below only look at the outcome.
    // Where both the pointer and the length are bad, the null pointer decides the status. Scaling
    // is also tried with the factors 0 and 1, because these hand the work over to clearing and
    // copying and must still refuse the same arguments.
    const Case cases[] = {
        {"copy length 0", CopySamples(s, d, 0), kSamplesBadLength},
        {"copy length -1", CopySamples(s, d, -1), kSamplesBadLength},
        {"copy above the range", CopySamples(s, d, testora::kMaxSamplesPerRun + 1),
         kSamplesBadLength},
        {"copy null source", CopySamples(nullptr, d, 4), kSamplesNullPointer},
        {"copy null destination, length 0", CopySamples(s, nullptr, 0), kSamplesNullPointer},
        {"scale length 0", ScaleSamples(s, 2.0f, d, 0), kSamplesBadLength},
        {"scale by 0 length -1", ScaleSamples(s, 0.0f, d, -1), kSamplesBadLength},
        {"scale by 1 length INT32_MIN", ScaleSamples(s, 1.0f, d, INT32_MIN), kSamplesBadLength},
        {"scale null source", ScaleSamples(nullptr, 2.0f, d, 4), kSamplesNullPointer},
        {"scale by 0 null source", ScaleSamples(nullptr, 0.0f, d, 4), kSamplesNullPointer},
        {"scale null destination, length -1", ScaleSamples(s, 2.0f, nullptr, -1),
         kSamplesNullPointer},
        {"zero length 0", ZeroSamples(d, 0), kSamplesBadLength},
        {"zero length INT32_MAX", ZeroSamples(d, INT32_MAX), kSamplesBadLength},
        {"zero null, length 0", ZeroSamples(nullptr, 0), kSamplesNullPointer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.name;
    }
    for (const float sample : destination) {
        EXPECT_EQ(sample, 7.0f);
    }
}

TEST(SampleBuffersTest, ScaleExamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float payloadNan = std::bit_cast<float>(0x7FC01234u);
    struct Case {
        const char* name;
        std::vector<float> source;
        float factor;
        std::vector<std::uint32_t> expectedBits;
    };
    // Multiplying would not give the results for factor 0: NaN and infinity times 0 are NaN, and
    // -3 * 0 is -0.0, yet every sample must become +0.0. Factor 1 must keep the bits, payload
    // included. 1e-45f becomes the smallest denormal; half of it lies midway between that and zero
    // and rounds to zero.
    const Case cases[] = {
        {"by -1", {0.25f, -0.125f, 0.0f}, -1.0f, {Bits(-0.25f), Bits(0.125f), Bits(-0.0f)}},
        {"by 0 clears NaN and infinity", {nan, inf, -3.0f}, 0.0f, {0, 0, 0}},
        {"by -0 clears too", {nan, -inf, 3.0f}, -0.0f, {0, 0, 0}},
        {"by 1 keeps NaN payloads", {payloadNan, -0.0f}, 1.0f, {0x7FC01234u, Bits(-0.0f)}},
        {"by 0.5 rounds once", {3.0f, 1e-45f}, 0.5f, {Bits(1.5f), Bits(1e-45f * 0.5f)}},
    };
    for (const Case& c : cases) {
        std::vector<float> destination(c.source.size(), 9.0f);
        EXPECT_EQ(ScaleSamples(c.source.data(), c.factor, destination.data(),
                               static_cast<std::int32_t>(c.source.size())),
                  kSamplesOk)
            << c.name;
        for (std::size_t i = 0; i < c.source.size(); ++i) {
            EXPECT_EQ(Bits(destination[i]), c.expectedBits[i]) << c.name << " [" << i << "]";
        }
    }
    // A NaN factor selects neither hand-over: every product is NaN.
    std::vector<float> source = {1.0f, 0.0f};
    std::vector<float> destination(2, 9.0f);
    EXPECT_EQ(ScaleSamples(source.data(), nan, destination.data(), 2), kSamplesOk);
    // Only being NaN is checked, not the bits, since the sign and payload of a computed NaN can
    // vary between platforms.
    EXPECT_TRUE(std::isnan(destination[0]) && std::isnan(destination[1]));
}

// Every byte alignment of the destination, runs around the 16-byte step.
TEST(SampleBuffersTest, ResultsAreElementByElementAtEveryAlignment) {
    enum class Operation { kCopy, kScale, kScaleByOne, kScaleByZero, kZero };
    std::vector<float> source(1000);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The cast keeps the low 32 bits of the sum. The multiplier is odd, so each index gets a
        // different bit pattern, and a sample copied from the wrong place is noticed.
        source[i] = std::bit_cast<float>(static_cast<std::uint32_t>(0x3A000000u + i * 2654435761u));
    }
    for (const Operation operation : {Operation::kCopy, Operation::kScale, Operation::kScaleByOne,
                                      Operation::kScaleByZero, Operation::kZero}) {
        // A 16-byte step holds four samples: 1 is shorter than a step, 16 is a whole number of
        // steps, and 15 and 17 leave three samples and one over.
        for (const std::int32_t length : {1, 15, 16, 17, 1000}) {
            // Sixteen consecutive offsets reach every alignment modulo 16, wherever the vector's
            // own memory starts.
            for (std::size_t alignment = 0; alignment < 16; ++alignment) {
                // The size fits the longest run and leaves at least 16 bytes behind it to catch
                // overruns.
                std::vector<unsigned char> bytes(alignment + 4 * 1000 + 16, kUntouched);
                auto* destination = reinterpret_cast<float*>(bytes.data() + alignment);
                std::int32_t status = 0;
                switch (operation) {
                    case Operation::kCopy:
                        status = CopySamples(source.data(), destination, length);
                        break;
                    case Operation::kScale:
                        status = ScaleSamples(source.data(), -1.75f, destination, length);
                        break;
                    case Operation::kScaleByOne:
                        status = ScaleSamples(source.data(), 1.0f, destination, length);
                        break;
                    case Operation::kScaleByZero:
                        status = ScaleSamples(source.data(), 0.0f, destination, length);
                        break;
                    case Operation::kZero:
                        status = ZeroSamples(destination, length);
                        break;
                }
                ASSERT_EQ(status, kSamplesOk);
                for (std::int32_t i = 0; i < length; ++i) {
                    // Copying and scaling by one both expect the source unchanged, so only the
                    // other operations adjust this value.
                    float expected = source[static_cast<std::size_t>(i)];
                    if (operation == Operation::kScale) {
                        expected *= -1.75f;
                    } else if (operation == Operation::kScaleByZero ||
                               operation == Operation::kZero) {
                        expected = 0.0f;
                    }
                    float actual;
                    // Twelve of the sixteen offsets are not multiples of four, so the sample is
                    // copied out bytewise rather than read through a float pointer.
                    std::memcpy(&actual, bytes.data() + alignment + 4 * std::size_t(i), 4);
                    ASSERT_EQ(Bits(actual), Bits(expected))
                        << int(operation) << " length " << length << " alignment " << alignment
                        << " [" << i << "]";
                }
                for (std::size_t b = 0; b < bytes.size(); ++b) {
                    // With alignment 3 and length 1, bytes 3 to 6 may change, while 0 to 2 and
                    // everything from 7 on must keep the preset.
                    if (b < alignment || b >= alignment + 4 * std::size_t(length)) {
                        ASSERT_EQ(bytes[b], kUntouched) << "byte " << b;
                    }
                }
            }
        }
    }
}

TEST(SampleBuffersTest, CopyOntoItselfKeepsTheRun) {
    std::vector<float> run = {1.0f, -2.0f, 3.5f};
    EXPECT_EQ(CopySamples(run.data(), run.data(), 3), kSamplesOk);
    // Source and destination are the same run, so each sample must be read before its place is
    // overwritten.
    EXPECT_EQ(ScaleSamples(run.data(), 2.0f, run.data(), 3), kSamplesOk);
    EXPECT_EQ(run, (std::vector<float>{2.0f, -4.0f, 7.0f}));
}

// Counts beyond one run are worked in runs, each within the primitives'
// range, so every sample is covered and nothing past the count.
TEST(SampleBuffersTest, SpansWorkInRunsUpToTheCount) {
    constexpr std::int64_t kCount = 23;
    // The run limits cover even and uneven splits of 23: a limit of 5 gives runs of 5, 5, 5, 5 and
    // 3, and 22 leaves a last run of one sample. 23, 24 and 1000 need a single run.
    for (const std::int64_t maxRun : {1, 5, 7, 22, 23, 24, 1000}) {
        std::vector<float> source(kCount);
        for (std::int64_t i = 0; i < kCount; ++i) {
            // Samples 1 to 23 all differ and none is zero, so a run that is skipped, repeated or
            // misplaced changes the result.
            source[std::size_t(i)] = float(i + 1);
        }
        // The extra element lies just past the count and must still be -1 afterwards, a value that
        // none of the three operations produces here.
        std::vector<float> copied(kCount + 1, -1.0f);
        std::vector<float> scaled(kCount + 1, -1.0f);
        std::vector<float> zeroed(kCount + 1, -1.0f);
        testora::CopySampleSpan(source.data(), copied.data(), kCount, maxRun);
        testora::ScaleSampleSpan(source.data(), 2.0f, scaled.data(), kCount, maxRun);
        testora::ZeroSampleSpan(zeroed.data(), kCount, maxRun);
        for (std::int64_t i = 0; i < kCount; ++i) {
            const auto at = std::size_t(i);
            EXPECT_EQ(copied[at], source[at]) << maxRun << " [" << i << "]";
            EXPECT_EQ(scaled[at], 2.0f * source[at]) << maxRun << " [" << i << "]";
            EXPECT_EQ(Bits(zeroed[at]), 0u) << maxRun << " [" << i << "]";
        }
        EXPECT_EQ(copied[kCount], -1.0f);
        EXPECT_EQ(scaled[kCount], -1.0f);
        EXPECT_EQ(zeroed[kCount], -1.0f);
    }
    std::vector<float> untouched(4, -1.0f);
    testora::ZeroSampleSpan(untouched.data(), 0);
    // A negative count means no work, just like zero; it must not turn into a huge unsigned
    // length.
    testora::ZeroSampleSpan(untouched.data(), -5);
    EXPECT_EQ(untouched, std::vector<float>(4, -1.0f));
}

}  // namespace
