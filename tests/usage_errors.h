// Commands that must fail as usage errors: exit code 2, a message on
// stderr, and nothing left in the output directory.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"

inline void ExpectUsageError(const std::vector<std::string>& arguments, const std::string& message,
                             const ScratchDirectory& dir) {
    const HostResult result = RunHost(arguments);
    const std::string what = ::testing::PrintToString(arguments);
    EXPECT_EQ(result.exitCode, 2) << what << "\n" << result.err;
    EXPECT_THAT(result.err, ::testing::HasSubstr(message)) << what;
    EXPECT_THAT(dir.Files(), ::testing::IsEmpty()) << what;
}

// Each case has the members arguments and message.
template <typename Cases>
void ExpectUsageErrors(const Cases& cases, const ScratchDirectory& dir) {
    for (const auto& c : cases) {
        ExpectUsageError(c.arguments, c.message, dir);
    }
}
