// Running testora-host from a test and collecting what it said.
#pragma once

#include <string>
#include <vector>

struct HostResult {
    int exitCode;  // -1 if it did not exit normally
    std::string out;
    std::string err;
};

// Runs testora-host with the arguments (not through a shell).
HostResult RunHost(const std::vector<std::string>& arguments);
