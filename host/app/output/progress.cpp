#include "output/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/terminal.h"

namespace host {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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

}  // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, double secondsLeft) {
    const double share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(share * kBarWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                       "]  " + std::to_string(done) + "/" + std::to_string(total) + " frames";
    if (secondsLeft >= 0.0 && std::isfinite(secondsLeft)) {
        line += "  " + ClockText(secondsLeft) + " left";
    }
    return line;
}

Progress::Progress(std::FILE* out, std::int64_t total, bool enabled)
    : mOut(out), mTotal(total), mEnabled(enabled) {}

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
    if (done < mTotal && now - mLastDraw < kRedrawInterval) {
        return;
    }
    mLastDraw = now;
    const double elapsed = std::chrono::duration<double>(now - mStart).count();
    const double left = done > 0 ? elapsed / double(done) * double(mTotal - done) : -1.0;
    // Carriage return, the line, then erase whatever a longer line left.
    std::fprintf(mOut, "\r%s\033[K", ProgressLine(done, mTotal, left).c_str());
    std::fflush(mOut);
}

bool ProgressWanted(bool quiet) {
    return !quiet && platform::StandardErrorIsTerminal();
}

}  // namespace host
