// Tests of the controller math tools on AxisLink's real outline services:
// an unconnected controller object, and the flat functions' global
// controller made without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "axisplus/math/mathtool_testhelper.h"

namespace {

using namespace mathtool_test;

// Tests run a tool on numbered controller slots, then compare both the arrays it hands back and
// what it leaves in the slots. The fixture's controller object and the global controller keep
// separate slots, so a test that passes a null pointer or uses the flat functions calls
// UseGlobalController first, unless it expects no controller call or a failure. Where the sequence
// of calls matters, a recording service wraps the real one and its log is compared.
class MathToolOutline : public ControllerFixture {};

// Spreads n points evenly over the given turns, both ends included, hence the division by n - 1: 9
// points over 0.25 turns lie 11.25 degrees apart. With one full turn the last point falls on the
// first, up to rounding. Coordinates need n of at least 2; for n = 1 the angle is 0.0 / 0, so only
// the point count is usable.
PointList Circle(double radius, int n, double turns = 1.0) {
    PointList out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * turns * i / (n - 1);
        out.Add(A({radius * std::cos(a), radius * std::sin(a)}));
    }
    return out;
}

// The same operation through the public pointer form on the global controller
// and on an object, and through recording services over each.
TEST_F(MathToolOutline, NullPointerUsesTheGlobalControllerWithTheSameCallsAndResults) {
    UseGlobalController();
    // Points 1 and 2 lie 0.00001 apart, so the reduction has a pair to merge; the other neighbours
    // are far apart.
    const PointList input = P({{0, 0}, {1, 0.2}, {1.00001, 0.2}, {2, 1}, {3, 1.5}, {4, 1.4}, {5, 0}});

    PointList viaObject = input, viaFlat = input;
    CMyArray<int> offsets = I({0, 3, 6});
    MT::Smooth(&controller, 2, 3, viaObject, offsets, 0.05);
    MT::Smooth(nullptr, 2, 3, viaFlat, offsets, 0.05);
    EXPECT_EQ(V(viaObject), V(viaFlat));
    EXPECT_LT(viaObject.GetSize(), input.GetSize());  // the close pair went
    // Smooth leaves the offsets as given even though a point went. They still number the input:
    // offset 6 lies past the end of the shortened list.
    EXPECT_EQ(V(offsets), (std::vector<int>{0, 3, 6}));
    // The results could agree while the stored data differ, so the target slot is compared on both
    // controllers too.
    EXPECT_EQ(SlotPoints(controller, 3), FlatSlotPoints(3));

    CMyArray<double> curvObject, timesObject, curvFlat, timesFlat;
    const PointList arc = Circle(2.0, 9, 0.25);
    MT::Get_Curvature(&controller, 5, arc, curvObject, timesObject);
    MT::Get_Curvature(nullptr, 5, arc, curvFlat, timesFlat);
    EXPECT_EQ(V(curvObject), V(curvFlat));
    EXPECT_EQ(V(timesObject), V(timesFlat));
    EXPECT_EQ(FlatSlotPoints(5), SlotPoints(controller, 5));

    // The call logs of both paths.
    CObjectOutlineServices object(controller);
    CFlatOutlineServices flat;
    // Each recorder sits over real services, so the tools still get real results while the calls
    // are logged.
    CRecordingOutlineServices recObject(object), recFlat(flat);
    PointList a = input, b = input;
    MT::Smooth(recObject, 2, 3, a, offsets, 0.05);
    MT::Smooth(recFlat, 2, 3, b, offsets, 0.05);
    MT::Get_Curvature(recObject, 5, arc, curvObject, timesObject);
    MT::Get_Curvature(recFlat, 5, arc, curvFlat, timesFlat);
    EXPECT_EQ(recObject.log, recFlat.log);
    // The equality above would also hold for two logs that are wrong in the same way, so the
    // sequence itself is fixed here. The loads list the slot, the coordinates per point and the
    // point count: 2 and 7 for the input, 2 and 9 for the arc. Smooth reduces close points twice,
    // before and after smoothing, which is why slot 3 is read back twice.
    EXPECT_EQ(recObject.log, (std::vector<std::string>{
                                 "SetPositionPoints 2 ptr 2 7",
                                 "ReduceClosePoint 2 3 2 ptr",
                                 "GetPositionPoints 3 null 0 0",
                                 "SmoothPositionPoints 3 2 0.05 0",
                                 "ReduceClosePoint 2 3 2 ptr",
                                 "GetPositionPoints 3 null 2 6",
                                 "SetPositionPoints 5 ptr 2 9",
                                 "GetOutLineParameterFromPoints 5 ptr 0",
                                 "GetOutLineInformation 5 0 0.01 null null null 0 0 -1",
                             }));
}

