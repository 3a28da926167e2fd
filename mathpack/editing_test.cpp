/*
 * Checks the operations that derive outline slots from other slots: cutting a stretch, scaling
 * line time, joining, merging dimensions, smoothing and picking dimensions. A typical test fits
 * the sources, gives the target old contents or a plan, runs the operation on slot numbers, then
 * reads the target's flags and samples it by line time against the source. Refusals run inside
 * ReportMessage, whose returned text is compared. Steps within one test share its slots, so moving
 * a step can change what a later call meets. The last test runs two threads on one source with
 * separate targets.
 */
#include <cmath>
#include <thread>

#include "mathpack/mathpackops_testhelper.h"

namespace {

using EditingTest = MathPackOpsTest;

// Samples a slot at one line time. The buffer has room for six values and n goes in as that room;
// callers compare the result with two-value lists, so n has to come back as the slot's dimension
// count.
std::vector<double> Position(CVovoziVuzodovMathPack& mp, int slot, double t) {
    std::vector<double> p(6);
    int n = 6;
    mp.GetPositionFromLineTime(slot, t, p.data(), n);
    p.resize(static_cast<size_t>(n));
    return p;
}

// The size check returns from this helper before the loop could index past the shorter list. It
// ends only the helper, so the calling test goes on to its next statement.
void ExpectNearPoints(const std::vector<double>& a, const std::vector<double>& b, double tol) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol) << k;
}

}  // namespace

TEST_F(EditingTest, SectionOutLineCutsForwardAndBackward) {
    FitCurve(1);
    const double T = mp->GetOutLineAllLineTime(1);
    // The target is marked planned beforehand, so the zero read below shows that the cut withdrew
    // the plan rather than that none existed.
    MarkPlanned(2);
    mp->GetSectionOutLine(1, 2, 0, T);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(2).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(2).m_bHavePosList, 0);
    // No fitting of slot 2 is done in this test, so its combine count is expected to arrive with
    // the cut.
    EXPECT_EQ(Slot(2).m_nCombineVUseIndexCount, 3);
    EXPECT_NEAR(mp->GetOutLineAllLineTime(2), T, 1e-12);
    for (double t : {0.0, T / 3, T})
        ExpectNearPoints(Position(*mp, 2, t), Position(*mp, 1, t), 1e-9);
    // Start above end: the part taken backward.
    mp->GetSectionOutLine(1, 3, 0.75 * T, 0.25 * T);
    // From 0.75 T back to 0.25 T is a stretch of 0.5 T. The piece has its own time axis from 0, so
    // its time 0 lies at the source's 0.75 T and its end at the source's 0.25 T.
    EXPECT_NEAR(mp->GetOutLineAllLineTime(3), 0.5 * T, 1e-9);
    ExpectNearPoints(Position(*mp, 3, 0), Position(*mp, 1, 0.75 * T), 1e-9);
    ExpectNearPoints(Position(*mp, 3, 0.5 * T), Position(*mp, 1, 0.25 * T), 1e-9);
}

TEST_F(EditingTest, SectionOutLineTestsItsTimesBeforeTouchingTheTarget) {
    FitCurve(1);
    FitCurve(2, 4);
    // The column count is the number of sections. It is taken before the refused calls so that an
    // unchanged target can be recognised afterwards.
    Plan(2);
    const double T = mp->GetOutLineAllLineTime(1);
    const int cols = Slot(2).m_OutLinePar.size[1];
    char text[300];
    snprintf(text, sizeof text,
             "执行 GetSectionOutLine 错误, fEndLenPos 的值超出范围, 当前 iSourceOutLineSlot 对应线段的的线时间范围为 0 到 %f, "
             "fEndLineTime 的值必须在此区间, 当前的 fEndLineTime 为 %f",
             T, T + 1e-9);
    // The end time is compared exactly, without tolerance: 1e-9 past the end is refused, although
    // six printed decimals will usually show both numbers alike.
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionOutLine(1, 2, 0, T + 1e-9); }), text);
    snprintf(text, sizeof text,
             "执行 GetSectionOutLine 错误, fStartLineTime 的值超出范围, 当前 iSourceOutLineSlot 对应线段的的线时间范围为 0 到 "
             "%f, fStartLineTime 的值必须在此区间, 当前的 fStartLineTime 为 nan",
             T);
    // NaN needs its own case because every ordered comparison with it is false; a test written as
    // "below 0 or above T" would let it through.
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionOutLine(1, 2, std::nan(""), T); }), text);
    // The refused calls must leave the target whole: same sections, outline flag and plan flag
    // still set. CombineOutLine behaves differently and clears its target on refusal.
    EXPECT_EQ(Slot(2).m_OutLinePar.size[1], cols);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(2).m_bMovementPlanningAvalidate, 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionOutLine(1, 1, 0, T); }),
              "执行 GetSectionOutLine 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 的值不能相同");
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionOutLine(1, 32, 0, T); }),
              SlotRangeText("GetSectionOutLine", "iTargetOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionOutLine(5, 3, 0, 0); }), "");
}

