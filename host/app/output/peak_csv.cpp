// Peak data as text: no drawing library needed.
#include <cstdio>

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
    for (std::size_t j = 0; j < positions; ++j) {
        std::fprintf(stream, "%.9g", overview.startSeconds + double(j) / overview.peakRate);
        for (const PeakLane& lane : overview.lanes) {
            std::fprintf(stream, ",%.9g,%.9g", lane.maxima[j], lane.minima[j]);
        }
        std::fputc('\n', stream);
    }
    if (std::ferror(stream) != 0) {
        throw HostError("cannot write " + out.DisplayName());
    }
}

}  // namespace host