TEST_F(MathToolOutline, ASlotOutOfRangeEndsInAxisLinksReportWithNothingWrittenBack) {
    const PointList input = P({{0, 0}, {1, 0}, {2, 1}});
    PointList points = input;
    CMyArray<int> offsets;
    const std::u16string report = ReportOf([&] { MT::Smooth(&controller, 32, 1, points, offsets, 0.1); });
    // Finding the slot number in the report shows that the failure is about the slot and not about
    // some other argument.
    EXPECT_NE(report.find(u"32"), std::u16string::npos);
    EXPECT_EQ(V(points), V(input));
    CMyArray<double> curvature, times = A({7});
    EXPECT_THROW(MT::Get_Curvature(&controller, 32, input, curvature, times), CMy_Assert_Exception);
    // The 7 put in beforehand must survive. Nothing is claimed here about the curvature array.
    EXPECT_EQ(V(times), (std::vector<double>{7}));
}

TEST_F(MathToolOutline, GetOutlineAndItsLineTimes) {
    UseGlobalController();
    double one[2] = {1, 2};
    ZR_Controler::SetPositionPoints(4, one, 2, 1);
    // One point has no direction to build an outline from, so the result is 0; two distinct points
    // give 1.
    EXPECT_EQ(MT::Get_Outline(4, I({1, 1})), 0);
    // The point went into the global controller's slot 4; the object has its own slot 4.
    EXPECT_EQ(controller.BeOutLineParameterAvalidate(4), 0);  // the object's slots are untouched
    double two[4] = {0, 0, 3, 4};
    ZR_Controler::SetPositionPoints(4, two, 2, 2);
    EXPECT_EQ(MT::Get_Outline(4, I({1, 1})), 1);
    const std::vector<double> times = V(MT::Get_Outline_LineTimes(4));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], 0);
    // Line time is the distance travelled along a straight outline: from (0, 0) to (3, 4) it is 5.
    EXPECT_NEAR(times[1], 5, 1e-9);
    // Loading points again drops the outline built before, even when the points are the same, so
    // the line times can no longer be read.
    ZR_Controler::SetPositionPoints(4, two, 2, 2);  // points without an outline
    EXPECT_THROW(MT::Get_Outline_LineTimes(4), CMy_Assert_Exception);
}

