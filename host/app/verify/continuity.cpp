#include "verify/continuity.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace host::verify {
namespace {

struct Readable {
    std::int64_t index;  // in the stream's pictures
    std::int64_t frame;
    double seconds;
};

// The source's frames per picture of the file: 1 unless most seconds of
// pictures hold a step other than one frame a picture (a conversion's
// repeats or skips come all through the clip, where a break comes in a
// second or two), then the least-squares slope over every picture.
double FramesPerPicture(const std::vector<Readable>& read, double fileFps) {
    const auto window = std::max<std::int64_t>(2, std::llround(fileFps));
    std::int64_t windows = 0;
    std::int64_t irregular = 0;
    std::int64_t current = -1;  // the window of the last step looked at
    bool flagged = false;
    for (std::size_t i = 1; i < read.size(); ++i) {
        const std::int64_t w = read[i].index / window;
        if (w != current) {
            irregular += flagged ? 1 : 0;
            ++windows;
            current = w;
            flagged = false;
        }
        flagged = flagged || read[i].frame - read[i - 1].frame != read[i].index - read[i - 1].index;
    }
    irregular += flagged ? 1 : 0;
    // A second or less of pictures cannot tell a conversion from a break.
    if (windows < 2 || irregular * 2 <= windows) {
        return 1.0;
    }
    // The least-squares line through every picture's frame against its
    // place: a conversion's rounding averages out.
    double meanX = 0.0;
    double meanY = 0.0;
    for (const Readable& r : read) {
        meanX += double(r.index);
        meanY += double(r.frame);
    }
    meanX /= double(read.size());
    meanY /= double(read.size());
    double xx = 0.0;
    double xy = 0.0;
    for (const Readable& r : read) {
        xx += (double(r.index) - meanX) * (double(r.index) - meanX);
        xy += (double(r.index) - meanX) * (double(r.frame) - meanY);
    }
    return xx > 0.0 && xy > 0.0 ? xy / xx : 1.0;
}

}  // namespace

std::optional<double> NominalRate(double estimate) {
    static constexpr std::array<double, 11> kRates = {24000.0 / 1001, 24.0,  25.0, 30000.0 / 1001,
                                                      30.0,           48.0,  50.0, 60000.0 / 1001,
                                                      60.0,           100.0, 120.0};
    std::optional<double> nearest;
    for (double rate : kRates) {
        const double off = std::abs(estimate / rate - 1.0);
        if (off <= kNominalShare && (!nearest || off < std::abs(estimate / *nearest - 1.0))) {
            nearest = rate;
        }
    }
    return nearest;
}

ContinuityReport AnalyseContinuity(const std::vector<CodedPicture>& pictures, double fileFps,
                                   const TimecodeLabel& label, std::optional<double> stated) {
    ContinuityReport report;
    report.picturesDecoded = std::int64_t(pictures.size());
    report.fileFps = fileFps;
    std::vector<Readable> read;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].frame) {
            read.push_back({std::int64_t(i), *pictures[i].frame, pictures[i].seconds});
        }
    }
    report.framesRead = std::int64_t(read.size());
    if (read.empty()) {
        return report;
    }
    report.firstFrame = read.front().frame;
    report.lastFrame = read.back().frame;
    if (read.size() < 2 || !(fileFps > 0.0)) {
        return report;
    }
    const double ratio = FramesPerPicture(read, fileFps);
    const double estimate = ratio * fileFps;
    if (ratio == 1.0) {
        report.sourceFps = fileFps;
    } else if (stated && std::abs(estimate / *stated - 1.0) <= kNominalShare) {
        report.sourceFps = *stated;
    } else {
        report.sourceFps = NominalRate(estimate).value_or(estimate);
    }
    report.converted = std::abs(*report.sourceFps / fileFps - 1.0) > kSameRateShare;
    const double r = *report.sourceFps / fileFps;
    // The largest advance a picture makes, and the most pictures a frame is
    // shown on, at the conversion's ratio (1 and 1 without one).
    const auto mostStep = std::int64_t(std::ceil(r - 1e-6));
    const auto mostShown = std::int64_t(std::ceil(1.0 / r - 1e-6));
    const auto frozenPictures = std::int64_t(std::llround(kFrozenSeconds * fileFps));
    const double jumpFrames = kJumpSeconds * *report.sourceFps;

    auto event = [&](std::int64_t frame, std::int64_t count, std::int64_t to, double seconds) {
        return ContinuityEvent{frame, count, to, seconds, label ? label(seconds) : ""};
    };
    for (std::size_t a = 0; a < read.size();) {
        // A run of pictures showing one frame, unreadable ones inside it counted.
        std::size_t b = a;
        while (b + 1 < read.size() && read[b + 1].frame == read[a].frame) {
            ++b;
        }
        const std::int64_t frame = read[a].frame;
        const std::int64_t extra = read[b].index - read[a].index + 1 - mostShown;
        if (extra > 0) {
            // The first picture past those the frame is shown on.
            const auto first = std::size_t(read[a].index + mostShown);
            const double at = first < pictures.size() ? pictures[first].seconds : read[b].seconds;
            (extra >= frozenPictures ? report.frozen : report.repeated)
                .push_back(event(frame, extra, frame, at));
        }
        if (b + 1 >= read.size()) {
            break;
        }
        const Readable& next = read[b + 1];
        const std::int64_t advance = next.frame - frame;
        const std::int64_t gap = next.index - read[b].index;  // pictures
        // Frames the advance skips beyond what the pictures between show;
        // a frame held in place of the next ones (a freeze over the
        // pictures, the clip's time kept) skipped as many as it was held.
        std::int64_t missing = advance - mostStep * gap;
        if (extra > 0 && missing > 0) {
            missing -= std::min(missing, extra);
        }
        if (advance < 0 || double(missing) > jumpFrames) {
            report.jumps.push_back(event(frame, 1, next.frame, next.seconds));
        } else if (missing > 0) {
            report.dropped.push_back(event(frame, missing, next.frame, next.seconds));
        } else if (!report.converted && missing < 0 && advance > 0) {
            // Fewer frames than pictures, among pictures whose code was not read.
            report.repeated.push_back(event(frame, -missing, frame, next.seconds));
        }
        a = b + 1;
    }
    return report;
}

}  // namespace host::verify
