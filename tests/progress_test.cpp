// The progress line's text.
#include "output/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, LineShowsBarCountAndTimeLeft) {
    struct Case {
        std::int64_t done;
        std::int64_t total;
        double secondsLeft;
        const char* line;
    };
    const Case cases[] = {
        {0, 125, -1.0, "[..............................]  0/125 frames"},
        {50, 125, 3.2, "[############..................]  50/125 frames  0:04 left"},
        {125, 125, 0.0, "[##############################]  125/125 frames  0:00 left"},
        {1, 90000, 3725.0, "[..............................]  1/90000 frames  1:02:05 left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::ProgressLine(c.done, c.total, c.secondsLeft), c.line) << c.done;
    }
}

}  // namespace