TEST_F(EditingTest, ScalingKeepsThePathAndUnplansTheTarget) {
    FitCurve(1);
    FitCurve(2, 3);
    Plan(2);
    const double T = mp->GetOutLineAllLineTime(1);
    // The second argument is the new total line time, not a factor: 2 * T doubles the duration.
    mp->ScalingOutLineLineTime(1, 2 * T, 2);
    EXPECT_EQ(Slot(2).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(2).m_nPlanningMode, 0);
    const emxArray_real_T& a = Slot(1).m_OutLinePar;
    const emxArray_real_T& b = Slot(2).m_OutLinePar;
    ASSERT_EQ(a.size[1], b.size[1]);
    // The matrix is stored column by column, one column per section, and row 0 holds the section's
    // end time. Index size[0] * j therefore reads the end of section j, which must double.
    for (int j = 0; j < a.size[1]; ++j) EXPECT_NEAR(b.data[a.size[0] * j], 2 * a.data[a.size[0] * j], 1e-12);
    // The same fraction of the total time must give the same place on both outlines. With f = 0.3,
    // the target at 0.6 T is compared with the source at 0.3 T.
    for (double f : {0.0, 0.3, 0.77, 1.0}) ExpectNearPoints(Position(*mp, 2, 2 * f * T), Position(*mp, 1, f * T), 1e-9);
    EXPECT_EQ(ReportMessage([&] { mp->ScalingOutLineLineTime(1, 1, 1); }),
              "执行 ScalingOutLineLineTime 发生错误, iSourceOutLineSlot 的值不能与 iTargetOutLineSlot 的值相同");
    // Slot 7 was never fitted in this test, so the refusal is about the missing source outline.
    EXPECT_EQ(ReportMessage([&] { mp->ScalingOutLineLineTime(7, 1, 2); }),
              "执行 ScalingOutLineLineTime 发生错误 iSourceOutLineSlot 的轨迹还没有生成,在此之前调用类似 "
              "GetOutLineParameterFromPoints 的函数获得轨迹信息");
}

TEST_F(EditingTest, CombineJoinsOutlinesThatMeet) {
    // The values are read as points of two dimensions: (0,0), (1,1), (2,0). The next outline
    // starts at (2,0), exactly where this one ends, which is what joining requires.
    Fit(1, {0, 0, 1, 1, 2, 0}, 2);
    Fit(2, {2, 0, 3, 1, 4, 3}, 2);
    MarkPlanned(3);
    mp->CombineOutLine(1, 2, 3);
    EXPECT_EQ(Slot(3).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 0);
    // Three points give two sections on each side, and joining keeps them all: 2 + 2 = 4 columns.
    EXPECT_EQ(Slot(3).m_OutLinePar.size[1], 4);
    EXPECT_NEAR(mp->GetOutLineAllLineTime(3), mp->GetOutLineAllLineTime(1) + mp->GetOutLineAllLineTime(2), 1e-12);
    ExpectNearPoints(Position(*mp, 3, mp->GetOutLineAllLineTime(3)), {4, 3}, 1e-9);

    // Slot 1 and slot 2 may be the same when the outline ends where it starts.
    Fit(4, {0, 0, 1, 1, 0, 0}, 2);
    // The outline starts and ends at (0,0), so it meets itself and its two sections are laid down
    // twice.
    mp->CombineOutLine(4, 4, 5);
    EXPECT_EQ(Slot(5).m_OutLinePar.size[1], 4);
}

