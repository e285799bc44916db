// The two kinds of failure testora-host reports, each with its exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

inline constexpr int kExitFailure = 1;  // the module or the system failed
inline constexpr int kExitUsage = 2;    // bad flags, values or paths from the user

// Something the user asked for cannot be done as asked.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The module or the system did not do what a host expects.
class HostError : public std::runtime_error {
  public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace host
