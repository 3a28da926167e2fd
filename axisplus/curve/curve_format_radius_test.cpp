// Radius compensation of the plane curves of a curve file.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"
#include "testsupport/assertreport.h"
#include "testsupport/boxcapture.h"
#include "testsupport/damagedcopies.h"

using namespace curve_format_test;
using F = CCurve_Format;

namespace {

struct Pt {
    double x, y;
};

// Renders one curve as a JSON object. Seventeen significant digits let each double read back to
// the same value. The points are numbered upwards from firstUser, so CurveJson({{10, 10}, {0,
// 10}}, 4) gives user_index 4 and 5. Numbering starts at 1 by default because bConnector takes 0
// to mean that a row has no input point.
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

// exVar is pasted in as raw JSON, not as a number, so that a test can also pass texts such as
// "[]", "[1, 2]" or "[null]".
std::string FileJson(const std::vector<std::string>& curves, const std::string& exVar) {
    std::string s = R"({"curve_list": [)";
    for (size_t i = 0; i < curves.size(); ++i) s += (i ? ", " : "") + curves[i];
    return s + R"(], "ex_var": )" + exVar + "}";
}

// out is loaded only when bWritten is true; otherwise it keeps its default state.
struct Result {
    int r = 0;
    bool bWritten = false;
    F out;
};

// Runs one compensation through files in a scratch directory. Whether the output exists is
// recorded apart from the return value, so a test can notice a refused run that still left a file
// behind. The load check is an EXPECT because a fatal assertion cannot be used in a function that
// returns a value.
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
        // True for the two cases where ex_var has the wrong length, the branch that shows a
        // message box before it refuses. For the other cases the captured box texts are not
        // checked.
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
        // Created afresh for each case, so the expected count of one box does not include boxes
        // from earlier cases.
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

// Every truncation of a file with a corner and two curves, seeded byte
// changes and absurd numbers in place of each number: each compensation
// either refuses (0, no output) or writes an output that reads back, raises
// no report and leaves the input as it was.
TEST_F(CurveRadiusCompensation, ADamagedFileIsRefusedOrCompensatedWhole) {
    const std::string good =
        FileJson({CurveJson({{0, 0}, {10, 0}, {10, 10}}), CurveJson({{10, 10}, {0, 10}}, 4)}, "[1.5]");
    ScratchDir dir;
    const std::string in = dir.Path("in.json"), out = dir.Path("out.json");
    int written = 0, refused = 0;
    // The lambda returns void, as the fatal assertions inside it require. Such a failure leaves
    // only this call, not the test body.
    auto one = [&](const std::string& json) {
        // The bytes are kept because the input is compared with them after the call. The UTF-8
        // byte order mark is put in front of the already damaged text, so the mark itself stays
        // whole. The temporary stream on the next line is closed at the end of its statement,
        // before the compensation opens the file.
        const std::string bytes = "\xEF\xBB\xBF" + json;
        { std::ofstream(in, std::ios::binary | std::ios::trunc) << bytes; }
        // All copies share one output path. Without this removal, a refused copy that follows a
        // written one would find the old file and fail the no-output check.
        std::remove(out.c_str());
        zrtest::BoxCapture boxes;
        int r = 0;
        try {
            r = F::Curve_Radius_Compensation(WPath(in).c(), WPath(out).c());
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
        }
        ASSERT_EQ(ReadBytes(in), bytes);
        if (r == 0) {
            ++refused;
            ASSERT_FALSE(Exists(out));
            return;
        }
        ASSERT_EQ(r, 1);
        ++written;
        F f;
        ASSERT_EQ(Load(f, out), 1);
    };
    zrtest::ForEachDamagedCopy(good, 41, 300, 200, one);
    zrtest::ForEachNumberReplaced(good, {"nan", "-1e308", "1e308", "-1", "0", "1e-320", "2147483647"}, one);
    // Both outcomes must occur at least once; otherwise the checks of one branch in the lambda
    // would never have run.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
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
        // Exact equality works here because 1.5 and -1.5 survive the six decimals of
        // std::to_string unchanged.
        EXPECT_EQ(res.out.ex_var[0], r);
        ASSERT_EQ(res.out.curve_list.GetSize(), 1);
        const auto& pts = res.out.curve_list[0].smooth_curve;
        ASSERT_EQ(pts.GetSize(), 3);
        // Input points 2 and 3 end up on the same output row. Write gives a row the user_index of
        // the first input point mapped to it, so the row at x = 5 carries 2, and 3 does not
        // appear.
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
    // Curve a runs along +x and b along +y, a left turn at (10, 0). With r = 2 the offsets are y =
    // -2 up to x = 10 and x = 12 from y = 0, so an arc must join (10, -2) to (12, 0). With r = -2
    // they are y = 2 and x = 8, which cross at (8, 2), and both are cut there.
    const std::string a = CurveJson({{0, 0}, {10, 0}}, 1), b = CurveJson({{10, 0}, {10, 10}}, 3);
    // A curve of fewer than two points returns from Curve before the stored previous piece is
    // touched, so a remains the neighbour of b.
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
        // point_index counts on through the whole output and does not restart with each curve,
        // hence one counter across both loops.
        int idx = 0;
        for (int ci = 0; ci < c.nCurves; ++ci)
            for (int k = 0; k < res.out.curve_list[ci].smooth_curve.GetSize(); ++k)
                EXPECT_EQ(res.out.curve_list[ci].smooth_curve[k].point_index, idx++);
        const auto& first = res.out.curve_list[0].smooth_curve;
        for (int k = 0; k < first.GetSize(); ++k) EXPECT_NEAR(first[k].point[1], -r, 1e-6);
        EXPECT_EQ(first[0].user_index, 1);
        // With no later neighbour, Finish writes the piece with its end still open, which Write
        // limits to the full length of the offset. The line therefore reaches x = 10 untrimmed.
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
            // Two rows would not prove an arc: both ends of a straight chord also lie at the
            // radius from the corner. A third row tests a point in between.
            ASSERT_GE(arc.GetSize(), 3);
            for (int k = 0; k < arc.GetSize(); ++k) {
                EXPECT_NEAR(Dist(arc[k].point, corner), std::fabs(r), 1e-6);
                // The arc piece has no input points to map, so Write finds none for its rows and
                // leaves user_index at its default.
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

namespace {

// The fitted outline of one curve, sampled densely (the compensation's own fit).
std::vector<Pt> SampleOutline(const std::vector<Pt>& pts) {
    // The setup calls and flags must stay the same as in CRadiusCompensation::Curve. Otherwise the
    // distances would be measured from a different fit than the one that was offset. The samples
    // are copied into out, so the result does not depend on the borrowed calculator.
    CPooledController pooled;
    DEZUvavevUzavurodu& c = pooled.Get();
    std::vector<double> flat;
    for (const Pt& p : pts) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    int flags[6] = {1, 1, 1, 1, 1, 1};
    c.SetPositionPoints(0, flat.data(), 2, static_cast<int>(pts.size()));
    c.ReduceClosePoint(0, 1, 0, flags);
    c.GetOutLineParameterFromPoints(1, flags, 0);
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    int dem = 0, n = 0;
    c.GetOutLineInformation(1, 40, 0.0, dir, pos, times, dem, n, -1);
    std::vector<Pt> out;
    for (int k = 0; k < n; ++k) out.push_back({pos[2 * k], pos[2 * k + 1]});
    return out;
}

struct Nearest {
    double d = 1e300;
    int side = 0;  // +1 left of the direction, -1 right, 0 at a polyline end or vertex
};

// Drops a perpendicular from the point onto each segment, limits its foot to the segment and keeps
// the closest. For the segment (0, 0) to (10, 0) and the point (4, -2), t is 0.4, the distance 2
// and the cross product -20, so the side is -1, right of travel.
Nearest NearestOn(const std::vector<std::vector<Pt>>& lines, double x, double y) {
    Nearest best;
    for (const auto& l : lines)
        for (size_t i = 0; i + 1 < l.size(); ++i) {
            const double dx = l[i + 1].x - l[i].x, dy = l[i + 1].y - l[i].y, len2 = dx * dx + dy * dy;
            // Neighbouring samples may coincide, and a segment without length would divide by zero
            // below.
            if (len2 == 0) continue;
            double t = ((x - l[i].x) * dx + (y - l[i].y) * dy) / len2;
            const bool inner = t > 1e-9 && t < 1 - 1e-9;
            t = std::max(0.0, std::min(1.0, t));
            const double px = l[i].x + t * dx, py = l[i].y + t * dy;
            const double d = std::hypot(x - px, y - py);
            if (d < best.d) {
                best.d = d;
                const double cross = dx * (y - py) - dy * (x - px);
                // When the foot is at a segment end, the sign for that one segment does not settle
                // the side of the whole polyline, so 0 tells the caller to skip the side check.
                best.side = inner ? (cross > 0 ? 1 : -1) : 0;
            }
        }
    return best;
}

// A connector carries no input point: every user_index 0.
bool bConnector(const CCurve_Format::CCurve_SmoothCurve& c) {
    for (int k = 0; k < c.smooth_curve.GetSize(); ++k)
        if (c.smooth_curve[k].user_index != 0) return false;
    return true;
}

// The line string takes ownership of the coordinate sequence, so only the returned geometry has to
// be destroyed, and that is up to the caller.
GEOSGeometry* LineOf(GEOSContextHandle_t h, const std::vector<Pt>& pts) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
    for (size_t i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), pts[i].x, pts[i].y);
    return GEOSGeom_createLineString_r(h, seq);
}

// A seeded plane path of two or three curves: polylines that bend gently
// and arcs wide enough for the radius, meeting at corners of 30 to 100
// degrees; the turns alternate their sense so the path never comes back
// within reach of itself.
std::vector<std::vector<Pt>> SeededPath(std::mt19937& rng, double r) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double pi = std::acos(-1.0);
    const double a = std::fabs(r);
    std::vector<std::vector<Pt>> curves;
    Pt at{u(rng) * 10, u(rng) * 10};
    double heading = u(rng) * 2 * pi;
    double sense = u(rng) < 0.5 ? -1 : 1;
    const int nCurves = 2 + static_cast<int>(u(rng) * 2);
    for (int c = 0; c < nCurves; ++c) {
        if (c > 0) {
            heading += sense * (30 + 70 * u(rng)) * pi / 180;
            sense = -sense;
        }
        std::vector<Pt> pts{at};
        if (u(rng) < 0.5) {
            const int nSeg = 1 + static_cast<int>(u(rng) * 3);
            for (int s = 0; s < nSeg; ++s) {
                if (s > 0) heading += (u(rng) - 0.5) * 20 * pi / 180;
                // Segments grow with the radius so that trimming at a corner leaves part of each:
                // for |r| = 2 they are 13 to 18 long.
                const double len = 4 * a + 5 + 5 * u(rng);
                at = {at.x + len * std::cos(heading), at.y + len * std::sin(heading)};
                pts.push_back(at);
            }
        } else {
            // R exceeds |r| by at least |r| + 2, so the offset on the inner side of the arc keeps
            // a positive radius. For |r| = 5, R is 12 to 17 and the inner offset 7 to 12.
            const double R = 2 * a + 2 + 5 * u(rng);
            const double turn = sense;
            const double span = (30 + 60 * u(rng)) * pi / 180;
            // The centre lies at right angles to the heading, on the left for turn = 1. With
            // heading 0, R = 10 and a start at (0, 0) it is (0, 10), so the arc leaves the start
            // along the heading.
            const Pt centre{at.x - turn * R * std::sin(heading), at.y + turn * R * std::cos(heading)};
            const double a0 = std::atan2(at.y - centre.y, at.x - centre.x);
            // Keeps the step between arc points below 2 degrees: a span of 45 degrees gives 22 + 1
            // = 23 steps of about 1.96 degrees.
            const int n = static_cast<int>(span / (2 * pi / 180)) + 1;
            for (int k = 1; k <= n; ++k) {
                const double t = a0 + turn * span * k / n;
                pts.push_back({centre.x + R * std::cos(t), centre.y + R * std::sin(t)});
            }
            at = pts.back();
            // The heading becomes the tangent at the arc's end, so the next corner angle is
            // measured from the true direction of travel.
            heading += turn * span;
        }
        curves.push_back(pts);
    }
    return curves;
}

}  // namespace

