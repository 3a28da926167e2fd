/*
 * Checks how outlines are fitted into a slot: through points, through points at given times, at
 * another slot's section ends, and between two motion states. Each test stores points or limits,
 * calls the fitting, then reads the slot's flags, lists and matrix directly. Many cases are
 * refusals, where both the exact message and what remains in the slot matter, since a failed
 * fitting must not leave a usable outline or plan. Planned marks are set just before a call so
 * that their disappearance can be credited to it.
 */
#include <cmath>
#include <limits>

#include "mathpack/mathpackops_testhelper.h"

namespace {

using FittingTest = MathPackOpsTest;

// Ends before the punctuation because the messages continue differently, some with an ASCII comma
// and some with a full-width one.
const std::string kFitHead = "GetOutLineParameterFromPoints 调用错误";

}  // namespace

// Walks through the checks in the order the function makes them. Several inputs break more than
// one rule, and the message shows which check came first.
TEST_F(FittingTest, FittingFromPointsRefusesInOrder) {
    int all[3] = {1, 1, 1};
    // Valid slots are 0 to 31, so 32 is the first number past the end.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(32, all, 0); }),
              SlotRangeText("GetOutLineParameterFromPoints", "iOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, all, 0); }),
              kFitHead + ", iOutLineSlot:2 槽不含有位置信息,因此无法通过位置点集合生成轮廓信息");
    const double nan = std::nan("");
    // Three points of three dimensions with NaN at elements 4 and 6. The first is reported:
    // element 4 is point 1, dimension 1, as 1 * 3 + 1 = 4.
    std::vector<double> pts = {0, 0, 0, 1, nan, 1, nan, 2, 2};
    mp->SetPositionPoints(2, pts.data(), 3, 3);
    // The points contain NaN at this moment, yet the null selection is reported, so the pointer is
    // tested before the points.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, nullptr, 0); }),
              kFitHead + "，指针参数 iIntAxis2BeCombineVelUse 不能为0");
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, all, 0); }),
              kFitHead + ", iOutLineSlot:2 指定的位置数据含有错误的数字 nan , 发生在第 1 个点的第 1 个维度 , 第 4 "
                         "个位置元素( 位置从0开始 )");
    pts = {1, 2, 3};
    // The last two arguments are dimensions and point count: the same three values now form a
    // single point, one short of the two an outline needs.
    mp->SetPositionPoints(2, pts.data(), 3, 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, all, 0); }),
              "GetOutLineParameterFromPoints 函数调用错误, 指定的 iOutLineSlot :2 , 所含有的位置点的数目必须 >= 2 , "
              "两个点是生成轮廓的最小要求点数 , 但当前位置点的数目为 1 ");
    // Two finite values beyond the limits and an infinity. Infinity is not NaN, so it is caught by
    // the range check.
    for (double bad : {1.5e20, -1.5e20, -std::numeric_limits<double>::infinity()}) {
        pts = {0, 0, 0, 1, 1, bad};
        mp->SetPositionPoints(2, pts.data(), 3, 2);
        char value[64];
        // Formats the value with the same %f as the message, so the expected text needs no fixed
        // spelling for infinity or for the long digits.
        snprintf(value, sizeof value, "%f", bad);
        EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, all, 0); }),
                  std::string("执行 GetOutLineParameterFromPoints 的是否发现输入点的数据发生错误，iOutLineSlot :2 "
                              "的对应的点中，第 1 个点的第 2 个维度的值为 ") +
                      value + " , 实际函数要求的值在 -1e20 到 1e20 之间");
        EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 0);
    }
    // The bounds themselves pass; so do two coincident points.
    pts = {-1e20, 0, 0, 1e20, 0, 0};
    mp->SetPositionPoints(2, pts.data(), 3, 2);
    // A value equal to -1e20 or 1e20 is accepted, since the check refuses only what lies strictly
    // beyond.
    mp->GetOutLineParameterFromPoints(2, all, 0);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 1);
    pts = {1, 1, 1, 1, 1, 1};
    mp->SetPositionPoints(2, pts.data(), 3, 2);
    mp->GetOutLineParameterFromPoints(2, all, 0);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 1);
    // Two points give one section even when they coincide; the close-pair refusal does not apply
    // to them.
    EXPECT_EQ(Slot(2).m_OutLinePar.size[1], 1);
}

