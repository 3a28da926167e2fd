/*
 * Checks the geometry operations by running them on numbered slots and comparing the stored
 * arrays, the three slot flags and the text of the raised report. Some tests use the real
 * routines; others swap single entries of the routine table for recording functions, which shows
 * what an operation passes on and stores without depending on the numerics. Flags are compared in
 * the order points, outline, movement plan. An empty report text stands for a check that carries
 * no message. The last two tests run two math packs on two threads and compare each result with
 * one computed alone beforehand.
 */
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "mathpack/mathpackops_testhelper.h"
#include "mathpack/routines.h"

namespace {

using GeometryTest = MathPackOpsTest;

// Both start at -1, a value the test does not pass, so the expected 0 and 1 can only come from a
// call that reached the routine.
double g_cornerReserve = -1;
int g_cornerHalf = -1;
// Takes the place of the corner arc routine and notes the reserve length and the half flag it is
// given.
void RecordingCornerArc(const double*, int n, const double*, int, const double*, int, double, double reserve, int half,
                        emxArray_real_T* out) {
    g_cornerReserve = reserve;
    g_cornerHalf = half;
    // Gives the output a shape of n rows and 3 columns without computing an arc; the test using it
    // does not look at the values.
    emxResize2D(out, n, 3);
}

}  // namespace

TEST_F(GeometryTest, LineInterSpaceStepsEvenlyAndKeepsThePlanFlag) {
    // Gives the slot an outline with a plan, so the flags below show which of them the operation
    // clears.
    SetStraightOutLine(2, {0, 0, 0, 1, 1, 1}, 3);
    double a[3] = {1, -1, 0}, b[3] = {3, 3, 2};
    mp->LineInterSpace(a, b, 3, 5, 2);
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList),
              (std::vector<double>{1, -1, 0, 1.5, 0, 0.5, 2, 1, 1, 2.5, 2, 1.5, 3, 3, 2}));
    // The outline flag falls with the new points while the plan flag stays.
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 1}));

    std::vector<double> wide(32, 1.0);
    // 31 is the largest dimension accepted and 2 the smallest point count. The two ends are equal
    // here, which the operation allows.
    mp->LineInterSpace(wide.data(), wide.data(), 31, 2, 2);
    EXPECT_EQ(Slot(2).m_PosList.size[0], 31);
    // One past each limit: dimension 32, then a single point, then slot 32. The first two checks
    // have no text, so their reports are empty.
    EXPECT_EQ(ReportMessage([&] { mp->LineInterSpace(wide.data(), wide.data(), 32, 2, 2); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->LineInterSpace(a, b, 3, 1, 2); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->LineInterSpace(a, b, 3, 5, 32); }),
              SlotRangeText("LineInterSpace", "iTargetOutLineSlot"));
}