TEST_F(CurveRadiusCompensation, SeededPathsLieAtTheRadiusOnTheirSideAndNearTheOffsetOfGeos) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    GEOSContextHandle_t h = GEOS_init_r();
    for (int path = 0; path < 30; ++path) {
        const double r = (u(rng) < 0.5 ? -1 : 1) * (0.5 + 4.5 * u(rng));
        const auto curves = SeededPath(rng, r);
        SCOPED_TRACE("path " + std::to_string(path) + " r " + std::to_string(r));
        std::vector<std::string> json;
        std::vector<std::vector<Pt>> samples;
        std::vector<Pt> all;
        // The largest gap between neighbouring samples; it is added to the permitted distance from
        // the GEOS curve, which is built from these samples.
        double step = 0;
        for (const auto& c : curves) {
            // Each curve is numbered from 1 again, so user_index repeats across curves. That is
            // enough here, where only zero or non-zero matters.
            json.push_back(CurveJson(c));
            samples.push_back(SampleOutline(c));
            for (const Pt& p : samples.back()) {
                if (!all.empty()) {
                    const double d = std::hypot(p.x - all.back().x, p.y - all.back().y);
                    // A curve starts where the one before it ended, so the shared corner would
                    // otherwise enter the line twice.
                    if (d < 1e-12) continue;
                    step = std::max(step, d);
                }
                all.push_back(p);
            }
        }
        const Result res = Compensate(FileJson(json, "[" + std::to_string(r) + "]"));
        ASSERT_EQ(res.r, 1);
        std::vector<Pt> ours;
        int index = 0;
        for (int c = 0; c < res.out.curve_list.GetSize(); ++c)
            for (int k = 0; k < res.out.curve_list[c].smooth_curve.GetSize(); ++k) {
                const auto& p = res.out.curve_list[c].smooth_curve[k];
                EXPECT_EQ(p.point_index, index++);
                // Measured against all curves, not just the piece's own, so a point that lies too
                // close to a neighbouring curve also fails.
                const Nearest n = NearestOn(samples, p.point[0], p.point[1]);
                EXPECT_NEAR(n.d, std::fabs(r), 1e-3 * std::fabs(r)) << "curve " << c << " point " << k;
                if (n.side != 0) {
                    EXPECT_EQ(n.side, r > 0 ? -1 : 1) << "curve " << c << " point " << k;
                }
                if (ours.empty() || std::hypot(p.point[0] - ours.back().x, p.point[1] - ours.back().y) > 1e-12) {
                    // A connector is an arc of radius |r| given by its key points: the
                    // chord's sag is part of the sampling step.
                    if (!ours.empty() && k > 0 && bConnector(res.out.curve_list[c])) {
                        const double chord = std::hypot(p.point[0] - ours.back().x, p.point[1] - ours.back().y);
                        // The usual approximation for the height of an arc over its chord: a chord
                        // of 1 at radius 2 gives 1 / 16 = 0.0625. As k > 0, both chord ends belong
                        // to the same connector.
                        step = std::max(step, chord * chord / (8 * std::fabs(r)));
                    }
                    ours.push_back({p.point[0], p.point[1]});
                }
            }
        ASSERT_GE(ours.size(), 2u);
        GEOSGeometry* input = LineOf(h, all);
        // GEOS offsets to the left for a positive width; the radius's positive side is the right.
        GEOSGeometry* theirs = GEOSOffsetCurve_r(h, input, -r, 64, GEOSBUF_JOIN_ROUND, 5.0);
        GEOSGeometry* mine = LineOf(h, ours);
        ASSERT_NE(theirs, nullptr);
        double hausdorff = 0;
        // The fraction 0.01 splits each segment into hundredths, so the distance is also taken
        // between vertices. The call returns 1 on success.
        ASSERT_EQ(GEOSHausdorffDistanceDensify_r(h, mine, theirs, 0.01, &hausdorff), 1);
        // For |r| = 2 and a step of 0.1 the limit is 0.002 + 0.1 = 0.102.
        EXPECT_LE(hausdorff, 1e-3 * std::fabs(r) + step);
        GEOSGeom_destroy_r(h, input);
        GEOSGeom_destroy_r(h, theirs);
        GEOSGeom_destroy_r(h, mine);
    }
    GEOS_finish_r(h);
}
