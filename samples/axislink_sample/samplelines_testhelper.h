// The lines the sample prints when every step gave the expected result on the
// simulated default machine (shared by the class and the flat tests).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void ExpectTheSampleLines(const std::string& out, int port) {
    const std::vector<std::string> expected = {
        "axislink_sample: connecting to 127\\.0\\.0\\.1 port " + std::to_string(port),
        "connected: protocol 2022010501, [1-9][0-9]* logical axes, [1-9][0-9]* physical axes, [1-9][0-9]* threads, "
        "[1-9][0-9]* Hz",
        "thread 0: SET_AXIS_MAP axis 0 -> CAN 1 channel 0; axis 1 -> CAN 1 channel 1",
        "thread 0: SET_IOOUT_MAP output 0 -> CAN 10 channel 1 pin 0",
        "thread 0: limits vel 1000 acc 10000 jerk 100000 on axes 0 and 1",
        "thread 0: TGO axis 0 to 1000, TGO axis 1 to -500, TILL_MUTIAXIS_STOP axes 0 1, SET_OUTPUT_IO output 0 = 1",
        "positions: logical 1000\\.000 -500\\.000, output 1000\\.000 -500\\.000",
        "output 0 = 1",
        "thread 0: SET_OUTPUT_IO output 0 = 0",
        "output 0 = 0",
        "server cycles: [1-9][0-9]*",
        "errors: none",
        "done",
    };
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), expected.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << "line " << i << ": " << lines[i];
}
