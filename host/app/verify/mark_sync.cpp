/*
 * Works out how late or early the sound runs against the picture from two lists of marks. A first
 * pass over the accents alone gives a rough offset, which a second pass uses to choose a picture
 * mark for each sound mark. The pairs, sorted by picture time, are then checked against the sync
 * windows, split where the offset steps, and fitted with a line up to the first step. That line
 * gives the drift and refines the reported offset.
 */
#include "verify/mark_sync.h"

#include <algorithm>
#include <cmath>

namespace host::verify {
namespace {

// The nearest mark of the kind to seconds, within most; null when none.
const FoundMark* Nearest(const std::vector<FoundMark>& marks, double seconds, bool accent,
                         double most) {
    const FoundMark* best = nullptr;
    for (const FoundMark& mark : marks) {
        // Both comparisons are strict: a mark exactly `most` away is left out, and of two equally
        // near the earlier in the list wins.
        if (mark.accent == accent && std::abs(mark.seconds - seconds) < most &&
            (best == nullptr ||
             std::abs(mark.seconds - seconds) < std::abs(best->seconds - seconds))) {
            best = &mark;
        }
    }
    return best;
}

double Median(std::vector<double> values) {
    // Needs at least one value, as an empty list has no middle to dereference. An even count gives
    // the upper of the two middle values: 1, 2, 3, 4 gives 3.
    auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

bool Within(const SyncWindow& window, double offsetMs) {
    return offsetMs >= -window.earlyMs && offsetMs <= window.lateMs;
}

std::optional<MarkSyncResult> MeasureMarkSync(const std::vector<FoundMark>& pictures,
                                              const std::vector<FoundMark>& sounds, int accentEvery,
                                              int sampleRate) {
    if (accentEvery <= 0 || sampleRate <= 0) {
        return std::nullopt;
    }
    std::vector<double> rough;
    for (const FoundMark& sound : sounds) {
        if (!sound.accent) {
            continue;
        }
        if (const FoundMark* picture = Nearest(pictures, sound.seconds, true, accentEvery / 2.0)) {
            rough.push_back(sound.seconds - picture->seconds);
        }
    }
    // Without an accent (a clip shorter than the accents' spacing), the
    // marks are paired as they come.
    const double roughSeconds = rough.empty() ? 0.0 : Median(rough);
    struct Pair {
        double pictureSeconds;
        double offsetMs;
    };
    std::vector<Pair> pairs;
    for (const FoundMark& sound : sounds) {
        // With a rough offset of 1.2 s, a sound at 4.2 s is looked up at 3.0 s and so misses the
        // picture mark at 4 s. The offset stored is still taken from the unshifted times.
        if (const FoundMark* picture =
                Nearest(pictures, sound.seconds - roughSeconds, sound.accent, 0.5)) {
            pairs.push_back({picture->seconds, (sound.seconds - picture->seconds) * 1000.0});
        }
    }
    if (pairs.empty()) {
        return std::nullopt;
    }
    // The step test, the run and its span all compare neighbours in time, so they depend on this
    // order.
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return a.pictureSeconds < b.pictureSeconds; });
    MarkSyncResult result;
    result.pairs = pairs.size();
    result.offsetMs = pairs.front().offsetMs;
    for (std::size_t w = 0; w < kSyncWindowCount; ++w) {
        result.within[w] = true;
    }
    // The first run of pairs whose offsets follow on; a step starts another.
    std::size_t run = pairs.size();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        result.offsetsMs.push_back(pairs[i].offsetMs);
        for (std::size_t w = 0; w < kSyncWindowCount; ++w) {
            result.within[w] = result.within[w] && Within(kSyncWindows[w], pairs[i].offsetMs);
        }
        if (i > 0 && std::abs(pairs[i].offsetMs - pairs[i - 1].offsetMs) > kOffsetStepMs) {
            result.changes.push_back({pairs[i].pictureSeconds, pairs[i].offsetMs});
            // The minimum keeps the first step: offsets 10.0, 10.1, 12.0 and 15.0 ms give two
            // changes and a run of 2.
            run = std::min(run, i);
        }
    }
    if (run < 2) {
        return result;
    }
    // The offset's least-squares slope over the run: ms per second is
    // parts in a thousand.
    double meanX = 0.0;
    double meanY = 0.0;
    for (std::size_t i = 0; i < run; ++i) {
        meanX += pairs[i].pictureSeconds;
        meanY += pairs[i].offsetMs;
    }
    meanX /= double(run);
    meanY /= double(run);
    double xx = 0.0;
    double xy = 0.0;
    for (std::size_t i = 0; i < run; ++i) {
        xx += (pairs[i].pictureSeconds - meanX) * (pairs[i].pictureSeconds - meanX);
        xy += (pairs[i].pictureSeconds - meanX) * (pairs[i].offsetMs - meanY);
    }
    result.spanSeconds = pairs[run - 1].pictureSeconds - pairs.front().pictureSeconds;
    // Zero when the run's pairs all share one picture time; driftPpm then stays empty.
    if (xx > 0.0) {
        const double slope = xy / xx;  // ms per s
        result.driftPpm = slope * 1000.0;
        // The offset at the first pair, from the line: finer than one pair.
        result.offsetMs = meanY + slope * (pairs.front().pictureSeconds - meanX);
        // An offset growing 0.6 ms over 60 s is 0.01 ms per s, or 10 ppm; 0.6 ms also exceeds two
        // samples (0.042 ms at 48 kHz), so it counts as drift.
        const double movedMs = std::abs(slope) * result.spanSeconds;
        result.drifts =
            std::abs(*result.driftPpm) > kDriftPpm && movedMs > 2000.0 / double(sampleRate);
    }
    return result;
}

}  // namespace host::verify
