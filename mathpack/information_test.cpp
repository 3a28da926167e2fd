/*
 * Checks the outline sampling, extents, chord distances and line geometry of the math pack against
 * small shapes whose answers can be worked out by hand. The tests go through the public operations
 * on mp, then read results from the caller's variables or straight from the slots through Slot and
 * Data. Refusals are run inside ReportMessage, which yields the text of the raised report for
 * comparison. Line tests load directions into data slot 1 and points into data slot 2, three
 * values per column.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mathpack/mathpackops_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using InformationTest = MathPackOpsTest;

}  // namespace

TEST_F(InformationTest, SamplingWithoutInsertionsGivesTheBoundaryPoints) {
    // Three 2-D points, (0,0), (1,0) and (1,2), joined by two straight sections. With no
    // insertions the samples must be exactly these points.
    SetStraightOutLine(1, {0, 0, 1, 0, 1, 2}, 2);
    double *dirs = nullptr, *pos = nullptr, *times = nullptr;
    int dem = 0, count = 0;
    mp->GetOutLineInformation(1, 0, 0.5, dirs, pos, times, dem, count, -1);
    ASSERT_EQ(dem, 2);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<double>(pos, pos + 6), (std::vector<double>{0, 0, 1, 0, 1, 2}));
    EXPECT_EQ(std::vector<double>(times, times + 3), (std::vector<double>{0, 1, 2}));
    // The first section runs along the first axis, so its direction is (1, 0).
    EXPECT_EQ(std::vector<double>(dirs, dirs + 2), (std::vector<double>{1, 0}));
    EXPECT_EQ(ArrayValues(Slot(1).m_OrgPosPointIndexes), (std::vector<double>{1, 2, 3}));

    // Three insertions per section: the boundary columns are 1, 5 and 9 and
    // go to the data slot named.
    mp->GetOutLineInformation(1, 3, 0.0, dirs, pos, times, dem, count, 5);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(ArrayValues(Data(5)), (std::vector<double>{1, 5, 9}));
    // Three insertions cut the first section, line time 0 to 1, into four steps of 0.25. Two
    // sections of four steps plus the starting point make the 9 samples counted above.
    EXPECT_DOUBLE_EQ(times[1], 0.25);

    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineInformation(1, -1, 0, dirs, pos, times, dem, count, -1); }), "");
    // Slot 2 gets points but no fitted outline, which is the state the next refusal needs; the
    // slot number must appear in its text.
    SetPoints(2, {0, 0, 1, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineInformation(2, 0, 0, dirs, pos, times, dem, count, -1); }),
              "GetOutLineInformation 调用错误, iOutLineSlot: 2 槽不含有轮廓信息, 无法获取运动方向向量");
}

TEST_F(InformationTest, ExtentsOfAnOutline) {
    // The points are (0,3), (2,-1) and (1,0). On straight sections the extremes fall on points, so
    // both the greatest first coordinate and the least second one are reached at the middle point,
    // line time 1.
    SetStraightOutLine(1, {0, 3, 2, -1, 1, 0}, 2);
    double lo[2], hi[2], tlo[2], thi[2];
    mp->GetOutLineMaxMinArea(1, lo, hi, tlo, thi);
    EXPECT_DOUBLE_EQ(lo[0], 0);
    EXPECT_DOUBLE_EQ(hi[0], 2);
    EXPECT_DOUBLE_EQ(thi[0], 1);
    EXPECT_DOUBLE_EQ(lo[1], -1);
    EXPECT_DOUBLE_EQ(tlo[1], 1);
    EXPECT_DOUBLE_EQ(hi[1], 3);
    SetPoints(2, {0, 0, 1, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineMaxMinArea(2, lo, hi, tlo, thi); }), "");
}

TEST_F(InformationTest, ChordDistancesOfThePoints) {
    int flags[2] = {1, 1};
    SetPoints(1, {0, 0, 1, 1}, 2);
    mp->GetOutLineMaxDistanceOfPosSection(1, flags, 3);
    ASSERT_EQ(Data(3).size[1], 1);
    // Two points make one straight section, and the fitted curve lies on its chord.
    EXPECT_NEAR(Data(3).data[0], 0.0, 1e-12);
    EXPECT_EQ(Slot(1).m_nCombineVUseIndexCount, 2);
    // Measuring the distances must not mark the slot as holding a fitted outline.
    EXPECT_EQ(Slot(1).m_bOutLineParameterAvalidate, 0);

    // A zigzag of four points bends the fitted curve, so the middle one of the three sections has
    // to leave its chord.
    SetPoints(1, {0, 0, 1, 1, 2, 0, 3, 1}, 2);
    mp->GetOutLineMaxDistanceOfPosSection(1, flags, 3);
    ASSERT_EQ(Data(3).size[1], 3);
    EXPECT_GT(Data(3).data[1], 0.0);

    SetPoints(1, {0, 0}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineMaxDistanceOfPosSection(1, flags, 3); }),
              "GetOutLineMaxDistanceOfPosSection 函数调用错误, 指定的 iOutLineSlot :1 , 所含有的位置点的数目必须 >= 2 , "
              "两个点是生成轮廓的最小要求点数 , 但当前位置点的数目为 1 ");
    // Slot 9 was given no points in this test. The missing points are reported first, before the
    // count of points is looked at.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineMaxDistanceOfPosSection(9, flags, 3); }),
              "GetOutLineMaxDistanceOfPosSection 调用错误, iOutLineSlot:9 槽不含有位置信息,因此无法通过位置点集合生成轮廓信息");
    SetPoints(1, {0, 0, 1, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineMaxDistanceOfPosSection(1, nullptr, 3); }), "");
}

TEST_F(InformationTest, PointNearestToLines) {
    // Two skew lines 1.5 apart whose nearest points straddle (1, 2, 3).
    std::vector<double> v = {1, 0, 0, 0, 1, 0}, p = {4, 2, 2.25, 1, 0, 3.75};
    mp->SetDataList(1, v.data(), 3, 2);
    mp->SetDataList(2, p.data(), 3, 2);
    double point[3] = {0, 0, 0}, err = -1;
    mp->GetPointOfMinimizeVectorsDistance(1, 2, point, err);
    // The first line runs along x at y = 2, z = 2.25 and the second along y at x = 1, z = 3.75.
    // They come closest at x = 1, y = 2, and halfway between the two heights is (2.25 + 3.75) / 2
    // = 3.
    EXPECT_NEAR(point[0], 1, 1e-6);
    EXPECT_NEAR(point[1], 2, 1e-6);
    EXPECT_NEAR(point[2], 3, 1e-6);
    // The error is the distance from the point to either line, half of the 1.5 gap, not the gap
    // itself.
    EXPECT_NEAR(err, 0.75, 1e-6);
    EXPECT_EQ(ReportMessage([&] { mp->GetPointOfMinimizeVectorsDistance(32, 2, point, err); }),
              SlotRangeText("GetPointOfMinimizeVectorsDistance", "iVectorsDataSlot"));
}

TEST_F(InformationTest, LinesThatMeetGiveTheirCommonPoint) {
    // Two lines crossing at (1, 2, 3): both operations return (they used to
    // crawl without end, or for about 1e6 iterations) at the crossing.
    std::vector<double> v = {1, 0, 0, 0, 1, 0}, p = {4, 2, 3, 1, 0, 3};
    mp->SetDataList(1, v.data(), 3, 2);
    mp->SetDataList(2, p.data(), 3, 2);
    const double crossing[3] = {1, 2, 3};
    double point[3] = {0, 0, 0}, err = -1;
    mp->GetPointOfMinimizeVectorsDistance(1, 2, point, err);
    // The point is allowed a wider tolerance than the error, 4e-5 against 4e-6, since the search
    // stops near the crossing and not exactly on it.
    EXPECT_LT(err, 4e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(point[k], crossing[k], 4e-5) << k;
    LPWSTR text = nullptr;
    err = -1;
    mp->GetIntersectinoPointOfVectorsInPlane(1, 2, point, err, &text);
    EXPECT_EQ(text, nullptr);
    EXPECT_LT(err, 4e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(point[k], crossing[k], 4e-5) << k;
}

TEST_F(InformationTest, LinesThatDoNotMeetAreReportedWithoutAnErrorAndSuccessClearsTheText) {
    // Two lines in the plane z = 0 and one at z = 1.
    std::vector<double> v = {1, 0, 0, 0, 1, 0, 1, 1, 0}, p = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    mp->SetDataList(1, v.data(), 3, 3);
    mp->SetDataList(2, p.data(), 3, 3);
    double point[3];
    double err = 0;
    // Captured boxes are recorded for the test to read. Taking the list once before the call drops
    // records left by earlier code, so the count below belongs to this call.
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    mp->GetIntersectinoPointOfVectorsInPlane(1, 2, point, err, nullptr);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    // Switched off before the first ASSERT, which leaves the test at once when it fails and would
    // otherwise leave the capture on for later tests.
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected =
        "执行 GetIntersectinoPointOfVectorsInPlane 发生错误, iVectorsDataSlot 和 iPointsDataSlot 所定义的向量列表中, 第 2 和 第 3 "
        "个向量不在同一个平面上, 向量之间的距离为 1.000000 , 可以在调用此函数之前, 调用 NormalizeVectorsInPlane "
        "使得向量满足此函数的输入要求";
    EXPECT_EQ(Utf16ToUtf8(boxes[0].text), expected);

    LPWSTR text = nullptr;
    mp->GetIntersectinoPointOfVectorsInPlane(1, 2, point, err, &text);
    // An ASSERT and not an EXPECT, because the next statement reads through the pointer.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Utf16ToUtf8(text), expected);

    // Moved into one plane the lines meet; the text pointer is cleared.
    mp->NormalizeVectorsInPlane(1, 2, 3);
    // The pointer still holds the failure text from the call above, so a null afterwards can come
    // only from this call clearing it.
    mp->GetIntersectinoPointOfVectorsInPlane(1, 3, point, err, &text);
    EXPECT_EQ(text, nullptr);
    // The three lines pass over the origin, which fixes the first two coordinates. The height of
    // the common plane is the routine's choice and is not tested.
    EXPECT_NEAR(point[0], 0, 1e-6);
    EXPECT_NEAR(point[1], 0, 1e-6);
}

TEST_F(InformationTest, NormalizeRefusesAResultSlotThatIsAnInput) {
    std::vector<double> v = {1, 0, 0, 0, 1, 0};
    mp->SetDataList(1, v.data(), 3, 2);
    mp->NormalizeVectorsInPlane(1, 1, 2);  // points slot equal to the vectors slot
    EXPECT_EQ(Data(2).size[1], 2);
    // Data slot 3 was never filled, yet the clash of slot numbers is what gets reported: the
    // numbers are compared before the tables are read.
    EXPECT_EQ(ReportMessage([&] { mp->NormalizeVectorsInPlane(1, 3, 1); }),
              "执行 NormalizeVectorsInPlane 发生错误, iVectorsDataSlot 和 iResPointDataSlot 的值必须不同");
    EXPECT_EQ(ReportMessage([&] { mp->NormalizeVectorsInPlane(1, 3, 3); }),
              "执行 NormalizeVectorsInPlane 发生错误, iPointsDataSlot 和 iResPointDataSlot 的值必须不同");
    EXPECT_EQ(ReportMessage([&] { mp->NormalizeVectorsInPlane(1, 3, 32); }),
              SlotRangeText("NormalizeVectorsInPlane", "iResPointDataSlot"));
}

// Every data-slot index of these operations is range-checked before the
// slot list is indexed: a bad one raises the report that names it, and the
// slots keep what they held.
TEST_F(InformationTest, BadDataSlotIndexesAreReportedByName) {
    SetStraightOutLine(1, {0, 0, 1, 0, 1, 2}, 2);
    double *dirs = nullptr, *pos = nullptr, *times = nullptr;
    int dem = 0, count = 0;
    // Fills the samples of slot 1, so that the loop below can tell whether a refused call has
    // emptied them.
    mp->GetOutLineInformation(1, 0, 0.5, dirs, pos, times, dem, count, -1);
    SetPoints(2, {0, 0, 1, 1}, 2);
    std::vector<double> v = {1, 0, 0, 0, 1, 0};
    mp->SetDataList(1, v.data(), 3, 2);
    int flags[2] = {1, 1};
    double point[3] = {};
    double error = 0;
    LPWSTR text = nullptr;
    // In every case the index under test is the one bad argument, so the report has to name that
    // parameter.
    struct Case {
        const char* op;
        const char* name;
        std::function<void(int)> call;
    };
    const Case cases[] = {
        {"GetOutLineInformation", "iOrgPosPointIndexDataSlot",
         [&](int bad) { mp->GetOutLineInformation(1, 0, 0.5, dirs, pos, times, dem, count, bad); }},
        {"GetOutLineMaxDistanceOfPosSection", "iTargetDataSlot",
         [&](int bad) { mp->GetOutLineMaxDistanceOfPosSection(2, flags, bad); }},
        {"GetPointOfMinimizeVectorsDistance", "iPointsDataSlot",
         [&](int bad) { mp->GetPointOfMinimizeVectorsDistance(1, bad, point, error); }},
        {"GetIntersectinoPointOfVectorsInPlane", "iPointsDataSlot",
         [&](int bad) { mp->GetIntersectinoPointOfVectorsInPlane(1, bad, point, error, &text); }},
        {"NormalizeVectorsInPlane", "iPointsDataSlot", [&](int bad) { mp->NormalizeVectorsInPlane(1, bad, 3); }},
    };
    for (const Case& c : cases) {
        // -1 is left out because GetOutLineInformation accepts it. -2 tests the negative side, 32
        // the first number past the end, and INT_MAX a number far outside.
        for (const int bad : {-2, 32, INT_MAX}) {
            EXPECT_EQ(ReportMessage([&] { c.call(bad); }), SlotRangeText(c.op, c.name)) << c.op << " " << bad;
            // Refused before anything changed.
            EXPECT_EQ(Slot(1).m_OutLinePointPosList.size[1], 3) << c.op << " " << bad;
            // Data slot 3 is the result slot of the NormalizeVectorsInPlane case and must stay
            // unfilled when that call is refused.
            EXPECT_EQ(Data(3).size[1], 0) << c.op << " " << bad;
        }
    }
}