TEST_F(EditingTest, CombineRefusalsShowTheWrittenCoordinates) {
    Fit(1, {0, 0, 1, 1, 2, 0}, 2);
    // The start lies 2e-5 away from the end of slot 1 in the first dimension, which is already too
    // far to count as meeting. The fifteen decimals in the message make so small a gap visible.
    Fit(2, {2.00002, 0, 3, 1}, 2);
    FitCurve(3);
    Plan(3);
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 2, 3); }),
              "执行 CombineOutLine 发生错误 , iOutLineSlot1 的轨迹的末尾点 [2.000000000000000,0.000000000000000,]和 "
              "iOutLineSlot2 轨迹的起始点 [2.000020000000000,0.000000000000000,] 不重合");
    // The refused target holds neither outline nor plan.
    EXPECT_EQ(Slot(3).m_OutLinePar.size[1], 0);
    EXPECT_EQ(Slot(3).m_bOutLineParameterAvalidate, 0);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 0);
    // A negative axis count stands for having no connection to the control server. The points
    // still do not meet here, so the text also shows that the connection is tested before the end
    // points.
    SetMaxAxisCount(-1);
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 2, 3); }),
              "调用 CombineOutLine 之前必须先调用 ConnectControlServer 连接服务端");
    // The count is restored, as otherwise the calls below would stop at the connection test.
    SetMaxAxisCount(6);

    // Combine lists of different lengths, then one different entry.
    std::vector<double> p2 = {2, 0, 3, 1};
    mp->SetPositionPoints(4, p2.data(), 2, 2);
    int one[2] = {1, 0};
    // Only dimension 1 is selected, giving a combine list of one entry, in contrast to slot 1.
    mp->GetOutLineParameterFromPoints(4, one, 0);
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 4, 3); }),
              "执行 CombineOutLine 发生错误, iOutLineSlot1 和 iOutLineSlot2 中的轨迹在调用 iIntAxis2BeCombineVelUse 的值必须相同, "
              "保证 iOutLineSlot1 和 iOutLineSlot2 在调用 GetOutLineParameterFromPoints 获得轨迹中的 "
              "iIntAxis2BeCombineVelUse 参数必须相同");
    mp->SetPositionPoints(5, p2.data(), 2, 2);
    int other[2] = {0, 1};
    // Slot 5 selects dimension 2 and slot 4 dimension 1: the lists have equal length but different
    // entries.
    mp->GetOutLineParameterFromPoints(5, other, 0);
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(4, 5, 3); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 2, 1); }),
              "执行 CombineOutLine 发生错误, iOutLineSlot1 的值不能与 iTargetOutLineSlot 的值相同");
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 2, 2); }),
              "执行 CombineOutLine 发生错误, iOutLineSlot2 的值不能与 iTargetOutLineSlot 的值相同");
    // Slot 9 gets a hand-written list {1, 2} but no outline, so the refusal has to come from the
    // missing outline and not from an empty combine list.
    Slot(9).m_nCombineVUseIndexCount = 2;
    Slot(9).m_CombineVUseIndex[0] = 1;
    Slot(9).m_CombineVUseIndex[1] = 2;
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLine(1, 9, 3); }),
              "执行 CombineOutLine 发生错误 iOutLineSlot2 的轨迹还没有生成,在此之前调用类似 GetOutLineParameterFromPoints "
              "的函数获得轨迹信息");
}

TEST_F(EditingTest, CombineInDimensionNeedsEqualLineTimes) {
    // Both sources have one dimension and end at line time 1, but their inner section ends differ:
    // 0.25 and 0.5 against 0.4.
    std::vector<double> p = {0, 1, 2, 3};
    mp->SetPositionPoints(1, p.data(), 1, 4);
    double t1[4] = {0, 0.25, 0.5, 1.0};
    mp->GetOutLineParameterFromPointsAndSectionTimes(1, t1);
    std::vector<double> q = {5, 4, 2};
    mp->SetPositionPoints(2, q.data(), 1, 3);
    double t2[3] = {0, 0.4, 1.0};
    mp->GetOutLineParameterFromPointsAndSectionTimes(2, t2);
    FitCurve(3);
    Plan(3);
    mp->CombineOutLineInDimension(1, 2, 3);
    EXPECT_EQ(Slot(3).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(mp->GetOutLineDemCount(3), 2);
    // The samples fall into different pairings of sections. At 0.3 slot 1 is in its second section
    // and slot 2 in its first; at 0.45 both are in their second.
    for (double t : {0.0, 0.3, 0.45, 1.0})
        ExpectNearPoints(Position(*mp, 3, t), {Position(*mp, 1, t)[0], Position(*mp, 2, t)[0]}, 1e-9);
    // The totals now differ by 1e-7, which is enough for a refusal.
    double t3[3] = {0, 0.4, 1.0000001};
    mp->GetOutLineParameterFromPointsAndSectionTimes(2, t3);
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLineInDimension(1, 2, 3); }),
              "执行 CombineOutLineInDimension 错误, 此函数要求 iOutLineSlot1 和 iOutLineSlot2 的总 LineTime 相同, 可以使用 "
              "SetConvertSpaceCoordinatesOutputScale 函数改变轨迹的中 LineTime");
    // The line times still differ here, yet the equal slot numbers are what gets reported, so that
    // test comes first.
    EXPECT_EQ(ReportMessage([&] { mp->CombineOutLineInDimension(1, 2, 2); }),
              "执行 CombineOutLineInDimension 发生错误, iOutLineSlot2 的值不能与 iTargetOutLineSlot 的值相同");
}