TEST_F(GeometryTest, GenPointsOfLineReusesLargeEnoughStorage) {
    SetStraightOutLine(4, {0, 0, 0, 1, 1, 1, 2, 2, 2}, 3);
    // The three 3-dimensional points give the slot storage for 9 values. The address is kept to
    // show whether later calls reuse it.
    const double* before = Slot(4).m_PosList.data;
    double p1[2] = {5, 6}, p2[2] = {7, 8};
    mp->GenPointsOfLine(p1, p2, 2, 4);
    EXPECT_EQ(Slot(4).m_PosList.data, before);
    EXPECT_EQ(ArrayValues(Slot(4).m_PosList), (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(Flags(4), (std::vector<int>{1, 0, 0}));
    double q1[4] = {1, 2, 3, 4}, q2[4] = {5, 6, 7, 8};
    // Two 4-dimensional points need 8 values and still fit into the 9.
    mp->GenPointsOfLine(q1, q2, 4, 4);
    EXPECT_EQ(ArrayValues(Slot(4).m_PosList), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Ten values do not fit the nine the storage holds: new storage.
    double r1[5] = {1, 2, 3, 4, 5}, r2[5] = {6, 7, 8, 9, 10};
    mp->GenPointsOfLine(r1, r2, 5, 4);
    EXPECT_GE(Slot(4).m_PosList.allocatedSize, 10);
    EXPECT_EQ(ArrayValues(Slot(4).m_PosList), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A slot of -1 covers the lower end of the range; the other tests use 32 for the upper end.
    EXPECT_EQ(ReportMessage([&] { mp->GenPointsOfLine(q1, q2, 4, -1); }), SlotRangeText("GenPointsOfLine", "iOutLineSlot"));
}

TEST_F(GeometryTest, ArcThroughThreePointsAndItsFailureLeavesNoPointsClaimed) {
    SetStraightOutLine(3, {0, 0, 0, 1, 1, 1}, 3);
    // Three points of the unit circle around the origin, at 0, 45 and 90 degrees, so the centre
    // and the radius are known exactly.
    double a[3] = {1, 0, 0}, b[3] = {std::sqrt(0.5), std::sqrt(0.5), 0}, c[3] = {0, 1, 0};
    double centre[3], normal[3];
    mp->ArcInterSpaceFrom3Point(a, b, c, 5, 3, centre, normal);
    ASSERT_EQ(Slot(3).m_PosList.size[1], 5);
    for (int k = 0; k < 5; ++k) {
        // Each column holds one 3-dimensional point, so point k starts at value 3 * k.
        const double* p = Slot(3).m_PosList.data + 3 * k;
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
    }
    EXPECT_NEAR(centre[0], 0, 1e-12);
    EXPECT_NEAR(centre[1], 0, 1e-12);
    EXPECT_EQ(Flags(3), (std::vector<int>{1, 0, 1}));

    double d[3] = {2, 0, 0};
    // The second and third points coincide, so they don't determine an arc and the routine raises.
    // The slot held five points before; now it must have no columns and no points flag.
    EXPECT_TRUE(RaisesReport([&] { mp->ArcInterSpaceFrom3Point(a, d, d, 5, 3, centre, normal); }));
    EXPECT_EQ(Slot(3).m_PosList.size[1], 0);
    EXPECT_EQ(Slot(3).m_bHavePosList, 0);
    // An arc needs at least two points. The check is the operation's own and has no text.
    EXPECT_EQ(ReportMessage([&] { mp->ArcInterSpaceFrom3Point(a, b, c, 1, 3, centre, normal); }), "");
}

TEST_F(GeometryTest, CornerArcChecksInOrder) {
    double p1[2] = {0, 0}, cp[2] = {1, 0}, p3[2] = {1, 1};
    {
        // MaxReserveLen 0 passes the operation's own check and reaches the routine.
        CTestableMathPack seamed;
        // A copy of the real table with one entry replaced, so the other routines of this math
        // pack remain the real ones.
        MathPackRoutines table = RealMathPackRoutines();
        table.GenArcPointsOf2Lines = &RecordingCornerArc;
        seamed.Bind(&table);
        seamed.GenArcPointsOf2Lines(p1, cp, p3, 2, 0.2, 0, 1, 6);
        EXPECT_EQ(g_cornerReserve, 0.0);
        EXPECT_EQ(g_cornerHalf, 1);
        // Slot 6 must end up with points and without a valid plan.
        EXPECT_EQ(seamed.BeMovementPlanningAvalidate(6), 0);
        EXPECT_EQ(seamed.GetOutLineSlotDataPointer(6)->m_bHavePosList, 1);
    }
    mp->GenArcPointsOf2Lines(p1, cp, p3, 2, 0.2, 0.5, 0, 6);
    const std::vector<double> pts = ArrayValues(Slot(6).m_PosList);
    // The last stored value is the y of the arc's end point, so at least two 2-dimensional points
    // are needed for the comparisons below.
    ASSERT_GE(pts.size(), 4u);
    // The arc of radius 0.2 runs from (0.8, 0) to (1, 0.2).
    EXPECT_NEAR(pts[0], 0.8, 1e-9);
    EXPECT_NEAR(pts[pts.size() - 1], 0.2, 1e-9);

    // 1e20 lies on the limit and is accepted. The second value of the other point lies beyond it,
    // so the report names index 1.
    double big[2] = {1e20, 0}, bigger[2] = {0, -1.5e20};
    mp->GenArcPointsOf2Lines(big, cp, p3, 2, 0.2, 0.5, 0, 6);
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, bigger, p3, 2, 0.2, 0.5, 0, 6); }),
              "执行 GetArcPointsOf2Lines 发生错误,cp 的 第 1 个参数 cp[1] = -150000000000000000000.000000 , 此值必须满足范围 "
              "-1e20 到 1e20 之间");
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, cp, p3, 2, 0.2, -0.5, 0, 6); }),
              "执行 GetArcPointsOf2Lines 发生错误 , 输入参数 MaxReserveLen 的值必须>=0 ,当前的值 MaxReserveLen = -0.500000");
    // The limit has no tolerance: -1e-12 is refused even though six decimals print it as
    // -0.000000.
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, cp, p3, 2, 0.2, -1e-12, 0, 6); }),
              "执行 GetArcPointsOf2Lines 发生错误 , 输入参数 MaxReserveLen 的值必须>=0 ,当前的值 MaxReserveLen = -0.000000");
    // A negative radius is the routine's refusal: the slot holds no points then.
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, cp, p3, 2, -0.2, 0.5, 0, 6); }),
              "Corner arc refused: the largest radius -0.2 and the reserved length 0.5 must not be below 0.");
    // The earlier calls had filled slot 6. It is empty now because the operation clears the points
    // before it calls the routine.
    EXPECT_EQ(Slot(6).m_bHavePosList, 0);
    EXPECT_EQ(Slot(6).m_PosList.size[1], 0);
    // All three points are equal here, and the report names p1 because that pair is compared
    // first.
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(cp, cp, cp, 2, 0.2, 0.5, 0, 6); }),
              "执行 GenArcPointsOf2Lines 错误，点p1 和 cp 不能为相同的值");
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, cp, cp, 2, 0.2, 0.5, 0, 6); }),
              "执行 GenArcPointsOf2Lines 错误，点p3 和 cp 不能为相同的值");
    EXPECT_EQ(ReportMessage([&] { mp->GenArcPointsOf2Lines(p1, cp, p3, 2, 0.2, 0.5, 0, 32); }),
              SlotRangeText("GetArcPointsOf2Lines", "iOutLineSlot"));
}