// A refusal from inside the fitting comes after the old outline has been emptied, unlike the
// refusals of the earlier checks. The points survive it, so the same slot can be fitted again with
// another selection.
TEST_F(FittingTest, AClosePairFailsAndLeavesNoOutlineNorPlan) {
    FitCurve(3);
    Plan(3);
    // Points 2 and 3 lie 5e-5 apart in x and y, 1 apart in z.
    std::vector<double> pts = {0, 0, 0, 1, 1, 0.5, 1.00005, 1, 1.5};
    mp->SetPositionPoints(3, pts.data(), 3, 3);
    MarkPlanned(3);
    // Both flags are set by hand after the points are stored, so the zeros below must come from
    // the fitting call.
    Slot(3).m_bOutLineParameterAvalidate = 1;
    // Distance counts only in the selected dimensions. In x and y the last two points are 5e-5
    // apart, under the limit of 1e-4, although z separates them by 1.
    int xy[3] = {1, 1, 0};
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(3, xy, 0); }),
              "调用 GetOutLineParameterFromPoints 的时候发生错误，iOutLineSlot：3 中的第 2 个点和第 3 个点在 "
              "iIntAxis2BeCombineVelUse 纬度上的距离 < 1e-4 , 在此之前可以先调用 ReduceClosePoint 去除距离较近的点");
    EXPECT_EQ(Slot(3).m_bOutLineParameterAvalidate, 0);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(3).m_OutLinePar.size[1], 0);
    // The selection is stored before the fitting starts, so its two entries outlast the failure.
    EXPECT_EQ(Slot(3).m_nCombineVUseIndexCount, 2);
    // Selecting only z, where they differ, fits.
    int z[3] = {0, 0, 1};
    // No new points are stored in between: the fitting reuses those the failed call left in place.
    mp->GetOutLineParameterFromPoints(3, z, 0);
    EXPECT_EQ(Slot(3).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(3).m_nCombineVUseIndexCount, 1);
    // Dimension numbers in the slot count from 1, so the third flag becomes 3.
    EXPECT_EQ(Slot(3).m_CombineVUseIndex[0], 3);
}

TEST_F(FittingTest, TheSelectionBecomesDimensionNumbers) {
    std::vector<double> pts = Curve3(3);
    mp->SetPositionPoints(1, pts.data(), 3, 3);
    // The first flag is good and the second is not; the message gives its position counted from 0,
    // hence [1].
    int bad[3] = {1, 2, 0};
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(1, bad, 0); }),
              "GetOutLineParameterFromPoints 错误, iIntAxis2BeCombineVelUse "
              "输入必须为3维度的数组(对应于iOutLineSlot指定的槽的位置数据的维度), 且数值只能为0,或者1, 但发现 "
              "iIntAxis2BeCombineVelUse[1] 的值为 2");
    // The good first flag had already been written when the second was refused.
    EXPECT_EQ(Slot(1).m_CombineVUseIndex[0], 1);
    int list[3] = {}, count = -1;
    int sel[3] = {0, 1, 1};
    // With a list and a count pointer, the result goes to the caller: flags {0, 1, 1} become
    // dimensions 2 and 3.
    mp->CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(1, sel, u"X", list, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 3);
    // No dimension selected: accepted, and two points never form a close pair.
    mp->SetPositionPoints(1, pts.data(), 3, 2);
    int none[3] = {0, 0, 0};
    mp->GetOutLineParameterFromPoints(1, none, 0);
    EXPECT_EQ(Slot(1).m_nCombineVUseIndexCount, 0);
    EXPECT_EQ(Slot(1).m_bOutLineParameterAvalidate, 1);
    // More than 256 dimensions cannot be listed in the slot.
    std::vector<double> wide(257 * 2, 0.0);
    // Fills the second of two points with ones, the first staying at zero. The points are far
    // apart, so the width of 257 is the only thing to refuse.
    for (int k = 0; k < 257; ++k) wide[257 + k] = 1;
    mp->SetPositionPoints(2, wide.data(), 257, 2);
    std::vector<int> ones(257, 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPoints(2, ones.data(), 0); }), "");
}

