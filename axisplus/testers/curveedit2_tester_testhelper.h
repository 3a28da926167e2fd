// Trajectory records for the tests of curve editor 2's tester, written by
// the curve editor's recording.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "standins/vireo/vireo_testhelper.h"

namespace testerstest {

// A record of two lines on axes 0 and 1 ending at (endX, 0), written to path.
inline void WriteRecord(const std::string& path, double endX) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CCurve_Edit e;
    curve_test::SetAxes(e, {0, 1});
    curve_test::Line(e, {0, 1}, {0, 0}, 5, 5);
    curve_test::Line(e, {0, 1}, {endX, 0}, 5, 0);
    ASSERT_EQ(e.Save2LogFile(0, vireotest::W(path).c_str()), 1);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

// A record file that is no table: its bytes do not parse as CSV.
inline const char kNotCsvRecord[] = "1,\"2\"x\r\n";

}  // namespace testerstest