namespace {
// Compared with null only: the state it points to is local to the operation's call and is gone
// once that call returns.
const ArcInterSpaceFrom3PointStackData* g_expandState = nullptr;
// Returns results that can be worked out by hand: the outline with fBasis added to each value, the
// times doubled, and a trap list of the same length left as constructed.
void RecordingExpand(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& o, double fBasis, const CEmxReal& times,
                     CEmxReal& target, CEmxReal& targetTimes, CEmxReal& inTrap) {
    g_expandState = sd;
    target = o;
    for (int k = 0; k < target.Numel(); ++k) target[k] += fBasis;
    const int n = times.Cols();
    targetTimes = CEmxReal(1, n);
    inTrap = CEmxReal(1, n);
    for (int k = 0; k < n; ++k) targetTimes[k] = times[k] * 2;
}
// Returns the source as the transform and four different numbers, so that exchanged outputs would
// show up in the comparison.
void RecordingCalibration2D(ArcInterSpaceFrom3PointStackData*, const CEmxReal& s, const CEmxReal&, double, double,
                            int32_t, int32_t, int32_t, double, int32_t, CEmxReal& out, double& e1, double& e2, double& e3,
                            int32_t& loops) {
    out = s;
    e1 = 1;
    e2 = 2;
    e3 = 3;
    loops = 4;
}
}  // namespace