TEST_F(EditingTest, SmoothConnectAndVectorSmoothingGiveUnplannedOutlines) {
    Fit(1, {0, 0, 1, 0.2, 2, 0, 3, 0.3, 4, 0}, 2);
    Fit(2, {4, 0, 5, 1, 6, 1.5, 7, 1, 8, 2}, 2);
    FitCurve(3);
    Plan(3);
    FitCurve(4);
    Plan(4);
    // The sources meet at (4,0). The last two arguments are the targets, and both must lose their
    // earlier plans.
    mp->SmoothConnectOutLine(1, 2, 1, 1, 3, 4);
    for (int t : {3, 4}) {
        EXPECT_EQ(Slot(t).m_bOutLineParameterAvalidate, 1);
        EXPECT_EQ(Slot(t).m_bMovementPlanningAvalidate, 0);
        EXPECT_EQ(mp->GetOutLineDemCount(t), 2);
    }
    // Smoothing may move the meeting point, so the two results are compared with each other
    // instead of with (4,0).
    ExpectNearPoints(Position(*mp, 3, mp->GetOutLineAllLineTime(3)), Position(*mp, 4, 0), 1e-6);
    // Equalities come before ranges: equal sources fail even out of range.
    EXPECT_EQ(ReportMessage([&] { mp->SmoothConnectOutLine(40, 40, 1, 1, 2, 3); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->SmoothConnectOutLine(1, 2, 0, 1, 3, 4); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->SmoothConnectOutLine(40, 2, 1, 1, 3, 4); }),
              "执行 SmoothConnectOutLine( int iSourceOutLineSlot1, int  发生错误, iSourceOutLineSlot1 的范围为 0  <= "
              "iSourceOutLineSlot1 < 32");

    // A vector outline: unit directions turning in the plane.
    std::vector<double> dirs;
    // Seven directions at angles 0, 0.2 up to 1.2 radians; each has length 1 because cos² + sin² =
    // 1.
    for (int k = 0; k < 7; ++k) {
        const double a = 0.2 * k;
        dirs.insert(dirs.end(), {std::cos(a), std::sin(a), 0});
    }
    Fit(5, dirs, 3);
    MarkPlanned(6);
    // Starting at -1 lets the check below tell a written count from an untouched one.
    int count = -1;
    mp->SmoothVectorOutLine(5, 0.01, 6, 5, &count);
    EXPECT_GE(count, 0);
    EXPECT_EQ(Slot(6).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(6).m_bMovementPlanningAvalidate, 0);
    // Copies the matrix of the first run so the second run, made without a count pointer, can be
    // compared with it value for value.
    const std::vector<double> first(Slot(6).m_OutLinePar.data,
                                    Slot(6).m_OutLinePar.data + Slot(6).m_OutLinePar.size[0] * Slot(6).m_OutLinePar.size[1]);
    mp->SmoothVectorOutLine(5, 0.01, 7, 5, nullptr);
    const emxArray_real_T& second = Slot(7).m_OutLinePar;
    EXPECT_EQ(std::vector<double>(second.data, second.data + second.size[0] * second.size[1]), first);
    EXPECT_EQ(ReportMessage([&] { mp->SmoothVectorOutLine(5, 0.01, 5, 5, nullptr); }),
              "执行 SmoothVectorOutLine 的时候发生错误, iVectorOutLineSlot 和 iTargetVectorOutLineSlot 不能相同");
}

