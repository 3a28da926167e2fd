/*
 * Drives the point-set operations through the pack's slots: a test fills a source, calls one
 * operation and reads back the target's points, its flags and the data slots. Calls that must be
 * refused run inside ReportMessage, and the text it returns is compared in full; an empty text
 * belongs to a check without a message. Some tests put their own function into routines and then
 * call UseRoutines, which puts the planning result under their control. Those functions are plain
 * function pointers and exchange data with the tests through namespace variables. Flags lists the
 * points, outline and movement plan flags in that order.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "mathpack/mathpackops_testhelper.h"
#include "mathpack/routines.h"

namespace {

using PointSetTest = MathPackOpsTest;

// Five 2-D points on a gentle curve.
std::vector<double> Curve5() { return {0, 0, 1, 0.2, 2, 0.3, 3, 0.2, 4, 0}; }

}  // namespace

TEST_F(PointSetTest, SlotChecksComeFirstWithTheirTexts) {
    int flags[2] = {1, 1};
    // One refused call with the exact text it must raise.
    struct Case {
        std::string text;
        std::function<void()> call;
    };
    // No slot is given points in this test. If an operation looked at the points flag before the
    // slot numbers, its report would be empty instead of the text listed here.
    const std::vector<Case> cases = {
        {SlotRangeText("SmoothPositionPoints", "iSourceOutLineSlot"), [&] { mp->SmoothPositionPoints(32, 1, 0.1, 0); }},
        {SlotRangeText("SmoothPositionPoints", "iTargetOutLineSlot"), [&] { mp->SmoothPositionPoints(1, -1, 0.1, 0); }},
        {"执行 SmoothPositionPoints 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同",
         [&] { mp->SmoothPositionPoints(3, 3, 0.1, 0); }},
        {SlotRangeText("SmoothPositionPoints", "iTargetOutLineSlot"), [&] { mp->SmoothPositionPointsEx(1, 32, 0.1, 0); }},
        {SlotRangeText("ReduceClosePoint", "iSourceOutLineSlot", "iOutLineSlot"),
         [&] { mp->ReduceClosePoint(-1, 1, 0, flags); }},
        {SlotRangeText("ReduceClosePoint", "iTargetOutLineSlot", "iOutLineSlot"),
         [&] { mp->ReduceClosePoint(1, 32, 0, flags); }},
        {"执行 ReduceClosePoint 发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 的值不能相等",
         [&] { mp->ReduceClosePoint(2, 2, 0, flags); }},
        {SlotRangeText("ReduceClosePoint", "iPointReserveMaskDataSlot"), [&] { mp->ReduceClosePoint(1, 2, 32, flags); }},
        {SlotRangeText("RarefyPositionPoint", "iSourceOutLineSlot"), [&] { mp->RarefyPositionPoint(32, 1, 0.1); }},
        {"执行 RarefyPositionPoint 的时候发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同",
         [&] { mp->RarefyPositionPoint(1, 1, 0.1); }},
        {SlotRangeText("StraightenPositionPointsFromError", "iTargetOutLineSlot"),
         [&] { mp->StraightenPositionPointsFromError(1, 32, 1, 1, flags, 0); }},
        {"执行 StraightenPositionPointsFromError 发生错误, iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同",
         [&] { mp->StraightenPositionPointsFromError(1, 1, 1, 1, flags, 0); }},
        {SlotRangeText("BreakPosWithMaxError", "iTargetDivIndexListDataSlot", "iDataSlot"),
         [&] { mp->BreakPosWithMaxError(1, 0.1, -1); }},
        {SlotRangeText("DivPositionPointSectionWithOutLineError", "iDivIndexDataSlot", "iDataSlot"),
         [&] { mp->DivPositionPointSectionWithOutLineError(1, 0.1, flags, 32); }},
        {SlotRangeText("AppendPositionPoints", "iSourceOutLineSlot2"), [&] { mp->CombinePositionPoints(1, 32, 3); }},
        {"执行 AppendPositionPoints 的时候发生错误, iSourceOutLineSlot1 和 iTargetOutLineSlot 的值不能相同",
         [&] { mp->CombinePositionPoints(3, 1, 3); }},
        {"执行 AppendPositionPoints 的时候发生错误, iSourceOutLineSlot2 和 iTargetOutLineSlot 的值不能相同",
         [&] { mp->CombinePositionPoints(1, 3, 3); }},
        {"", [&] { mp->CombinePositionPoints(3, 4, 40); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportMessage(c.call), c.text);
}

TEST_F(PointSetTest, RangeCheckNamesPointAndDimensionFromZero) {
    // Both limits are part of the allowed range, so this list must pass without a report.
    SetPoints(1, {0, 1e20, -1e20, 2}, 2);
    mp->CheckOutLineSlotPosListRangeError(&Slot(1), u"SmoothPositionPoints", u"iSourceOutLineSlot");
    // The bad value is the fourth element; with two dimensions that is point 1, dimension 1, both
    // counted from 0.
    SetPoints(1, {0, 1, 2, 1.5e20}, 2);
    EXPECT_EQ(ReportMessage([&] {
                  mp->CheckOutLineSlotPosListRangeError(&Slot(1), u"SmoothPositionPoints", u"iSourceOutLineSlot");
              }),
              "SmoothPositionPoints 运行错误, 检测到 iSourceOutLineSlot 指向的 PosList 的第 1 个点(从0开始)的第 1 "
              "个维度(从0开始)错误的数值, 值为 150000000000000000000.000000");
}

TEST_F(PointSetTest, SmoothingKeepsThePointCountAndSetsTheTargetFlags) {
    SetPoints(1, Curve5(), 2);
    // Gives the target an outline and a plan beforehand, so the two zeros expected below are the
    // work of the smoothing call.
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    mp->SmoothPositionPoints(1, 2, 0.05, 0);
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(Slot(2).m_PosList.size[0], 2);
    ASSERT_EQ(Slot(2).m_PosList.size[1], 5);
    const std::vector<double> in = Curve5(), out = ArrayValues(Slot(2).m_PosList);
    // A smoothed point may move by the allowed error of 0.05 in each coordinate; the extra 1e-9
    // absorbs rounding.
    for (size_t k = 0; k < in.size(); ++k) EXPECT_NEAR(out[k], in[k], 0.05 + 1e-9);

    // The extended form leaves the break list in the data slot.
    StoreSlotArray(Data(6), nullptr, 3, 3);
    mp->SmoothPositionPointsEx(1, 2, 0.05, 6);
    // The slot was given 3 rows just before, so a single row shows that the break list replaced
    // the old array and its shape.
    EXPECT_EQ(Data(6).size[0], 1);
    EXPECT_EQ(Slot(2).m_PosList.size[1], 5);
}

TEST_F(PointSetTest, CloseSmoothingPairIsNamedAndTheEmptiedTargetClaimsNoPoints) {
    // The second and third points are 0.00005 apart, below the 1e-4 limit. The expected text calls
    // them 2 and 3, so it counts from 1, unlike the range report.
    SetPoints(1, {0, 0, 1, 0, 1.00005, 0, 2, 0.5, 3, 0}, 2);
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->SmoothPositionPoints(1, 2, 0.05, 0); }),
              "调用 SmoothPositionPoints 的时候发生错误，iOutLineSlot：1 中的第 2 个点和第 3 个点的距离 < 1e-4 , "
              "在此之前可以先调用 ReduceClosePoint(iSourceOutLineSlot,iTargetOutLineSlot,iPointReserveMaskDataSlot,0) ( "
              "最后的参数为0，表示在所有维度上的距离） 去除距离较近的点");
    // The target had an outline slot's content before the call; after the refusal it holds no
    // points and its flag says so.
    EXPECT_EQ(Slot(2).m_PosList.size[1], 0);
    EXPECT_EQ(Slot(2).m_bHavePosList, 0);
}

TEST_F(PointSetTest, SmoothingExRefusesABadDataSlotAfterTheSourceTestsAndBeforeTheTarget) {
    // These target points are the witness: they have to survive the three refused calls that
    // follow.
    SetPoints(2, {5, 5, 6, 6}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->SmoothPositionPointsEx(1, 2, 0.05, 40); }), "");  // source 1 has no points
    SetPoints(1, {0, 0, 1, 1.5e20}, 2);
    EXPECT_NE(ReportMessage([&] { mp->SmoothPositionPointsEx(1, 2, 0.05, 40); }), "");  // its range text first
    SetPoints(1, Curve5(), 2);
    // The source is now valid, so data slot 40 is the one thing left to refuse.
    EXPECT_EQ(ReportMessage([&] { mp->SmoothPositionPointsEx(1, 2, 0.05, 40); }), "");
    // Unchanged points prove that the data slot is looked up before the target is emptied.
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{5, 5, 6, 6}));
    EXPECT_EQ(Slot(2).m_bHavePosList, 1);
}

TEST_F(PointSetTest, ReduceClosePointMasksEverySourcePointAndKeepsThePlan) {
    // The second point lies 0.00005 from the first and is the one to be dropped; the others are at
    // least 1 away from their neighbours.
    SetPoints(1, {0, 0, 0, 0.00005, 1, 0, 1, 1, 2, 2}, 2);
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    mp->ReduceClosePoint(1, 2, 7, nullptr);
    EXPECT_EQ(ArrayValues(Data(7)), (std::vector<double>{1, 0, 1, 1, 1}));
    EXPECT_EQ(Slot(2).m_PosList.size[1], 4);
    // The last 1 is the movement plan flag, which this operation leaves set while it clears the
    // outline flag in the middle.
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 1}));

    // Only the second dimension selected: the points 2 and 3 apart in x but
    // equal in y are close.
    SetPoints(1, {0, 0, 1, 0, 2, 1}, 2);
    int onlyY[2] = {0, 1};
    mp->ReduceClosePoint(1, 2, 7, onlyY);
    EXPECT_EQ(ArrayValues(Data(7)), (std::vector<double>{1, 0, 1}));

    // A flag of 2 is refused here, although the straightening and sectioning operations take any
    // non-zero flag as selected.
    int bad[2] = {1, 2};
    EXPECT_EQ(ReportMessage([&] { mp->ReduceClosePoint(1, 2, 7, bad); }),
              "ReduceClosePoint 错误, iIntAxis2BeCombineVelUse 输入必须为2维度的数组(对应于iOutLineSlot指定的槽的位置数据的维度), "
              "且数值只能为0,或者1, 但发现 iIntAxis2BeCombineVelUse[1] 的值为 2");
    // A point set wider than the 256-entry dimension list is refused before the target changes.
    std::vector<double> wide(257 * 2, 0.0);
    // Makes the two points differ in their first dimension, so they are not a close pair and the
    // width of 257 is what gets refused.
    wide[257] = 1;
    SetPoints(1, wide, 257);
    const std::vector<double> kept = ArrayValues(Slot(2).m_PosList);
    EXPECT_EQ(ReportMessage([&] { mp->ReduceClosePoint(1, 2, 7, nullptr); }), "");
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), kept);
    // The nan is dimension 1 of point 1, and the report's flat position is 1 * 2 + 1 = 3.
    SetPoints(1, {0, 0, 1, NAN}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->ReduceClosePoint(1, 2, 7, nullptr); }),
              "执行 ReduceClosePoint 错误, 输入 iSourceOutLineSlot：1 对应的位置点不能为 nan 或者 inf，但发现第 1 个维度， 第 1 "
              "个点， 对应于 3 数据位置的值为 nan");
}

TEST_F(PointSetTest, RarefyKeepsTheEndsOfAStraightRun) {
    // The second point is 0.001 off the line, within the tolerance of 0.01, so both inner points
    // go and the two ends stay.
    SetPoints(1, {0, 0, 1, 0.001, 2, 0, 3, 0}, 2);
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    mp->RarefyPositionPoint(1, 2, 0.01);
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{0, 0, 3, 0}));
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));
}

TEST_F(PointSetTest, StraightenChecksTolerancesFlagsAndValuesBeforeTheTargetChanges) {
    SetPoints(1, Curve5(), 2);
    SetPoints(2, {9, 9, 8, 8}, 2);
    int flags[2] = {1, 1};
    // Both tolerances are too small, and the report names the tuning value, which fixes the order
    // of the two tests.
    EXPECT_EQ(ReportMessage([&] { mp->StraightenPositionPointsFromError(1, 2, 0.0005, 0.0009, flags, 0); }),
              "执行 StraightenPositionPointsFromError 发生错误, Straight_Curve_Tune_MaxError 的值必须大于 0.001, 当前值为 "
              "0.000900");
    // The tuning value is now exactly 0.001 and passes, so the line error is the one reported.
    EXPECT_EQ(ReportMessage([&] { mp->StraightenPositionPointsFromError(1, 2, 0.0005, 0.001, flags, 0); }),
              "执行 StraightenPositionPointsFromError 发生错误, MaxLineErrorDis 的值必须大于 0.001, 当前值为 0.000500");
    // Null flags are refused here, whereas ReduceClosePoint reads them as every dimension.
    EXPECT_EQ(ReportMessage([&] { mp->StraightenPositionPointsFromError(1, 2, 0.01, 0.001, nullptr, 0); }), "");
    SetPoints(1, {0, 0, 1, 2e20, 2, 0}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->StraightenPositionPointsFromError(1, 2, 0.01, 0.001, flags, 0); }),
              "StraightenPositionPointsFromError ： 发现非法位置数据在 iSourceOutLineSlot = 1 槽上，要求所有点集数据在 -1e20 到 "
              "1e20 ，但发现第 1 维度，第 1 个点 的数据的值为 200000000000000000000.000000 ");
    // One dimension more than the 32 that may be selected. The values count upwards, so no two
    // points coincide and the width alone is at fault.
    std::vector<double> wide(33 * 3, 0.0);
    for (size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<double>(k);
    SetPoints(1, wide, 33);
    std::vector<int> all(33, 1);
    EXPECT_EQ(ReportMessage([&] { mp->StraightenPositionPointsFromError(1, 2, 0.01, 0.001, all.data(), 0); }), "");
    // Every refusal left the target as it was.
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{9, 9, 8, 8}));
    EXPECT_EQ(Slot(2).m_bHavePosList, 1);

    SetPoints(1, Curve5(), 2);
    mp->StraightenPositionPointsFromError(1, 2, 0.01, 0.001, flags, 0);
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(Slot(2).m_PosList.size[0], 2);
    // Straightening may return more points than it was given, so the test asks for at least the
    // five of the source.
    EXPECT_GE(Slot(2).m_PosList.size[1], 5);
}

TEST_F(PointSetTest, SectionListsGoToTheDataSlot) {
    SetPoints(1, {0, 0, 1, 1}, 2);
    mp->BreakPosWithMaxError(1, 0.1, 4);
    // Two points form one section from point 1 to point 2, stored as a column of two values.
    EXPECT_EQ(ArrayValues(Data(4)), (std::vector<double>{1, 2}));
    EXPECT_EQ(Data(4).size[0], 2);

    // A run along x, a diagonal step and a run along y: six points, so the last section has to end
    // at 6.
    SetPoints(1, {0, 0, 1, 0, 2, 0, 3, 1, 3, 2, 3, 3}, 2);
    int flags[2] = {1, 1};
    mp->DivPositionPointSectionWithOutLineError(1, 0.01, flags, 5);
    const std::vector<double> sections = ArrayValues(Data(5));
    // Two rows: each column is one section, with its first and last point number.
    ASSERT_EQ(Data(5).size[0], 2);
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections.front(), 1);
    EXPECT_EQ(sections.back(), 6);
    EXPECT_EQ(ReportMessage([&] { mp->DivPositionPointSectionWithOutLineError(1, 0.0001, flags, 5); }),
              "执行 DivPositionPointSectionWithOutLineError 发生错误, MaxLineErrorDis 的值必须大于 0.001, 当前值为 0.000100");
    EXPECT_EQ(ReportMessage([&] { mp->DivPositionPointSectionWithOutLineError(1, 0.01, nullptr, 5); }), "");
}

namespace {
std::vector<int> g_sectionDims;
// Copies the dimension list during the call, because idx points into a vector that ends when the
// operation returns. The output array is left untouched.
void RecordingSections(ArcInterSpaceFrom3PointStackData*, const emxArray_real_T*, double, DimIndexList idx,
                       emxArray_real_T*) {
    g_sectionDims.assign(idx.index, idx.index + idx.count);
}
}  // namespace

// Every non-zero flag selects its dimension, a negative one too; the
// routine gets the 1-based numbers.
TEST_F(PointSetTest, SectionDimensionsAreTheNonZeroFlags) {
    // Three points in three dimensions; the replaced routine ignores their values and looks at the
    // selected dimensions.
    SetPoints(1, {0, 0, 0, 1, 0, 0, 2, 0, 1}, 3);
    routines.DivPositionPointSectionWithOutLineError = &RecordingSections;
    UseRoutines();
    int flags[3] = {-1, 0, 2};
    mp->DivPositionPointSectionWithOutLineError(1, 0.01, flags, 5);
    EXPECT_EQ(g_sectionDims, (std::vector<int>{1, 3}));
}

TEST_F(PointSetTest, AppendStoresBothSourcesAndKeepsThePlan) {
    SetPoints(3, {1, 2, 3, 4}, 2);
    SetStraightOutLine(4, {0, 0, 1, 1}, 2);
    // The same slot serves as both sources, which is allowed, and its two points come out twice.
    mp->CombinePositionPoints(3, 3, 4);
    EXPECT_EQ(ArrayValues(Slot(4).m_PosList), (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4}));
    // The outline flag is cleared and the movement plan flag kept, as with ReduceClosePoint.
    EXPECT_EQ(Flags(4), (std::vector<int>{1, 0, 1}));
    SetPoints(5, {1, 2, 3}, 3);
    // Two dimensions against three cannot be joined, and the check has no text of its own.
    EXPECT_EQ(ReportMessage([&] { mp->CombinePositionPoints(3, 5, 4); }), "");
}

namespace {
const OutLineParameterStruct* g_seenState = nullptr;
// Returns two points whatever the source holds and reports no close pair, so against a source of
// five points the final count comparison is what fails.
void RecordingSmooth(ArcInterSpaceFrom3PointStackData* sd, const emxArray_real_T*, double, int, CEmxReal& est, CEmxReal& breaks,
                     int closer[2]) {
    // The cast pointer serves as an address to compare and is not read through.
    g_seenState = reinterpret_cast<const OutLineParameterStruct*>(sd);
    est = CEmxReal(2, 2, {7, 7, 8, 8});
    breaks = CEmxReal(1, 1, {9});
    closer[0] = closer[1] = -1;
}
}  // namespace

// A smoothing result with a value that is not finite is refused: the
// target claims no points.
namespace {
// Set by the test before each call, since a plain function pointer cannot capture the value.
double g_badValue = 0;
void NonFiniteSmooth(ArcInterSpaceFrom3PointStackData*, const emxArray_real_T*, double, int, CEmxReal& est,
                     CEmxReal& breaks, int closer[2]) {
    // Five points, as many as the source has, and no close pair: the one bad value, in the third
    // point, is the sole reason for a refusal.
    est = CEmxReal(2, 5, {0, 0, 1, 0, 2, g_badValue, 3, 0, 4, 0});
    breaks = CEmxReal(1, 1, {0});
    closer[0] = closer[1] = -1;
}
}  // namespace

TEST_F(PointSetTest, ASmoothingResultThatIsNotFiniteIsRefused) {
    SetPoints(1, Curve5(), 2);
    routines.SmoothPos6_Recursion_org = &NonFiniteSmooth;
    UseRoutines();
    // Both infinities and nan are tried in turn on the same target, and after each refusal its
    // points flag must be 0.
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        g_badValue = bad;
        EXPECT_EQ(ReportMessage([&] { mp->SmoothPositionPoints(1, 2, 0.05, 0); }), "") << bad;
        EXPECT_EQ(Slot(2).m_bHavePosList, 0) << bad;
    }
}

TEST_F(PointSetTest, SmoothingHandsTheSourceStateAndRefusesAChangedPointCount) {
    SetPoints(1, Curve5(), 2);
    routines.SmoothPos6_Recursion_org = &RecordingSmooth;
    UseRoutines();
    // The count comparison comes last in Smooth, so by the time of this report the break list, the
    // points and the flags are already stored; the lines below rely on that.
    EXPECT_EQ(ReportMessage([&] { mp->SmoothPositionPointsEx(1, 2, 0.05, 6); }), "");
    // The routine must get the address of the source slot's own planning state, not a copy's.
    EXPECT_EQ(reinterpret_cast<const void*>(g_seenState), reinterpret_cast<const void*>(&Slot(1).m_pPlanningState));
    EXPECT_EQ(ArrayValues(Data(6)), (std::vector<double>{9}));
    // The points that came back are held, with flags that say so.
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{7, 7, 8, 8}));
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));
}
