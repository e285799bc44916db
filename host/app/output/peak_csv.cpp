// Peak data as text: no drawing library needed.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host_error.h"
#include "output/peak_plot.h"

namespace host {

void WritePeakCsv(const PeakOverview& overview, OutputFile& out) {
    std::FILE* stream = out.Stream();
    std::fputs("time_s", stream);
    for (const PeakLane& lane : overview.lanes) {
        std::fprintf(stream, ",%s_max,%s_min", lane.name.c_str(), lane.name.c_str());
    }
    std::fputc('\n', stream);
    const std::size_t positions = overview.lanes.empty() ? 0 : overview.lanes[0].maxima.size();
    // Digits enough that neighbouring positions read apart however far from
    // the clip's start: the whole seconds', and three past a position's.
    const double farthest =
        std::max(std::abs(overview.startSeconds),
                 std::abs(overview.startSeconds + double(positions) / overview.peakRate));
    const int digits =
        std::clamp(int(std::ceil(std::log10(std::max(farthest, 1.0)))) +
                       int(std::ceil(std::log10(std::max(overview.peakRate, 1.0)))) + 3,
                   9, 17);
    for (std::size_t j = 0; j < positions; ++j) {
        std::fprintf(stream, "%.*g", digits, overview.startSeconds + double(j) / overview.peakRate);
        for (const PeakLane& lane : overview.lanes) {
            std::fprintf(stream, ",%.9g,%.9g", lane.maxima[j], lane.minima[j]);
        }
        std::fputc('\n', stream);
    }
    if (std::ferror(stream) != 0) {
        throw HostError("cannot write " + out.DisplayName() + ": " + std::strerror(errno));
    }
}

}  // namespace host