TEST_F(MathToolOutline, CurvatureOfLinesAndCircles) {
    for (int n : {0, 1, 2}) {
        // The four old values show that the curvature array is resized to n and zeroed, while the
        // times keep their 9.
        CMyArray<double> curvature = A({5, 5, 5, 5}), times = A({9});
        MT::Get_Curvature(nullptr, 0, Circle(1, n), curvature, times);  // no call: no controller needed
        EXPECT_EQ(V(curvature), std::vector<double>(n, 0.0));
        EXPECT_EQ(V(times), (std::vector<double>{9}));
    }
    CMyArray<double> curvature, times;
    MT::Get_Curvature(&controller, 0, P({{0, 0}, {1, 1}, {3, 3}}), curvature, times);
    for (double c : V(curvature)) EXPECT_NEAR(c, 0, 1e-12);
    EXPECT_EQ(times.GetSize(), 3);
    // The tool leaves its input and a valid outline behind in the slot it was given.
    EXPECT_EQ(SlotPoints(controller, 0), (std::vector<double>{0, 0, 1, 1, 3, 3}));
    EXPECT_EQ(controller.BeOutLineParameterAvalidate(0), 1);

    // Away from the ends, constant along a circle and twice as large on half
    // the radius.
    const auto inner = [](const CMyArray<double>& c) {
        std::vector<double> v = V(c);
        return std::vector<double>(v.begin() + 3, v.end() - 3);
    };
    // Three quarters of a turn keep the curve open, so the first and last points do not meet.
    MT::Get_Curvature(&controller, 0, Circle(4.0, 61, 0.75), curvature, times);
    const std::vector<double> big = inner(curvature);
    MT::Get_Curvature(&controller, 0, Circle(2.0, 61, 0.75), curvature, times);
    const std::vector<double> small = inner(curvature);
    // The spread is taken relative to the smallest value, so the 5 percent limit does not depend
    // on the scale of the curvature.
    const auto [lo, hi] = std::minmax_element(big.begin(), big.end());
    EXPECT_LT((*hi - *lo) / *lo, 0.05);
    // Both arcs have the same number of points at the same angles, so equal indexes can be
    // compared directly.
    for (size_t i = 0; i < big.size(); ++i) EXPECT_NEAR(small[i] / big[i], 2.0, 0.1);
}

TEST_F(MathToolOutline, StraightenFindsEveryGivenPointInOrder) {
    UseGlobalController();
    PointList closed;
    // Joins two sides into one list of 8 points that starts and ends at (0, 0). The repeated
    // corner matters: a search by coordinates alone would find the last point at index 0.
    for (const PointList& side : {P({{0, 0}, {1, 0.01}, {2, 0}, {2.5, 0.5}}), P({{2, 1}, {1, 1.3}, {0, 1}, {0, 0}})})
        for (int i = 0; i < side.GetSize(); ++i) closed.Add(side[i]);
    const PointList input = closed;
    CMyArray<int> indexes;
    MT::StraightenPositionPointsFromError_Index(0, 1, closed, indexes, 0.05, 0.05, I({1, 1}));
    ASSERT_EQ(indexes.GetSize(), input.GetSize());
    EXPECT_EQ(indexes[0], 0);
    // The closing (0, 0) must map to the end of the new list, not to the equal point at its start.
    EXPECT_EQ(indexes[indexes.GetSize() - 1], closed.GetSize() - 1);
    // The comparison is exact: given points must come through with their coordinates unchanged,
    // whatever is inserted between them.
    for (int i = 0; i < input.GetSize(); ++i) EXPECT_EQ(V(closed[indexes[i]]), V(input[i]));
    EXPECT_EQ(FlatSlotPoints(0).size(), 2u * input.GetSize());  // the source slot holds the given points

    // Refused inputs, in order: a coordinate of 1e-310, a flag of 2, fewer flags than coordinates,
    // a coordinate of 1e21, and no points at all.
    for (auto bad : {std::make_pair(P({{0, 0}, {1, 1e-310}}), I({1, 1})), std::make_pair(P({{0, 0}, {1, 1}}), I({1, 2})),
                     std::make_pair(P({{0, 0}, {1, 1}}), I({1})), std::make_pair(P({{0, 0}, {1, 1e21}}), I({1, 1})),
                     std::make_pair(PointList(), I({1, 1}))}) {
        PointList points = bad.first;
        EXPECT_THROW(MT::StraightenPositionPointsFromError_Index(0, 1, points, indexes, 0.05, 0.05, bad.second),
                     CMy_Assert_Exception);
    }
}

