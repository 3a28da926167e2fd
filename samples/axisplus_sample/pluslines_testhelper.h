// The lines the AxisPlus sample prints when every step gave the expected
// result on the simulated default machine (its own test and the run
// script's test).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "samples/axislink_sample/samplelines_testhelper.h"  // Lines

// The patterns of the lines, in order.
inline const std::vector<std::string>& AxisPlusSamplePatterns() {
    static const std::vector<std::string> patterns = {
        "axisplus_sample: connecting to 127\\.0\\.0\\.1 port 3233",
        "connected; controller rebuilt; InitDevice_PC_Controler = 1",
        // The scan thread is the last of the default machine's 32 threads.
        "buffer sync on scan thread 31",
        "disconnect action: pause axis 0, output 0 = 0",
        "SGO_INCREASE axis 0 by 100: (-?[0-9]+\\.[0-9]{3}) -> (-?[0-9]+\\.[0-9]{3})",
        "SGO_CIRCULAR axis 1 from 350 to 10 \\(range 360\\): 370\\.000",
        "sync object [0-9]+: thread 1 waited, axis 2 moved 50 after the signal",
        "outputs: output 0 = 1, output 0 = 0",
        "curve 2: 4 commands, finished, mark 4, register [0-9]+ = 7\\.000",
        "general stop, disconnect action cleared, buffer sync stopped",
        "done",
    };
    return patterns;
}

// Every line matches its pattern, and the move's end is its start + 100.
inline void ExpectTheAxisPlusSampleLines(const std::vector<std::string>& lines) {
    const std::vector<std::string>& patterns = AxisPlusSamplePatterns();
    ASSERT_EQ(lines.size(), patterns.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(lines[i], m, std::regex(patterns[i]))) << "line " << i << ": " << lines[i];
        if (i == 4 && m.size() == 3) {
            EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), 100.0, 0.0015) << lines[i];
        }
    }
}

inline void ExpectTheAxisPlusSampleLines(const std::string& out) {
    ExpectTheAxisPlusSampleLines(Lines(out));
}