TEST_F(GeometryTest, ExpandOutLine2DChecksBeforeWritingAndLeavesTheNewOutlineUnplanned) {
    SetStraightOutLine(1, {0, 0, 1, 0, 1, 1}, 2);
    SetStraightOutLine(2, {5, 5, 6, 6}, 2);
    SetTable(3, {0.5, 1.5}, 1, 2);
    SetTable(4, {9}, 1, 1);
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(40, 0.1, 3, 40, 4, 5); }), "");  // equal slots come first
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(32, 0.1, 3, 2, 4, 5); }),
              SlotRangeText("ExpansionOutLine2D", "iSourceOutLineSlot"));
    // Slot 6 is within range but has no outline, so the source check is reached and reports its
    // own text.
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(6, 0.1, 3, 2, 4, 5); }),
              "执行 ExpansionOutLine2D 发生错误, iSourceOutLineSlot 指定的槽没有轨迹数据，请调用类似 "
              "GetOutLineParameterFromPoints 的函数获取轨迹");
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(1, 0.1, 3, 2, 4, 32); }),
              SlotRangeText("ExpandOutLine2D", "iTargetOutLineLineTimeBeInTrapListDataSlot"));
    // Each of these three calls makes one pair of the data slots 3, 4 and 5 equal.
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(1, 0.1, 3, 2, 4, 4); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(1, 0.1, 3, 2, 3, 5); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->ExpandOutLine2D(1, 0.1, 3, 2, 4, 3); }), "");
    // After all the refused calls the target still has its outline and plan, and data slot 4 its
    // old value.
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Table(4), (std::vector<double>{9}));

    routines.ExternOutLine2D = &RecordingExpand;
    UseRoutines();
    mp->ExpandOutLine2D(1, 0.25, 3, 2, 4, 5);
    // The new outline is valid and the old plan is gone. The position points below are still the
    // ones set at the start.
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(Slot(2).m_nPlanningMode, 0);
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{5, 5, 6, 6}));
    // One column per segment: the source's three points give two. The first source value is 1, so
    // adding 0.25 gives 1.25.
    EXPECT_EQ(Slot(2).m_OutLinePar.size[1], 2);
    EXPECT_EQ(Slot(2).m_OutLinePar.data[0], 1.25);
    // The times 0.5 and 1.5 come back doubled as 1 and 3.
    EXPECT_EQ(Table(4), (std::vector<double>{1, 3}));
    EXPECT_EQ(Table(5), (std::vector<double>{0, 0}));
    EXPECT_NE(g_expandState, nullptr);
}