// The mask holds 1 for a kept point and 0 for a removed one. A new offset is the number of ones up
// to and including the old position, minus 1. For mask 1 0 1 1 0 the running counts are 1 1 2 3 3,
// giving 0 0 1 2 2, so a removed point takes the offset of the kept point before it.
TEST_F(MathToolOutline, ReduceClosePointOffsetsFollowTheMask) {
    struct Case {
        std::vector<double> mask;
        std::vector<int> offsets, expected;
    } cases[] = {
        {{1, 0, 1, 1, 0}, {0, 1, 2, 3, 4}, {0, 0, 1, 2, 2}},
        {{0, 1}, {0}, {-1}},
        {{1, 1, 1}, {2, 0}, {2, 0}},
    };
    for (Case& c : cases) {
        controller.SetDataList(7, c.mask.data(), 1, static_cast<int>(c.mask.size()));
        CMyArray<int> offsets = I(c.offsets);
        MT::ReOrder_PointOffset_ReduceClosePoint(controller, 7, offsets);
        EXPECT_EQ(V(offsets), c.expected);
    }
    // A mask must have one value per point; this list has two, so it is refused.
    double two[4] = {1, 1, 1, 1};
    controller.SetDataList(7, two, 2, 2);
    CMyArray<int> offsets = I({0});
    EXPECT_THROW(MT::ReOrder_PointOffset_ReduceClosePoint(controller, 7, offsets), CMy_Assert_Exception);
}

TEST_F(MathToolOutline, DensitySlopeInsertsPointsOnTheOutlineOfTheInput) {
    // Short gaps next to long ones break the ratio limit of 2 and force insertions.
    const PointList input = P({{0, 0}, {0.2, 0.1}, {0.4, 0}, {6, 3}, {6.2, 3.1}, {12, 0}});
    PointList points = input;
    CMyArray<int> offsets = I({0, 3, 5});
    MT::Interpolation_Density_Slope(controller, points, 2.0, 100, offsets);
    ASSERT_GT(points.GetSize(), input.GetSize());
    CMyArray<double> inputFlat;
    MT::Conv_2d_1d(input, inputFlat);
    // The slot keeps the outline of the input, not of the longer result, and the new points can
    // therefore be looked up on it below.
    EXPECT_EQ(SlotPoints(controller, 0), V(inputFlat));
    // Slot 0 holds the input's outline; the passes on its line times say
    // where each point went.
    CObjectOutlineServices services(controller);
    CMyArray<double> T = MT::Get_Outline_LineTimes(services, 0);
    CMyArray<int> expectedOffsets = I({0, 3, 5});
    std::vector<int> newRows;
    // Repeats the insertions on the line times alone. Each reported k is a row in the list as it
    // stands at that moment, so rows recorded earlier at or after k move up by one: with 2 and 5
    // recorded, an insertion at 4 gives 2, 6 and 4.
    MT::GapRatioPasses(T, 2.0, 100, expectedOffsets, [&](int k, double) {
        for (int& r : newRows)
            if (r >= k) ++r;
        newRows.push_back(k);
    });
    ASSERT_EQ(T.GetSize(), points.GetSize());
    EXPECT_EQ(V(offsets), V(expectedOffsets));
    for (int k : newRows) {
        double pos[2];
        int nDem = 2;
        controller.GetPositionFromLineTime(0, T[k], pos, nDem);
        EXPECT_NEAR(points[k][0], pos[0], 1e-12);
        EXPECT_NEAR(points[k][1], pos[1], 1e-12);
    }
    const int original[3] = {0, 3, 5};
    // The offsets must still lead to the same given points, with exactly equal coordinates.
    for (int o = 0; o < 3; ++o) EXPECT_EQ(V(points[offsets[o]]), V(input[original[o]]));

    // 1.4142 is refused and 1.415 accepted: the ratio limit has to lie above the square root of 2,
    // about 1.41421.
    EXPECT_THROW(MT::Interpolation_Density_Slope(controller, points, 1.4142, 100, offsets), CMy_Assert_Exception);
    PointList two = P({{0, 0}, {1, 1}});
    EXPECT_THROW(MT::Interpolation_Density_Slope(controller, two, 1.4142, 100, offsets), CMy_Assert_Exception);
    // Two points form a single gap, which has no neighbour to be compared with, so nothing is
    // inserted.
    MT::Interpolation_Density_Slope(controller, two, 1.415, 100, offsets);
    EXPECT_EQ(two.GetSize(), 2);
}

