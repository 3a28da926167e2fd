// Radius compensation of the plane curves of a curve file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"
#include "testsupport/boxcapture.h"

using namespace curve_format_test;
using F = CCurve_Format;

namespace {

struct Pt {
    double x, y;
};

std::string CurveJson(const std::vector<Pt>& pts, int firstUser = 1) {
    std::ostringstream s;
    s.precision(17);
    s << R"({"smooth_curve": [)";
    for (size_t i = 0; i < pts.size(); ++i)
        s << (i ? ", " : "") << R"({"user_index": )" << firstUser + static_cast<int>(i) << R"(, "point": [)"
          << pts[i].x << ", " << pts[i].y << "]}";
    s << "]}";
    return s.str();
}

std::string FileJson(const std::vector<std::string>& curves, const std::string& exVar) {
    std::string s = R"({"curve_list": [)";
    for (size_t i = 0; i < curves.size(); ++i) s += (i ? ", " : "") + curves[i];
    return s + R"(], "ex_var": )" + exVar + "}";
}

struct Result {
    int r = 0;
    bool bWritten = false;
    F out;
};

Result Compensate(const std::string& json) {
    ScratchDir dir;
    const std::string in = dir.Path("in.json"), out = dir.Path("out.json");
    WriteJson(in, json);
    Result res;
    res.r = F::Curve_Radius_Compensation(WPath(in).c(), WPath(out).c());
    res.bWritten = Exists(out);
    if (res.bWritten) {
        EXPECT_EQ(Load(res.out, out), 1);
    }
    return res;
}

double Dist(const CMyArray<double>& p, Pt q) { return std::hypot(p[0] - q.x, p[1] - q.y); }


// The offset's position queries need the process axis count a connection sets.
class CurveRadiusCompensation : public zrplus::InProcessMachine {};

}  // namespace

TEST_F(CurveRadiusCompensation, RefusedFilesGiveZeroAndNoOutput) {
    const std::string line = CurveJson({{0, 0}, {10, 0}});
    struct Case {
        const char* name;
        std::string json;
        bool bBox;
    } cases[] = {
        {"ex_var empty", FileJson({line}, "[]"), true},
        {"ex_var of two values", FileJson({line}, "[1, 2]"), true},
        {"a later point of three coordinates",
         FileJson({R"({"smooth_curve": [{"point": [0, 0]}, {"point": [5, 0]}, {"point": [10, 0, 1]}]})"}, "[1]"),
         false},
        {"a first point of one coordinate", FileJson({R"({"smooth_curve": [{"point": [0]}, {"point": [5, 0]}]})"}, "[1]"),
         false},
        {"a curve without points", FileJson({R"({"smooth_curve": []})"}, "[1]"), false},
        {"an empty first curve before another", FileJson({R"({"smooth_curve": []})", line}, "[1]"), false},
        {"broken text", R"({"curve_list": [)", false},
        {"a radius that is not a number", FileJson({line}, "[null]"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrtest::BoxCapture boxes;
        const Result res = Compensate(c.json);
        EXPECT_EQ(res.r, 0);
        EXPECT_FALSE(res.bWritten);
        const auto texts = boxes.Texts();
        if (c.bBox) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], u"ex_var 长度应为 1 , ex_var[0] 是指定的补偿值 。");
        }
    }
    ScratchDir dir;
    EXPECT_EQ(F::Curve_Radius_Compensation(WPath(dir.Path("missing.json")).c(), WPath(dir.Path("o.json")).c()), 0);
    EXPECT_FALSE(Exists(dir.Path("o.json")));
}