TEST_F(FittingTest, SectionTimesAreCheckedAndKept) {
    std::vector<double> pts = Curve3(4);
    mp->SetPositionPoints(1, pts.data(), 3, 4);
    MarkPlanned(1);
    // Equal neighbours pass the operation's own check; the fitting itself
    // needs rising times and refuses them, leaving the slot without outline.
    double equal[4] = {0, 1, 1, 2};
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, equal); }), "Assertion failed.");
    // The four times were stored before the fitting ran, so they remain although no outline was
    // made.
    EXPECT_EQ(Slot(1).m_SectionTimes.size[1], 4);
    EXPECT_EQ(Slot(1).m_bOutLineParameterAvalidate, 0);
    EXPECT_EQ(Slot(1).m_bMovementPlanningAvalidate, 0);
    // The failed call removed the mark, so it is set again for the successful one to clear.
    MarkPlanned(1);
    double ok[4] = {0, 1, 1.5, 2};
    mp->GetOutLineParameterFromPointsAndSectionTimes(1, ok);
    EXPECT_EQ(Slot(1).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(1).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(1).m_SectionTimes.size[1], 4);
    // Exact comparison is intended: the outline's total line time is the last time given, here 2,
    // with no rounding expected.
    EXPECT_EQ(mp->GetOutLineAllLineTime(1), 2.0);
    // Negative zero compares equal to 0 and is a valid start.
    double negZero[4] = {-0.0, 1, 2, 3};
    mp->GetOutLineParameterFromPointsAndSectionTimes(1, negZero);
    EXPECT_EQ(mp->GetOutLineAllLineTime(1), 3.0);
    // The start must equal 0 exactly. 1e-300 is refused, although the message prints it as
    // 0.000000.
    double tiny[4] = {1e-300, 1, 2, 3};
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, tiny); }),
              "执行 GetOutLineParameterFromPointsAndSectionTimes 发生错误， 参数 fTimesList 第一个时间点必须为0 ， 即 "
              "fTimeList[0] = 0 但是当前值为 0.000000");
    double negative[4] = {-1e-300, 1, 2, 3};  // below 0 is no more a start than above it
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, negative); }),
              "执行 GetOutLineParameterFromPointsAndSectionTimes 发生错误， 参数 fTimesList 第一个时间点必须为0 ， 即 "
              "fTimeList[0] = 0 但是当前值为 -0.000000");
    // 1 - 1e-12 is distinct from 1 in a double, so it counts as a fall, while six decimals print
    // both as 1.000000.
    double slightFall[4] = {0, 1, 1 - 1e-12, 3};  // any fall, however small
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, slightFall); }),
              "执行 GetOutLineParameterFromPointsAndSectionTimes 函数发生错误，该函数要求参数 fTimesList 的值是单调递增的，"
              "但发现 fTimesList[1] = 1.000000 , fTimesList[2] = 1.000000 ");
    double falling[4] = {0, 2, 1, 3};
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, falling); }),
              "执行 GetOutLineParameterFromPointsAndSectionTimes 函数发生错误，该函数要求参数 fTimesList 的值是单调递增的，"
              "但发现 fTimesList[1] = 2.000000 , fTimesList[2] = 1.000000 ");
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(1, nullptr); }), "");
    // Slot 5 has never received points, so a valid list of times is not enough.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromPointsAndSectionTimes(5, ok); }), "");
}