// The first row sets the column count, so there must be at least one row and no later row may be
// shorter.
CMyMatx Matrix(std::vector<std::vector<double>> rows) {
    CMyMatx m;
    m.CreateMatrix(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (int i = 0; i < m.nRow; ++i)
        for (int j = 0; j < m.nCol; ++j) m(i, j) = rows[i][j];
    return m;
}

TEST_F(MathToolOutline, LimitDensifyBuildsTheSlotOutlineOverTheNewLineTimes) {
    const std::vector<std::vector<double>> rows = {{0, 0, 10}, {0.5, 0, 11}, {1, 0, 13}, {8, 0, 20}};
    CMyMatx m = Matrix(rows);
    CMyArray<int> offsets = I({0, 2, 3});
    CMyArray<double> lineTimes;
    // The flags pick the columns that form the outline together: x and y here. The third column
    // stays out of the line time and has to be filled in for the new rows separately.
    MT::GetOutlineFromPoint_LimitDensify(controller, 6, m, I({1, 1, 0}), offsets, lineTimes, 2.0, 100);
    ASSERT_GT(m.nRow, 4);
    ASSERT_EQ(lineTimes.GetSize(), m.nRow);
    CObjectOutlineServices services(controller);
    const CMyArray<double> slotTimes = MT::Get_Outline_LineTimes(services, 6);
    ASSERT_EQ(slotTimes.GetSize(), lineTimes.GetSize());
    // The returned times and those of the slot's outline must agree, since callers may look
    // positions up in the slot by the returned values.
    for (int i = 0; i < slotTimes.GetSize(); ++i) EXPECT_NEAR(slotTimes[i], lineTimes[i], 1e-12);
    const int original[3] = {0, 2, 3};
    for (int o = 0; o < 3; ++o)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m(offsets[o], j), rows[original[o]][j]);

    // The non-combined column of the new rows follows its own outline over
    // the old line times (0, 0.5, 1, 8 along the x column).
    double col[4] = {10, 11, 13, 20};
    double t0[4] = {0, 0.5, 1, 8};
    // Slot 9 serves as an independent reference: the third column alone, one value per point, with
    // the old line times imposed instead of its own lengths.
    controller.SetPositionPoints(9, col, 1, 4);
    controller.GetOutLineParameterFromPointsAndSectionTimes(9, t0);
    for (int i = 0; i < m.nRow; ++i) {
        double v = 0;
        int nDem = 1;
        controller.GetPositionFromLineTime(9, lineTimes[i], &v, nDem);
        EXPECT_NEAR(m(i, 2), v, 1e-9) << i;
        EXPECT_NEAR(m(i, 0), lineTimes[i], 1e-9) << i;  // a straight line along x: line time is x
    }
}