TEST_F(GeometryTest, OutlineCalibration2DStoresAnUnplannedTransform) {
    SetStraightOutLine(1, {0, 0, 1, 0}, 2);
    SetStraightOutLine(3, {0, 0, 2, 0}, 2);
    double e1 = 0, e2 = 0, e3 = 0;
    int loops = 0;
    auto run = [&](int s, int t, int x) {
        mp->CalibrationSpaceTransformOutLineToToApprochOutLine2D(s, t, x, 1, 50, 10, 0, 0, 1, 10, e1, e2, e3, loops);
    };
    EXPECT_EQ(ReportMessage([&] { run(32, 1, 1); }), "");  // source is the transform slot
    EXPECT_EQ(ReportMessage([&] { run(1, 3, 3); }), "");   // target is the transform slot
    // Slot 2 was not given an outline, so the target check raises before the routine is looked up.
    EXPECT_EQ(ReportMessage([&] { run(1, 2, 3); }),
              "执行 CalibrationSpaceTransformOutLineToToApprochOutLine2D 发生错误, iTargetOutLineSlot 指定的槽没有轨迹数据，"
              "请调用类似 GetOutLineParameterFromPoints 的函数获取轨迹");
    routines.SpaceTransformOutLineToToApprochOutLine2D = &RecordingCalibration2D;
    UseRoutines();
    // Running with slot 1 as both source and target also shows that the transform, a copy of the
    // source here, goes to slot 3 alone.
    run(1, 1, 3);  // source and target may be one slot
    EXPECT_EQ(Flags(3), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(Slot(3).m_nPlanningMode, 0);
    EXPECT_EQ(ArrayValues(Slot(3).m_OutLinePar), ArrayValues(Slot(1).m_OutLinePar));
    EXPECT_EQ(std::vector<double>({e1, e2, e3, double(loops)}), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(GeometryTest, OutlineCalibration2DOnItsRoutine) {
    // The target is the source shifted by (0.5, 0.25): the transform slot
    // receives a planar outline of the source's shape.
    SetStraightOutLine(1, {0, 0, 1, 0, 1, 1, 2, 1}, 2);
    SetStraightOutLine(2, {0.5, 0.25, 1.5, 0.25, 1.5, 1.25, 2.5, 1.25}, 2);
    SetStraightOutLine(3, {0, 0, 1, 1}, 2);
    // All outputs start at -1, so the checks for at least 0 below fail if the routine leaves the
    // largest distance or the loop count unwritten.
    double maxDistance = -1, e2 = -1, e3 = -1;
    int loops = -1;
    mp->CalibrationSpaceTransformOutLineToToApprochOutLine2D(1, 2, 3, 1, 1, 20, 0, 0, 2.0, 50, maxDistance, e2, e3,
                                                             loops);
    EXPECT_EQ(Flags(3), (std::vector<int>{1, 1, 0}));
    // Four source points give three segments, hence three columns. The transform slot had a single
    // segment before, so its old shape can't pass for the new one.
    EXPECT_EQ(Slot(3).m_OutLinePar.size[0], 13);
    EXPECT_EQ(Slot(3).m_OutLinePar.size[1], 3);
    EXPECT_GE(maxDistance, 0);
    EXPECT_GE(loops, 0);
}

TEST_F(GeometryTest, ExpandOutLine2DOnItsRoutine) {
    // A straight line along x expanded by 0.5: a parallel line, the source
    // line times mapped onto it; an empty list gives 1 x 0 outputs.
    SetStraightOutLine(1, {0, 0, 1, 0, 2, 0}, 2);
    SetStraightOutLine(2, {5, 5, 6, 6}, 2);
    SetTable(3, {0.5, 1.5}, 1, 2);
    mp->ExpandOutLine2D(1, 0.5, 3, 2, 4, 5);
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(Slot(2).m_nPlanningMode, 0);
    ASSERT_EQ(Slot(2).m_OutLinePar.size[0], 13);
    EXPECT_EQ(Shape(4), std::make_pair(1, 2));
    EXPECT_EQ(Shape(5), std::make_pair(1, 2));
    double* dirs = nullptr;
    double *pos = nullptr, *times = nullptr;
    int dem = 0, count = 0;
    mp->GetOutLineInformation(2, 0, 0, dirs, pos, times, dem, count, -1);
    // Positions are stored as x, y pairs, so 2 * k + 1 is the y of point k. The source lies on y =
    // 0; taking the absolute value accepts a parallel on either side.
    for (int k = 0; k < count; ++k) EXPECT_NEAR(std::fabs(pos[2 * k + 1]), 0.5, 1e-6) << k;

    // An empty list of line times is valid input. Both outputs must take the shape 1 x 0,
    // replacing the 1 x 2 of the previous call.
    StoreSlotArray(Data(3), nullptr, 1, 0);
    mp->ExpandOutLine2D(1, 0.5, 3, 2, 4, 5);
    EXPECT_EQ(Shape(4), std::make_pair(1, 0));
    EXPECT_EQ(Shape(5), std::make_pair(1, 0));
}

TEST_F(GeometryTest, ExpansionsOfTwoMathPacksOnTwoThreadsKeepTheirOwnResults) {
    // The expansion runs on the planning library's process-wide run-time
    // state; the bracket keeps the two math packs' calls apart, so each
    // thread's result equals the one computed alone.
    auto other = std::make_unique<CTestableMathPack>();
    // Both math packs get the same outline in slot 1 and the same times in data slot 3. Only the
    // expansion width differs, so a result that crossed over would not match.
    auto prepare = [](CVovoziVuzodovMathPack* m) {
        std::vector<double> pts = {0, 0, 1, 0, 2, 0.5, 3, 0.5};
        m->SetPositionPoints(1, pts.data(), 2, 4);
        std::vector<int> flags = {1, 1};
        m->GetOutLineParameterFromPoints(1, flags.data(), 0);
        std::vector<double> times = {0.25, 1.0};
        m->SetDataList(3, times.data(), 1, 2);
    };
    prepare(mp.get());
    prepare(other.get());
    // Capture starts before the threads and ends after both have joined. The captured text is
    // dropped.
    testing::internal::CaptureStdout();
    // Joins the target outline and the target times into one vector, so a single comparison covers
    // both.
    auto expand = [](CVovoziVuzodovMathPack* m, double basis) {
        m->ExpandOutLine2D(1, basis, 3, 2, 4, 5);
        const OutLineParameterStruct* t = m->GetOutLineSlotDataPointer(2);
        std::vector<double> out = ArrayValues(t->m_OutLinePar);
        double* p = nullptr;
        int r = 0, c = 0;
        m->GetDataList(4, p, r, c);
        out.insert(out.end(), p, p + r * c);
        return out;
    };
    // The reference results are computed one after the other, before a second thread exists.
    const std::vector<double> aloneA = expand(mp.get(), 0.5), aloneB = expand(other.get(), -0.25);
    std::vector<double> a, b;
    auto run = [&](CVovoziVuzodovMathPack* m, double basis, std::vector<double>* out) {
        // Ten rounds give the two threads' calls a chance to overlap. The result kept is that of
        // the last round.
        for (int k = 0; k < 10; ++k) *out = expand(m, basis);
    };
    // Each thread writes to its own vector, which is read only after the join. The vectors go in
    // by pointer because std::thread copies its arguments.
    std::thread t1(run, mp.get(), 0.5, &a), t2(run, other.get(), -0.25, &b);
    t1.join();
    t2.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, aloneA);
    EXPECT_EQ(b, aloneB);
}

TEST_F(GeometryTest, ExpansionAndNearestBatchOfTwoMathPacksOnTwoThreads) {
    // One math pack expands an outline while another runs a nearest-point
    // batch: both use the planning library's process-wide run-time state,
    // and each result equals the one computed alone.
    auto other = std::make_unique<CTestableMathPack>();
    std::vector<double> pts = {0, 0, 1, 0, 2, 0.5, 3, 0.5};
    std::vector<int> flags = {1, 1};
    // Both math packs hold the same outline in slot 1. The line times go only to the one that
    // expands, the target points only to the other.
    for (CVovoziVuzodovMathPack* m : {static_cast<CVovoziVuzodovMathPack*>(mp.get()),
                                      static_cast<CVovoziVuzodovMathPack*>(other.get())}) {
        m->SetPositionPoints(1, pts.data(), 2, 4);
        m->GetOutLineParameterFromPoints(1, flags.data(), 0);
    }
    std::vector<double> times = {0.25, 1.0}, targets = {0.5, 0.2, 2.5, 0.3, 1.5, 0.1};
    mp->SetDataList(3, times.data(), 1, 2);
    other->SetPositionPoints(6, targets.data(), 2, 3);
    testing::internal::CaptureStdout();
    auto expand = [&] {
        mp->ExpandOutLine2D(1, 0.5, 3, 2, 4, 5);
        return ArrayValues(mp->GetOutLineSlotDataPointer(2)->m_OutLinePar);
    };
    // Looks up the points of slot 6 on the outline of slot 1 and reads the result from data slot
    // 7.
    auto nearest = [&] {
        other->GetNearstPointLineTimeInOutLineBatch(1, 6, 7);
        return ArrayValues(*other->GetVectorsDataSlot(7));
    };
    const std::vector<double> aloneA = expand(), aloneB = nearest();
    std::vector<double> a, b;
    std::thread t1([&] {
        for (int k = 0; k < 10; ++k) a = expand();
    });
    std::thread t2([&] {
        for (int k = 0; k < 10; ++k) b = nearest();
    });
    t1.join();
    t2.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, aloneA);
    EXPECT_EQ(b, aloneB);
    // One value for each of the three target points, which also rules out that two empty results
    // were compared.
    EXPECT_EQ(b.size(), 3u);
}
