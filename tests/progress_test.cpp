// The progress line's text: its parts, and how it fits the terminal.
#include "output/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, LineShowsBarCountRateSpeedAndTimeLeftWithinTheWidth) {
    struct Case {
        host::ProgressState state;
        int columns;
        const char* line;
    };
    const Case cases[] = {
        // Nothing done yet: no rate, no time left.
        {{0, 125, 0.0, 25.0}, 50, "[.................................]  0/125 frames"},
        {{50, 125, 1.0, 25.0}, 60, "[######..........]  50/125 frames  50 fps  2.00x  0:02 left"},
        {{50, 125, 1.0, 25.0},
         80,
         "[##############......................]  50/125 frames  50 fps  2.00x  0:02 left"},
        {{125, 125, 2.0, 25.0}, 60, "[###############]  125/125 frames  62 fps  2.50x  0:00 left"},
        {{1, 90000, 4.0, 25.0}, 60, "[..........]  1/90000 frames  0.2 fps  0.01x  99:59:56 left"},
        // Narrower: the speed goes, then the rate, then the bar; last, the
        // line is cut.
        {{50, 125, 1.0, 25.0}, 53, "[######..........]  50/125 frames  50 fps  0:02 left"},
        {{50, 125, 1.0, 25.0}, 46, "[######...........]  50/125 frames  0:02 left"},
        {{50, 125, 1.0, 25.0}, 40, "[####.......]  50/125 frames  0:02 left"},
        {{50, 125, 1.0, 25.0}, 30, "50/125 frames  0:02 left"},
        {{50, 125, 1.0, 25.0}, 11, "50/125 fra"},
        // A clip rate not known: no speed.
        {{50, 125, 1.0, 0.0}, 60, "[#########..............]  50/125 frames  50 fps  0:02 left"},
    };
    for (const Case& c : cases) {
        const std::string line = host::ProgressLine(c.state, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LT(line.size(), std::size_t(c.columns)) << c.columns;
    }
}

}  // namespace