TEST_F(MathToolOutline, LimitDensifyEdgeCases) {
    CObjectOutlineServices object(controller);
    CRecordingOutlineServices rec(object);
    CMyArray<int> offsets = I({0, 1, 2});
    CMyArray<double> lineTimes = A({42});

    // Pass limit 0: matrix unchanged, output T0, slot outline over T0.
    CMyMatx m = Matrix({{0, 0, 10}, {1, 0, 11}, {5, 0, 13}});
    // The gaps are 1 and 4, well over the ratio of 1.5, so only the pass limit of 0 keeps rows
    // from being added. Line times are still returned: 0, 1, 5.
    MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1, 1, 0}), offsets, lineTimes, 1.5, 0);
    EXPECT_EQ(m.nRow, 3);
    EXPECT_EQ(m(2, 2), 13);
    ASSERT_EQ(lineTimes.GetSize(), 3);
    EXPECT_NEAR(lineTimes[2], 5, 1e-9);
    EXPECT_EQ(V(offsets), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rec.log.back(), "GetOutLineParameterFromPointsAndSectionTimes 6 ptr");

    // Every flag nonzero: the second phase is skipped.
    rec.log.clear();
    m = Matrix({{0, 0}, {1, 0}, {5, 0}});
    MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1, 1}), offsets, lineTimes, 1.5, 100);
    EXPECT_EQ(m.nRow, 5);
    // Both new rows fall into the long gap between 1 and 5, so the last given row moves from 2 to
    // 4 and the others stay.
    EXPECT_EQ(V(offsets), (std::vector<int>{0, 1, 4}));
    int loads = 0;
    for (const std::string& line : rec.log) {
        // A result of 0 from rfind with start position 0 means that the line begins with this
        // text.
        loads += line.rfind("SetPositionPoints", 0) == 0;
        if (line.rfind("GetPositionFromLineTime", 0) == 0) {
            EXPECT_EQ(line.back(), '2') << line;  // capacity 2
        }
    }
    EXPECT_EQ(loads, 2);

    // One row: no call. Every flag zero: refused before any call.
    rec.log.clear();
    m = Matrix({{0, 0}});
    MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1, 1}), offsets, lineTimes, 1.5, 100);
    m = Matrix({{0, 0}, {1, 0}, {5, 0}});
    EXPECT_THROW(MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({0, 0}), offsets, lineTimes, 1.5, 100),
                 CMy_Assert_Exception);
    // The ratio limit is also checked ahead of any controller call, and so one empty log covers
    // all three cases.
    EXPECT_THROW(MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1, 1}), offsets, lineTimes, 1.4142, 100),
                 CMy_Assert_Exception);
    EXPECT_TRUE(rec.log.empty());

    // Two rows: the outline with the caller's flags; outputs unchanged.
    m = Matrix({{0, 0}, {1, 0}});
    lineTimes = A({42});
    // With two rows there is no pair of gaps to balance, so the outline is built directly from the
    // points. The 42 shows that the line times are not written; a caller has to read them from the
    // slot.
    MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1, 0}), offsets, lineTimes, 1.5, 100);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"SetPositionPoints 6 ptr 2 2", "GetOutLineParameterFromPoints 6 ptr 0"}));
    EXPECT_EQ(V(lineTimes), (std::vector<double>{42}));
    EXPECT_EQ(controller.BeOutLineParameterAvalidate(6), 1);
    // The controller reads one flag per column: a shorter list is refused
    // before it is handed over.
    rec.log.clear();
    EXPECT_THROW(MT::GetOutlineFromPoint_LimitDensify(rec, 6, m, I({1}), offsets, lineTimes, 1.5, 100),
                 CMy_Assert_Exception);
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(MathToolOutline, DensifyCutsStretchesIntoEqualLineTimeSteps) {
    UseGlobalController();
    CMyArray<int> offsets = I({0, 1});
    // A density of 0.001 would be refused for longer lists. That it passes here shows that lists
    // of fewer than two points return before the density is checked.
    for (int n : {0, 1}) {
        PointList points = Circle(1, n);
        MT::Densify(0, points, I({1, 1}), offsets, 0.001);
        EXPECT_EQ(points.GetSize(), n);
    }
    // 0.02 fails the density check; 0.0200001 passes it and fails the later
    // step check (a step of density / 3 lies below 0.01): another line.
    const auto reportLine = [](const std::u16string& report) { return report.substr(report.find(u"line: ")); };
    PointList points = P({{0, 0}, {1, 0}});
    const std::u16string atLimit = ReportOf([&] { MT::Densify(0, points, I({1, 1}), offsets, 0.02); });
    const std::u16string above = ReportOf([&] { MT::Densify(0, points, I({1, 1}), offsets, 0.0200001); });
    EXPECT_NE(reportLine(atLimit), reportLine(above));
    EXPECT_EQ(reportLine(ReportOf([&] { MT::Densify(0, points, I({1, 1}), offsets, -1); })), reportLine(atLimit));

    // Stretch of 0.25 with density 0.3: n = 3 (two new points); of 0.05: n = 1.
    points = P({{0, 0}, {0.25, 0}, {0.3, 0}});
    offsets = I({0, 1, 2});
    // The target step is density / 3 = 0.1. The stretch of 0.25 spans 2.5 such steps and is cut
    // into 3 equal parts; the one of 0.05 spans half a step and stays whole. The given points thus
    // end up at 0, 3 and 4.
    MT::Densify(0, points, I({1, 1}), offsets, 0.3);
    ASSERT_EQ(points.GetSize(), 5);
    EXPECT_EQ(V(offsets), (std::vector<int>{0, 3, 4}));
    EXPECT_NEAR(points[1][0], 0.25 / 3, 1e-9);
    EXPECT_NEAR(points[2][0], 0.5 / 3, 1e-9);
    EXPECT_EQ(V(points[3]), (std::vector<double>{0.25, 0}));
    EXPECT_EQ(V(points[4]), (std::vector<double>{0.3, 0}));

    points = P({{0, 0}, {0.005, 0}, {1, 0}});
    EXPECT_THROW(MT::Densify(0, points, I({1, 1}), offsets, 0.3), CMy_Assert_Exception);
    points = P({{0, 0}, {1, 0, 0}});
    EXPECT_THROW(MT::Densify(0, points, I({1, 1}), offsets, 0.3), CMy_Assert_Exception);

    const PointList circle = Circle(3.0, 13);
    points = circle;
    offsets = I({0, 6, 12});
    MT::Densify(0, points, I({1, 1}), offsets, 0.1);
    EXPECT_EQ(V(points[0]), V(circle[0]));
    EXPECT_EQ(V(points[points.GetSize() - 1]), V(circle[12]));
    EXPECT_EQ(V(points[offsets[1]]), V(circle[6]));
    // The cuts are equal in line time, not in straight distance, so the real distance between
    // neighbours is measured, with a little room above the density of 0.1.
    for (int i = 1; i < points.GetSize(); ++i)
        EXPECT_LE(MT::Get_Vector_Length(MT::Get_Vector_Sub(points[i], points[i - 1])), 0.11);
    EXPECT_EQ(FlatSlotPoints(0).size(), 2u * circle.GetSize());  // the slot holds the input points
}

