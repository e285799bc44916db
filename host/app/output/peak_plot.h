// Peak data drawn as an editor draws an audio overview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_file.h"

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

// A PNG of width pixels: one lane per channel, in the order given, labelled
// with its name; its max/min envelope filled around a zero line on a dB
// scale (0 dB full scale at the lane's edges, -48 dB at the zero line, marks
// at 0 and -36 dB), dashed lines at the identification tones' level, and a time
// axis in seconds below. Drawing costs one pass over the positions and one
// rectangle per pixel column. HostError if cairo fails.
void WritePeakPng(const PeakOverview& overview, std::int32_t width, OutputFile& out);

// time_s, then each lane's max and min, one row per position.
void WritePeakCsv(const PeakOverview& overview, OutputFile& out);

}  // namespace host