TEST_F(EditingTest, DimensionPicksOfPointsAndOutlines) {
    std::vector<double> pts = Curve3(4);
    mp->SetPositionPoints(1, pts.data(), 3, 4);
    FitCurve(2);
    Plan(2);
    // Picks are counted from 0 and their order is kept: target dimension 0 is source dimension 2,
    // and target dimension 1 is source dimension 0.
    int pick[2] = {2, 0};
    mp->GetSectionDemPoints(1, 2, pick, 2);
    EXPECT_EQ(Slot(2).m_bHavePosList, 1);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 0);
    EXPECT_EQ(Slot(2).m_bMovementPlanningAvalidate, 0);
    const emxArray_real_T& p = Slot(2).m_PosList;
    ASSERT_EQ(p.size[0], 2);
    ASSERT_EQ(p.size[1], 4);
    for (int j = 0; j < 4; ++j) {
        // Source points are three values apart and target points two. For j = 1, target elements 2
        // and 3 must equal pts[5] and pts[3].
        EXPECT_EQ(p.data[2 * j], pts[3 * j + 2]);
        EXPECT_EQ(p.data[2 * j + 1], pts[3 * j]);
    }
    // With three dimensions the valid picks are 0 to 2, so 3 and -1 are the nearest values
    // outside.
    int beyond[1] = {3}, negative[1] = {-1};
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemPoints(1, 3, beyond, 1); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemPoints(1, 3, negative, 1); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemPoints(1, 3, pick, -1); }), "");
    EXPECT_EQ(Slot(3).m_bHavePosList, 0);
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemPoints(9, 3, pick, 1); }),
              "GetSectionDemPoints 错误，iSourceOutLineSlot 指定的第 9 个槽不含有位置数据");
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemPoints(1, 1, pick, 1); }),
              "GetSectionDemPoints 错误，iSourceOutLineSlot 和 iTargetOutLineSlot 不能为相同的槽 ");

    FitCurve(4);
    FitCurve(5);
    Plan(5);
    int dim[1] = {1};
    mp->GetSectionDemOutLine(4, 5, dim, 1);
    // The call rewrites the caller's array from counting at 0 to counting at 1, so the 1 passed in
    // comes back as 2. An array used for a second call must be filled again.
    EXPECT_EQ(dim[0], 2);
    EXPECT_EQ(Slot(5).m_OutLinePar.size[0], 7);
    EXPECT_EQ(Slot(5).m_bMovementPlanningAvalidate, 0);
    const double T = mp->GetOutLineAllLineTime(4);
    // The target's only dimension must follow the source's second one, the dimension picked as 1
    // before the call changed the array.
    EXPECT_NEAR(Position(*mp, 5, T / 2)[0], Position(*mp, 4, T / 2)[1], 1e-12);
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemOutLine(4, 5, dim, -2); }), "");
    int bad[2] = {0, 3};
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemOutLine(4, 6, bad, 2); }), "");
    // The array is converted entry by entry: the first 0 has already become 1 when the 3 is met,
    // and it stays so after the refusal.
    EXPECT_EQ(bad[0], 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemOutLine(9, 6, dim, 1); }),
              "GetSectionDemOutLine 错误，iSourceOutLineSlot 指定的第 9 个槽不含有轨迹数据");
}

TEST_F(EditingTest, AnotherThreadCutsSectionsOfOneSourceIntoOtherSlots) {
    FitCurve(0, 8);
    const double T = mp->GetOutLineAllLineTime(0);
    // Each round cuts the source into four quarters and writes them to four neighbouring slots
    // from first on.
    auto cut = [&](int first) {
        for (int round = 0; round < 50; ++round)
            for (int k = 0; k < 4; ++k) mp->GetSectionOutLine(0, first + k, T * k / 4, T * (k + 1) / 4);
    };
    // The threads share only source slot 0, which they read. Their targets, 10 to 13 and 20 to 23,
    // do not overlap, and the repeated rounds make the calls likely to overlap in time.
    std::thread other(cut, 10);
    cut(20);
    // The join has to precede the checks, since they read slots the other thread writes.
    other.join();
    for (int k = 0; k < 4; ++k) {
        ExpectNearPoints(Position(*mp, 10 + k, 0), Position(*mp, 0, T * k / 4), 1e-9);
        EXPECT_EQ(Slot(10 + k).m_OutLinePar.size[1], Slot(20 + k).m_OutLinePar.size[1]);
    }
}
