// Command outlines: fitting, sampling, point offsets, the no-path case and
// the extra end sample.
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"

using namespace curveedit2_test;

namespace {

class CurveEdit2Outline : public CurveFixture {};

// A position query on an outline needs the axis count that a process learns
// from its first connection: one to the in-process machine on loopback.
class CurveEdit2OutlineConnected : public zrplus::InProcessMachine {};

// A command ready for the outline routine: its points copied into the
// outline and the offsets 0..n-1, as the outline stage prepares it.
Cmd Ready(int attr, CMyArray<int> axes, CMyMatx pos, CMyArray<double> speed, CMyArray<int> flags) {
    Cmd c = MakeCmd(attr, axes, pos, speed);
    c.m_cCmd.m_giCombineVel = flags;
    c.m_mOutline = c.m_cCmd.m_mPos;
    c.m_giPointOffset.SetArraySize(pos.GetRowCount());
    for (int i = 0; i < pos.GetRowCount(); ++i) c.m_giPointOffset[i] = i;
    return c;
}

// Line times from 0, strictly rising, ending at the line length; one per
// row; every sample inside the extent.
void ExpectWellFormed(const Cmd& c) {
    const int n = c.m_mOutline.GetRowCount();
    ASSERT_EQ(c.m_gfLineTime.GetSize(), n);
    EXPECT_EQ(c.m_gfLineTime[0], 0.0);
    for (int i = 1; i < n; ++i) EXPECT_GT(c.m_gfLineTime[i], c.m_gfLineTime[i - 1]) << i;
    EXPECT_EQ(c.m_giPointOffset.GetEndData() + 1, n);
    ASSERT_EQ(c.m_gfMinPos.GetSize(), c.m_mOutline.GetColCount());
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < c.m_mOutline.GetColCount(); ++k) {
            EXPECT_GE(c.m_mOutline(r, k), c.m_gfMinPos[k] - 1e-9) << r;
            EXPECT_LE(c.m_mOutline(r, k), c.m_gfMaxPos[k] + 1e-9) << r;
        }
}

}  // namespace

TEST_F(CurveEdit2Outline, FreeCurveIsSampledPerSectionAndOffsetsNameTheirPoints) {
    const CMyMatx pts = M({{0, 0}, {3, 1}, {5, 4}, {4, 8}, {1, 9}});
    Cmd c = Ready(1, I({0, 1}), pts, D({5, 5, 5, 5, 5}), I({1, 1}));
    CCurveEdit_2::Cal_Outline_FreeCurve(c);
    EXPECT_EQ(c.m_mOutline.GetRowCount(), 45);
    EXPECT_EQ(Std(c.m_giPointOffset), (std::vector<int>{0, 11, 22, 33, 44}));
    ExpectWellFormed(c);
    EXPECT_EQ(c.m_gfLineTime.GetEndData(), c.m_fLineLen);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(c.m_mOutline(c.m_giPointOffset[i], k), pts(i, k), 1e-9) << i;
}

TEST_F(CurveEdit2Outline, OnePointAndTwoPointLine) {
    Cmd wait = Ready(10, I({0, 1}), M({{2, 3}}), D({0}), I({1, 1}));
    CCurveEdit_2::Cal_Outline_FreeCurve(wait);
    EXPECT_EQ(Std(wait.m_gfLineTime), (std::vector<double>{0}));
    EXPECT_EQ(wait.m_fLineLen, 0.0);
    EXPECT_EQ(Std(wait.m_gfMinPos), (std::vector<double>{2, 3}));
    EXPECT_EQ(Std(wait.m_gfMaxPos), (std::vector<double>{2, 3}));

    Cmd line = Ready(0, I({0, 1}), M({{0, 0}, {3, 4}}), D({5, 5}), I({1, 1}));
    CCurveEdit_2::Cal_Outline_FreeCurve(line);
    EXPECT_EQ(line.m_mOutline.GetRowCount(), 12);
    EXPECT_EQ(Std(line.m_giPointOffset), (std::vector<int>{0, 11}));
    EXPECT_NEAR(line.m_fLineLen, 5.0, 1e-9);
    ExpectWellFormed(line);
}

