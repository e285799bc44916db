// Continuity from the frame numbers read off each picture: one row per
// kind of break, each a sequence of numbers as a chain leaves them.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "verify/continuity.h"

namespace {

using host::verify::AnalyseContinuity;
using host::verify::CodedPicture;
using host::verify::ContinuityEvent;
using host::verify::ContinuityReport;

constexpr std::int64_t kUnreadable = -1;

// Pictures at fps, numbered as listed (kUnreadable: no code read).
std::vector<CodedPicture> Pictures(const std::vector<std::int64_t>& frames, double fps) {
    std::vector<CodedPicture> pictures;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        pictures.push_back({double(i) / fps, frames[i] == kUnreadable
                                                 ? std::nullopt
                                                 : std::optional<std::int64_t>(frames[i])});
    }
    return pictures;
}

// first, first + 1, ... for count pictures.
std::vector<std::int64_t> Numbers(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> frames;
    for (std::int64_t i = 0; i < count; ++i) {
        frames.push_back(first + i);
    }
    return frames;
}

std::vector<std::int64_t> Join(std::vector<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// "frame:count@seconds" per event, for one line of comparison.
std::string Events(const std::vector<ContinuityEvent>& events) {
    std::string text;
    for (const ContinuityEvent& e : events) {
        char one[64];
        std::snprintf(one, sizeof one, "%s%lld:%lld@%.2f", text.empty() ? "" : " ",
                      static_cast<long long>(e.frame), static_cast<long long>(e.count), e.seconds);
        text += one;
    }
    return text;
}

// Labels a time as whole frames at 25 fps from 00:00:00:00.
std::string Label(double seconds) {
    const auto frames = static_cast<long long>(seconds * 25.0 + 0.5);
    char text[64];
    std::snprintf(text, sizeof text, "00:00:%02lld:%02lld", frames / 25, frames % 25);
    return text;
}

struct Case {
    const char* name;
    std::vector<std::int64_t> frames;
    double fps;
    const char* dropped;
    const char* repeated;
    const char* frozen;
    const char* jumps;
};

TEST(Continuity, EachBreakIsNamedWhereItShows) {
    const std::vector<Case> cases = {
        {"clean", Numbers(0, 125), 25.0, "", "", "", ""},
        {"clean from another first frame", Numbers(3, 122), 25.0, "", "", "", ""},
        // The picture that showed 100 is gone; the ones after keep coming.
        {"one dropped at 4 s", Join({Numbers(0, 100), Numbers(101, 24)}), 25.0, "99:1@4.00", "", "",
         ""},
        {"three dropped", Join({Numbers(0, 50), Numbers(53, 20)}), 25.0, "49:3@2.00", "", "", ""},
        {"one repeated", Join({Numbers(0, 51), Numbers(50, 50)}), 25.0, "", "50:1@2.04", "", ""},
        // A second held over the pictures that would have shown 50 to 74.
        {"a second frozen in place",
         Join({Numbers(0, 50), std::vector<std::int64_t>(25, 49), Numbers(75, 25)}), 25.0, "", "",
         "49:25@2.00", ""},
        // A second held, the rest coming after it.
        {"a second frozen, then on",
         Join({Numbers(0, 50), std::vector<std::int64_t>(25, 49), Numbers(50, 25)}), 25.0, "", "",
         "49:25@2.00", ""},
        {"back to an earlier frame", Join({Numbers(0, 50), Numbers(10, 20)}), 25.0, "", "", "",
         "49:1@2.00"},
        {"more than a second missing", Join({Numbers(0, 50), Numbers(100, 20)}), 25.0, "", "", "",
         "49:1@2.00"},
        // Codes not read are neither drops nor repeats.
        {"unreadable pictures", Join({Numbers(0, 10), {kUnreadable, kUnreadable}, Numbers(12, 10)}),
         25.0, "", "", "", ""},
        {"a repeat among unreadable pictures",
         Join({Numbers(0, 10), {kUnreadable}, Numbers(10, 40)}), 25.0, "", "9:1@0.44", "", ""},
    };
    for (const Case& c : cases) {
        const ContinuityReport report = AnalyseContinuity(Pictures(c.frames, c.fps), c.fps, Label);
        EXPECT_EQ(Events(report.dropped), c.dropped) << c.name;
        EXPECT_EQ(Events(report.repeated), c.repeated) << c.name;
        EXPECT_EQ(Events(report.frozen), c.frozen) << c.name;
        EXPECT_EQ(Events(report.jumps), c.jumps) << c.name;
        EXPECT_FALSE(report.converted) << c.name;
    }
}

TEST(Continuity, SaysWhatWasReadAndLabelsTheBreaks) {
    const ContinuityReport report = AnalyseContinuity(
        Pictures(Join({{kUnreadable}, Numbers(7, 93), Numbers(101, 20)}), 25.0), 25.0, Label);
    EXPECT_EQ(report.picturesDecoded, 114);
    EXPECT_EQ(report.framesRead, 113);
    EXPECT_EQ(report.firstFrame, 7);
    EXPECT_EQ(report.lastFrame, 120);
    ASSERT_EQ(report.dropped.size(), 1u);
    EXPECT_EQ(report.dropped[0].timecode, "00:00:03:19");
    EXPECT_EQ(report.sourceFps, 25.0);
}

// The numbers a converter to another rate leaves: each picture shows the
// source's frame nearest its time.
std::vector<std::int64_t> Converted(double from, double to, double seconds) {
    std::vector<std::int64_t> frames;
    for (int i = 0; i < int(seconds * to); ++i) {
        frames.push_back(std::int64_t(double(i) * from / to + 0.5));
    }
    return frames;
}

TEST(Continuity, RateConversionIsItsPatternNotBreaks) {
    struct Rates {
        double from;
        double to;
    };
    // A minute of codes tells a rate from its 1001 rate.
    for (const Rates& r : {Rates{25.0, 30000.0 / 1001}, Rates{24.0, 25.0}, Rates{50.0, 25.0},
                           Rates{30000.0 / 1001, 25.0}, Rates{24000.0 / 1001, 30000.0 / 1001}}) {
        const ContinuityReport report =
            AnalyseContinuity(Pictures(Converted(r.from, r.to, 60.0), r.to), r.to, Label);
        EXPECT_TRUE(report.converted) << r.from << " to " << r.to;
        ASSERT_TRUE(report.sourceFps) << r.from;
        EXPECT_DOUBLE_EQ(*report.sourceFps, r.from) << r.to;
        EXPECT_EQ(Events(report.dropped) + Events(report.repeated) + Events(report.frozen) +
                      Events(report.jumps),
                  "")
            << r.from << " to " << r.to;
    }
    // A few seconds cannot: the rate the source states is taken.
    const auto pictures = Pictures(Converted(30000.0 / 1001, 25.0, 4.0), 25.0);
    EXPECT_EQ(AnalyseContinuity(pictures, 25.0, Label, 30000.0 / 1001).sourceFps, 30000.0 / 1001);
    EXPECT_EQ(AnalyseContinuity(pictures, 25.0, Label, 30.0).sourceFps, 30.0);
    // A freeze after a conversion is still one.
    std::vector<std::int64_t> frames = Converted(25.0, 30000.0 / 1001, 5.0);
    std::fill(frames.begin() + 60, frames.begin() + 90, frames[60]);
    const ContinuityReport report =
        AnalyseContinuity(Pictures(frames, 30000.0 / 1001), 30000.0 / 1001, Label);
    EXPECT_EQ(report.frozen.size(), 1u);
}

TEST(Continuity, TooFewCodesTellNoRate) {
    EXPECT_FALSE(
        AnalyseContinuity(Pictures({kUnreadable, 4, kUnreadable}, 25.0), 25.0, Label).sourceFps);
    const ContinuityReport none = AnalyseContinuity({}, 25.0, Label);
    EXPECT_EQ(none.framesRead, 0);
    EXPECT_FALSE(none.firstFrame);
}

}  // namespace
