// Peak data drawn as an editor draws an audio overview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"

namespace host {

// One channel's peaks: position j spans [startSeconds + j / peakRate, ...).
struct PeakLane {
    std::string name;
    std::vector<float> maxima;
    std::vector<float> minima;
};

struct PeakOverview {
    double startSeconds;
    double peakRate;  // positions per second
    std::vector<PeakLane> lanes;
};

// A PNG of width pixels: one lane per channel, labelled with its name, its
// max/min envelope filled around a zero line (full scale at the lane's
// edges), and a time axis in seconds below. HostError if cairo fails.
void WritePeakPng(const PeakOverview& overview, std::int32_t width, OutputFile& out);

// time_s, then each lane's max and min, one row per position.
void WritePeakCsv(const PeakOverview& overview, OutputFile& out);

}  // namespace host
