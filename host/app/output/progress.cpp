/*
 * Builds the progress line as text and keeps it drawn in place on a terminal. ProgressLine depends
 * on nothing but its arguments, while Progress feeds it the time since construction and the width
 * read at each redraw. Update may be called as often as the caller likes, since it limits its own
 * drawing, and destruction wipes the line.
 */
#include "output/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/terminal.h"

namespace host {
namespace {

constexpr int kMinBar = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // ten a second at most

// Rounds up, so 0.2 seconds left reads 0:01 and not 0:00; 3725 seconds reads 1:02:05. The value
// must be finite, as the cast to an integer is undefined otherwise; ProgressLine checks that
// first.
std::string ClockText(double seconds) {
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t rest = whole % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(rest));
    }
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string ProgressLine(const ProgressState& state, int columns) {
    const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    const std::string count =
        std::to_string(state.done) + "/" + std::to_string(state.total) + " frames";
    // Dropped in this order when the line is too wide.
    std::string speed;
    std::string rate;
    std::string left;
    if (state.done > 0 && state.elapsedSeconds > 0.0) {
        const double fps = double(state.done) / state.elapsedSeconds;
        rate = Fixed(fps, fps < 10.0 ? 1 : 0) + " fps";
        if (state.clipFrameRate > 0.0) {
            const double times = fps / state.clipFrameRate;
            speed = Fixed(times, times < 10.0 ? 2 : 1) + "x";
        }
        const double secondsLeft = double(state.total - state.done) / fps;
        if (std::isfinite(secondsLeft)) {
            left = ClockText(secondsLeft) + " left";
        }
    }
    // Reads the parts by reference, so clearing one and calling again gives the shorter line.
    const auto words = [&] {
        std::string text = count;
        for (const std::string* part : {&rate, &speed, &left}) {
            if (!part->empty()) {
                text += "  " + *part;
            }
        }
        return text;
    };
    std::string text = words();
    for (std::string* part : {&speed, &rate}) {
        // The 4 counts the two brackets and the two spaces after the bar: 40 characters of words
        // need a width of 54 to keep a bar of 10.
        if (text.size() + 4 + kMinBar <= width) {
            break;
        }
        part->clear();
        text = words();
    }
    if (text.size() + 4 + kMinBar <= width) {
        const std::size_t bar = width - text.size() - 4;
        // The clamp keeps filled from exceeding bar, whose unsigned difference would wrap. 40 of
        // 125 frames in a bar of 20 gives 6.4, drawn as 6 marks; a total of 0 draws a full bar.
        const double share =
            state.total > 0 ? std::clamp(double(state.done) / double(state.total), 0.0, 1.0) : 1.0;
        const auto filled = static_cast<std::size_t>(share * double(bar));
        text = "[" + std::string(filled, '#') + std::string(bar - filled, '.') + "]  " + text;
    }
    return text.substr(0, width);
}

Progress::Progress(std::FILE* out, std::int64_t total, double clipFrameRate, bool enabled)
    : mOut(out), mTotal(total), mClipFrameRate(clipFrameRate), mEnabled(enabled) {}

Progress::~Progress() {
    if (mEnabled) {
        std::fputs("\r\033[K", mOut);
        std::fflush(mOut);
    }
}

void Progress::Update(std::int64_t done) {
    if (!mEnabled) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // The last frame is drawn however recent the previous redraw, so the line doesn't stop short
    // of the total.
    if (done < mTotal && now - mLastDraw < kRedrawInterval) {
        return;
    }
    mLastDraw = now;
    const ProgressState state{done, mTotal, std::chrono::duration<double>(now - mStart).count(),
                              mClipFrameRate};
    // Carriage return, the line, then erase whatever a longer line left.
    std::fprintf(mOut, "\r%s\033[K", ProgressLine(state, platform::StandardErrorColumns()).c_str());
    std::fflush(mOut);
}

bool ProgressWanted(bool quiet) {
    return !quiet && platform::StandardErrorIsTerminal();
}

}  // namespace host