TEST_F(MathToolOutline, OffsetLinerShiftsByLineTime) {
    PointList points = P({{0, 0}, {3, 4}, {3.00001, 4}, {6, 8}});
    // No global controller has been set up in this test, so a null pointer has nothing to work on.
    EXPECT_THROW(MT::Interpolation_Offset_Liner(nullptr, 0, points, A({0, 0}), A({1, 1})), CMy_Assert_Exception);
    PointList empty;
    EXPECT_THROW(MT::Interpolation_Offset_Liner(nullptr, 0, empty, A({0, 0}), A({1, 1})), CMy_Assert_Exception);

    // Line times 0, 5 and 10 once the close point is gone.
    CObjectOutlineServices services(controller);
    // The shift runs from the first offset to the second in proportion to line time. At time 5 of
    // 10 the middle point gets half of (10, 0) and x goes from 3 to 8; the last gets all of it,
    // from 6 to 16. Slot 3, next after the given slot 2, holds the outline of the reduced points.
    MT::Interpolation_Offset_Liner(&controller, 2, points, A({0, 0}), A({10, 0}));
    const std::vector<double> times = V(MT::Get_Outline_LineTimes(services, 3));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[1], 5, 1e-9);
    EXPECT_NEAR(times[2], 10, 1e-9);
    ASSERT_EQ(points.GetSize(), 3);
    EXPECT_NEAR(points[0][0], 0, 1e-9);
    EXPECT_NEAR(points[1][0], 8, 1e-9);
    EXPECT_NEAR(points[2][0], 16, 1e-9);
    EXPECT_NEAR(points[2][1], 8, 1e-9);
    double* mask = nullptr;
    int nDem = 0, nMask = 0;
    controller.GetDataList(0, mask, nDem, nMask);
    // The mask covers the points before the reduction, hence 4 values for 3 results. Of the close
    // pair the later point, index 2, is the one removed.
    ASSERT_EQ(nMask, 4);
    EXPECT_EQ(mask[2], 0);

    points = P({{0, 0}, {1, 0}, {2, 1}});
    // Equal offsets at both ends move all points by the same amount, whatever their line time.
    MT::Interpolation_Offset_Liner(&controller, 2, points, A({1, -1}), A({1, -1}));
    EXPECT_EQ(V(points), V(P({{1, -1}, {2, -1}, {3, 0}})));
    points = P({{0, 0}, {1, 0}});
    // The end offset has one coordinate where the points have two.
    EXPECT_THROW(MT::Interpolation_Offset_Liner(&controller, 2, points, A({1, -1}), A({1})), CMy_Assert_Exception);
}

