/*
 * Lays silence and marks over a rendered audio signal. The constructor turns the leader and sync
 * plans into sample positions and one list of marks, which do not change afterwards. Fill works
 * out any span from them and keeps no position between calls. Within a span, signal and silence
 * are written first and the marks then overwrite them.
 */
#include "export/audio_marks.h"

#include <algorithm>

namespace host {

AudioMarks::AudioMarks(const std::optional<marks::LeaderPlan>& leader, bool sync,
                       std::vector<std::size_t> syncChannels, marks::Rate rate,
                       std::int32_t sampleRate, std::int64_t programmeFrames)
    : mSyncChannels(std::move(syncChannels)), mSampleRate(sampleRate), mLeader(leader.has_value()) {
    std::int64_t programmeFrame = 0;
    if (leader) {
        mSilentFrom = marks::FirstSampleOfFrame(leader->slateFrame, rate, sampleRate);
        programmeFrame = leader->programmeFrame;
        mProgrammeAt = marks::FirstSampleOfFrame(programmeFrame, rate, sampleRate);
        for (const marks::CountdownMark& mark : leader->marks) {
            mMarks.push_back(ToneMark{mark.firstSample, mark.samples, marks::kPipHz, true});
        }
    }
    // Fill searches mMarks by binary search, so the list must stay in time order: the leader's
    // pips go in first, then the marks counted from the programme's first frame.
    if (sync) {
        for (const marks::SyncMark& mark :
             marks::SyncMarks(programmeFrames, rate, sampleRate, programmeFrame)) {
            mMarks.push_back(ToneMark{mark.firstSample, mark.samples, mark.frequency, false});
        }
    }
}

void AudioMarks::Fill(std::int64_t first, std::int64_t count, std::size_t channelCount,
                      float* const* channels, const Render& render) const {
    const std::int64_t end = first + count;
    // The buffers from sample `from` on, the guard as it is.
    std::vector<float*> at(channels, channels + channelCount + 1);
    // Every call rewrites the same pointer array, so a result is valid only until the next call.
    // The last entry, the guard, is never shifted.
    const auto offset = [&](std::int64_t from) {
        for (std::size_t c = 0; c < channelCount; ++c) {
            at[c] = channels[c] + (from - first);
        }
        return at.data();
    };
    if (!mLeader) {
        render(first, count, channels);
    } else {
        // The bars' signal, the leader's silence, the programme's signal.
        const std::int64_t barsEnd = std::min(end, mSilentFrom);
        if (first < barsEnd) {
            render(first, barsEnd - first, offset(first));
        }
        // With silence from 48000 and the programme at 96000, a span of 2000 from 47000 renders
        // 1000 samples, clears offsets 1000 to 2000 and leaves the programme part empty.
        const std::int64_t silentFrom = std::max(first, mSilentFrom);
        const std::int64_t silentEnd = std::min(end, mProgrammeAt);
        for (std::size_t c = 0; c < channelCount && silentFrom < silentEnd; ++c) {
            std::fill(channels[c] + (silentFrom - first), channels[c] + (silentEnd - first), 0.0f);
        }
        const std::int64_t programmeFrom = std::max(first, mProgrammeAt);
        if (programmeFrom < end) {
            // Sample 96500 of that clip is position 500 of the programme's signal.
            render(programmeFrom - mProgrammeAt, end - programmeFrom, offset(programmeFrom));
        }
    }
    // The marks that end after first, in order, up to the first that starts at end.
    auto mark = std::lower_bound(
        mMarks.begin(), mMarks.end(), first,
        [](const ToneMark& m, std::int64_t at) { return m.firstSample + m.samples <= at; });
    for (; mark != mMarks.end() && mark->firstSample < end; ++mark) {
        const std::int64_t from = std::max(first, mark->firstSample);
        const std::int64_t to = std::min(end, mark->firstSample + mark->samples);
        for (std::size_t c = 0; c < channelCount; ++c) {
            if (!mark->everyChannel && !mSyncChannels.empty() &&
                std::find(mSyncChannels.begin(), mSyncChannels.end(), c) == mSyncChannels.end()) {
                continue;
            }
            // The tone is counted from the mark's own start, not the span's, so a mark split
            // between two calls continues without a jump in phase.
            for (std::int64_t s = from; s < to; ++s) {
                channels[c][s - first] =
                    marks::MarkToneSample(mark->frequency, s - mark->firstSample, mSampleRate);
            }
        }
    }
}

}  // namespace host