TEST_F(CurveEdit2OutlineConnected, SlowingIntoANonZeroEndSpeedAddsOneSample) {
    struct Case {
        double v0, v1;
        int rows;
    };
    for (const Case& k : {Case{40, 20, 13}, Case{20, 40, 12}, Case{40, 0, 12}}) {
        Cmd c = Ready(0, I({0}), M({{0}, {10}}), D({k.v0, k.v1}), I({1}));
        CCurveEdit_2::Cal_Outline_FreeCurve(c);
        EXPECT_EQ(c.m_mOutline.GetRowCount(), k.rows) << k.v0 << " " << k.v1;
        ExpectWellFormed(c);
        if (k.rows == 13) {
            EXPECT_NEAR(c.m_gfLineTime[11], 9.98, 1e-12);
            EXPECT_NEAR(c.m_mOutline(11, 0), 9.98, 1e-6);
            EXPECT_EQ(c.m_giPointOffset.GetEndData(), 12);
        }
    }
}

TEST_F(CurveEdit2Outline, StillPathColumnsGiveLengthZeroOverTheSmallMoveTime) {
    Cmd rot = Ready(0, I({0, 1, 2}), M({{1, 1, 0}, {1, 1, 3}}), D({5, 5}), I({1, 1, 0}));
    CCurveEdit_2::Cal_Outline_FreeCurve(rot);
    EXPECT_EQ(rot.m_fLineLen, 0.0);
    EXPECT_EQ(rot.m_gfLineTime.GetEndData(), CurveEdit_Option.m_fSmallMoveLineTime);
    EXPECT_EQ(Std(rot.m_giPointOffset), (std::vector<int>{0, 11}));
    ExpectWellFormed(rot);
    EXPECT_NEAR(rot.m_mOutline(11, 2), 3.0, 1e-9);

    // The threshold 0.01 on the fitted path length: just above it is a
    // path; just below, with every column short too, the fitted line times
    // stay and the length is 0.
    Cmd above = Ready(0, I({0, 1}), M({{0, 0}, {0.0101, 0}}), D({5, 5}), I({1, 0}));
    CCurveEdit_2::Cal_Outline_FreeCurve(above);
    EXPECT_NEAR(above.m_fLineLen, 0.0101, 1e-12);
    Cmd below = Ready(0, I({0, 1}), M({{0, 0}, {0.0099, 0}}), D({5, 5}), I({1, 0}));
    CCurveEdit_2::Cal_Outline_FreeCurve(below);
    EXPECT_EQ(below.m_fLineLen, 0.0);
    EXPECT_NEAR(below.m_gfLineTime.GetEndData(), 0.0099, 1e-12);
    ExpectWellFormed(below);
}

TEST_F(CurveEdit2Outline, PointsThatCoincideOnThePathAreDroppedFromEveryColumn) {
    // Points 1 and 2 share their path position; only column 2 differs.
    const CMyMatx pts = M({{0, 0, 0}, {2, 1, 0}, {2, 1, 0.5}, {4, 0, 1}});
    Cmd c = Ready(1, I({0, 1, 2}), pts, D({5, 5, 5, 5}), I({1, 1, 0}));
    CCurveEdit_2::Cal_Outline_FreeCurve(c);
    EXPECT_EQ(c.m_mOutline.GetRowCount(), 23);
    EXPECT_EQ(Std(c.m_giPointOffset), (std::vector<int>{0, 11, 11, 22}));
    ExpectWellFormed(c);
    EXPECT_NEAR(c.m_mOutline(11, 0), 2.0, 1e-9);
    EXPECT_NEAR(c.m_mOutline(22, 2), 1.0, 1e-9);
}

TEST_F(CurveEdit2Outline, AReportGivesTheBorrowedObjectBack) {
    Cmd warm = Ready(0, I({0}), M({{0}, {1}}), D({5, 5}), I({1}));
    CCurveEdit_2::Cal_Outline_FreeCurve(warm);
    const int used = cVovoziVuzodoverPool().GetUsedPoolDataCount();
    Cmd c = Ready(0, I({0, 1}), M({{0, 0}, {1, 1}}), D({5, 5}), I({1}));
    EXPECT_THROW(CCurveEdit_2::Cal_Outline_FreeCurve(c), CMy_Assert_Exception);
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), used);
    // A free-curve command may drop points, a line may not.
    Cmd line = Ready(0, I({0, 1}), M({{0, 0}, {1, 1}, {1, 1}, {2, 0}}), D({5, 5, 5, 5}), I({1, 1}));
    EXPECT_THROW(CCurveEdit_2::Cal_Outline_FreeCurve(line), CMy_Assert_Exception);
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), used);
}