TEST_F(CurveRadiusCompensation, AStraightLineIsOffsetToTheSideTheSignSelectsAndClosePointsMapOntoTheirRepresentative) {
    // Point 3 lies within the close-point distance of point 2 and is reduced onto it.
    const std::string line = CurveJson({{0, 0}, {5, 0}, {5.00001, 0}, {10, 0}});
    for (double r : {1.5, -1.5}) {
        SCOPED_TRACE(r);
        const Result res = Compensate(FileJson({line}, "[" + std::to_string(r) + "]"));
        ASSERT_EQ(res.r, 1);
        EXPECT_TRUE(res.out.msg == u"完成半径补偿");
        ASSERT_EQ(res.out.ex_var.GetSize(), 1);
        EXPECT_EQ(res.out.ex_var[0], r);
        ASSERT_EQ(res.out.curve_list.GetSize(), 1);
        const auto& pts = res.out.curve_list[0].smooth_curve;
        ASSERT_EQ(pts.GetSize(), 3);
        const int users[] = {1, 2, 4};
        const double xs[] = {0, 5, 10};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(pts[k].point.GetSize(), 2);
            EXPECT_NEAR(pts[k].point[0], xs[k], 1e-6);
            EXPECT_NEAR(pts[k].point[1], -r, 1e-6);  // r > 0: to the right of the direction of travel
            EXPECT_EQ(pts[k].user_index, users[k]);
            EXPECT_EQ(pts[k].point_index, k);
        }
    }
}

TEST_F(CurveRadiusCompensation, CornersAreCutInsideAndJoinedByAnArcOfTheRadiusOutside) {
    const Pt corner{10, 0};
    const std::string a = CurveJson({{0, 0}, {10, 0}}, 1), b = CurveJson({{10, 0}, {10, 10}}, 3);
    const std::string single = CurveJson({{10, 0}}, 9);
    struct Case {
        const char* name;
        std::vector<std::string> curves;
        double r;
        int nCurves;  // 3: piece, connector, piece; 2: two trimmed pieces; 1: one piece
    } cases[] = {
        {"outer corner", {a, b}, 2.0, 3},
        {"inner corner", {a, b}, -2.0, 2},
        {"a one-point curve between is no neighbour", {a, single, b}, 2.0, 3},
        {"a one-point curve between, inner", {a, single, b}, -2.0, 2},
        {"a one-point last curve is skipped", {a, single}, 2.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result res = Compensate(FileJson(c.curves, "[" + std::to_string(c.r) + "]"));
        ASSERT_EQ(res.r, 1);
        ASSERT_EQ(res.out.curve_list.GetSize(), c.nCurves);
        const double r = c.r;
        int idx = 0;
        for (int ci = 0; ci < c.nCurves; ++ci)
            for (int k = 0; k < res.out.curve_list[ci].smooth_curve.GetSize(); ++k)
                EXPECT_EQ(res.out.curve_list[ci].smooth_curve[k].point_index, idx++);
        const auto& first = res.out.curve_list[0].smooth_curve;
        for (int k = 0; k < first.GetSize(); ++k) EXPECT_NEAR(first[k].point[1], -r, 1e-6);
        EXPECT_EQ(first[0].user_index, 1);
        if (c.nCurves == 1) {
            EXPECT_NEAR(first.GetEndData().point[0], 10.0, 1e-6);
            continue;
        }
        const auto& last = res.out.curve_list[c.nCurves - 1].smooth_curve;
        for (int k = 0; k < last.GetSize(); ++k) EXPECT_NEAR(last[k].point[0], 10.0 + r, 1e-6);
        EXPECT_EQ(last.GetEndData().user_index, 4);
        EXPECT_NEAR(last.GetEndData().point[1], 10.0, 1e-6);
        if (c.nCurves == 3) {
            const auto& arc = res.out.curve_list[1].smooth_curve;
            ASSERT_GE(arc.GetSize(), 3);
            for (int k = 0; k < arc.GetSize(); ++k) {
                EXPECT_NEAR(Dist(arc[k].point, corner), std::fabs(r), 1e-6);
                EXPECT_EQ(arc[k].user_index, 0);
            }
            EXPECT_NEAR(arc[0].point[1], -r, 1e-6);          // from the end of the first offset
            EXPECT_NEAR(arc.GetEndData().point[0], 10.0 + r, 1e-6);  // to the start of the second
            EXPECT_NEAR(first.GetEndData().point[0], 10.0, 1e-6);
        } else {
            // Both trimmed at the crossing of the offsets.
            EXPECT_NEAR(first.GetEndData().point[0], 10.0 + r, 1e-6);
            EXPECT_NEAR(last[0].point[1], -r, 1e-6);
        }
    }
}