TEST_F(FittingTest, RefitAtTheSectionEndsOfAnotherOutline) {
    std::vector<double> pts = Curve3(5);
    mp->SetPositionPoints(1, pts.data(), 3, 5);
    // The sections are uneven, so evenly spread times could not pass for the copied ones below.
    double times[5] = {0, 0.5, 1.5, 2, 4};
    mp->GetOutLineParameterFromPointsAndSectionTimes(1, times);  // 4 sections
    std::vector<double> other = Curve3(5);
    // Doubling gives slot 2 a different path with the same five points, which fit the four
    // sections of slot 1.
    for (double& v : other) v *= 2;
    mp->SetPositionPoints(2, other.data(), 3, 5);
    mp->GetOutLineParameterFromOutLinePosAndOutLineTimes(2, 1, 0);
    const emxArray_real_T& st = Slot(2).m_SectionTimes;
    ASSERT_EQ(st.size[1], 5);
    // The end times must come across unchanged, with the leading 0 added, hence the exact
    // comparison.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(st.data[k], times[k]);
    // The slot may be its own time slot.
    mp->GetOutLineParameterFromOutLinePosAndOutLineTimes(2, 2, 0);
    EXPECT_EQ(Slot(2).m_bOutLineParameterAvalidate, 1);
    std::vector<double> six = Curve3(6);
    // Six points would need five sections, but slot 1 has four.
    mp->SetPositionPoints(3, six.data(), 3, 6);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromOutLinePosAndOutLineTimes(3, 1, 0); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineParameterFromOutLinePosAndOutLineTimes(-1, 1, 0); }),
              SlotRangeText("GetOutLineParameterFromOutLinePosAndOutLineTimes", "iTargetPosOutLineSlot"));
}

// The slot starts with three points of three dimensions and receives an outline of two dimensions.
// The outline and the point list are separate contents, and only the outline is replaced.
TEST_F(FittingTest, BrachistochroneBuildsAnUnplannedOutlineAndKeepsThePoints) {
    std::vector<double> pts = Curve3(3);
    mp->SetPositionPoints(4, pts.data(), 3, 3);
    MarkPlanned(4);
    // One limit per dimension, in the order jerk, acceleration, velocity.
    double j[2] = {1000, 1000}, a[2] = {100, 100}, v[2] = {10, 10};
    // Start direction and position come first, then end direction and position: from (0,0) along x
    // to (5,5) along y.
    double sd[2] = {1, 0}, sp[2] = {0, 0}, ed[2] = {0, 1}, ep[2] = {5, 5};
    mp->GetBrachistochromeOutLine(4, 2, j, a, v, sd, sp, ed, ep);
    EXPECT_EQ(Slot(4).m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(Slot(4).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(4).m_bHavePosList, 1);
    EXPECT_EQ(Slot(4).m_PosList.size[1], 3);
    EXPECT_EQ(mp->GetOutLineDemCount(4), 2);
    double end[6];
    int n = 6;
    // Sampling at the total line time must reach the requested end position (5,5).
    mp->GetPositionFromLineTime(4, mp->GetOutLineAllLineTime(4), end, n);
    EXPECT_NEAR(end[0], 5, 1e-6);
    EXPECT_NEAR(end[1], 5, 1e-6);

    // An infinite jerk limit is the move planner's refusal, never an outline
    // of NaN claimed as fitted.
    double jInf[2] = {INFINITY, 1000};
    EXPECT_EQ(ReportMessage([&] { mp->GetBrachistochromeOutLine(4, 2, jInf, a, v, sd, sp, ed, ep); }),
              "Run-time error detected in an assertion or error call; its details cannot be reported.");
    // The outline from the successful call above was emptied before the planner refused, so it
    // does not remain as if it belonged to the new limits.
    EXPECT_EQ(Slot(4).m_bOutLineParameterAvalidate, 0);

    EXPECT_EQ(ReportMessage([&] {
                  mp->GetBrachistochromeOutLineFromStartAndEndStatus(4, 2, j, a, v, sd, sd, sp, ed, ed, ep);
              }),
              "");
    EXPECT_EQ(Slot(4).m_OutLinePar.size[1], 0);
    EXPECT_EQ(Slot(4).m_bOutLineParameterAvalidate, 0);
}