TEST_F(MathToolOutline, SmoothChecksAndLimits) {
    const PointList input = Circle(5, 40, 0.5);
    PointList a = input, b = input;
    // Unsorted and with 99 beyond the 40 points: Smooth must hand these back as they are, without
    // using them to index the points.
    CMyArray<int> offsets = I({3, 1, 99});
    MT::Smooth(&controller, 0, 1, a, offsets, 0.001);
    MT::Smooth(&controller, 0, 1, b, offsets, 0.01);
    // 0.001 has the same effect as 0.01, so smaller values of the last argument do not act any
    // further here.
    EXPECT_EQ(V(a), V(b));
    EXPECT_LE(a.GetSize(), input.GetSize());
    EXPECT_EQ(V(offsets), (std::vector<int>{3, 1, 99}));
    // Slot 0: the smoothed points; slot 1: the final ones; data slot 0: the
    // mask of the second reduction, one value per smoothed point.
    CMyArray<double> flat;
    // The slots hold the data of the latest call, so they are compared with b and not with a.
    MT::Conv_2d_1d(b, flat);
    EXPECT_EQ(SlotPoints(controller, 1), V(flat));
    double* mask = nullptr;
    int nDem = 0, nMask = 0;
    controller.GetDataList(0, mask, nDem, nMask);
    EXPECT_EQ(static_cast<size_t>(2 * nMask), SlotPoints(controller, 0).size());
    // Smooth works on points only; a caller who needs an outline in either slot has to build it
    // afterwards.
    EXPECT_EQ(controller.BeOutLineParameterAvalidate(0), 0);
    EXPECT_EQ(controller.BeOutLineParameterAvalidate(1), 0);

    PointList one = P({{1, 2}});
    MT::Smooth(&controller, 0, 1, one, offsets, 0.1);
    EXPECT_EQ(V(one), V(P({{1, 2}})));
    // No box may be pending here, so that the one counted below can only come from the next call.
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());

    // All three points lie within about 1e-9 of each other, so no direction can be formed. The
    // user gets one message box saying that the points are all the same, and the call then throws.
    PointList same = P({{1, 2}, {1 + 1e-9, 2}, {1, 2 - 1e-9}});
    EXPECT_THROW(MT::Smooth(&controller, 0, 1, same, offsets, 0.1), CMy_Assert_Exception);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"输入的点全部一样 , 得到的轮廓向量将为 Inf , 故无效 .");

    PointList c = input;
    // Source and target must be different slots. The refusal comes before the caller's points are
    // changed.
    EXPECT_THROW(MT::Smooth(&controller, 4, 4, c, offsets, 0.1), CMy_Assert_Exception);
    EXPECT_EQ(V(c), V(input));
}

}  // namespace
