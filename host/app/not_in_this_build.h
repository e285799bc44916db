// What a build without one of testora-host's optional parts says when a
// command or an output that needs it is asked for: exit 2, as for any
// request that cannot be done as asked.
#pragma once

#include <string>

#include "host_error.h"

namespace host {

#if defined(_WIN32)
inline constexpr const char* kThisBuild = "the Windows build";
#else
inline constexpr const char* kThisBuild = "this build";
#endif

// "WHAT is not in this build (it needs NEEDS); INSTEAD".
[[noreturn]] inline void NotInThisBuild(const std::string& what, const std::string& needs,
                                        const std::string& instead = "") {
    throw UsageError(what + " is not in " + kThisBuild + " (it needs " + needs + ")" +
                     (instead.empty() ? "" : "; " + instead));
}

}  // namespace host
