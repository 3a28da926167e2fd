// Crossing-line target correction of the curve editor's configuration.
#include <cmath>

#include "axisplus/curve/curve_crossline.h"
#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

// Wider than 32 bits on purpose of the cast: the seed becomes 0x34567890, and each run draws the
// same poses.
uint64_t FixedTick() { return 0x1234567890ull; }

// The destructor restores the clock even when a failed ASSERT leaves the test early, so the fixed
// tick does not reach later tests.
struct FixedTickScope {
    FixedTickScope() { CurveEdit_SetCrosslineTick(&FixedTick); }
    ~FixedTickScope() { CurveEdit_SetCrosslineTick(nullptr); }
};

// Chain C (rotations z and x, translations x, y, z; point and direction).
CCurve_Edit EditorC(const std::vector<double>& ratio, const std::vector<double>& offset) {
    CCurve_Edit e;
    CCurve_Edit::C_Conv c = PlainConv(coordconv_fixture::ChainC());
    c.gfPhy_Ratio = Doubles(ratio);
    c.gfPhy_Offset = Doubles(offset);
    // The record lands at index 0, the one that the generation and the correction work on.
    e.m_gcInv_Conv.Add(c);
    return e;
}

// Unit-position bounds turned into user bounds of e's configuration.
void Bounds(CCurve_Edit& e, CMyArray<double>& lo, CMyArray<double>& hi) {
    const CCurve_Edit::C_Conv& c = e.m_gcInv_Conv[0];
    // The first two values belong to the rotary axes and are turns, so 0.2 is 72 degrees. Flag 1
    // includes the offset: ratio 2 and offset -0.02 turn -0.2 and 0.2 into -0.42 and 0.38.
    const CMyArray<double> a = c.UnitAxisPos2User(Doubles({-0.2, -0.2, -100, -100, -100}), 1);
    const CMyArray<double> b = c.UnitAxisPos2User(Doubles({0.2, 0.2, 100, 100, 100}), 1);
    lo.SetArraySize(0);
    hi.SetArraySize(0);
    for (int i = 0; i < a.GetSize(); ++i) {
        // The ends are sorted because a negative ratio would swap them, and the generation needs
        // the lower bound in lo.
        lo.Add(std::min(a[i], b[i]));
        hi.Add(std::max(a[i], b[i]));
    }
}

// Turns the generated matrix into one array per pose, the form that the correction methods take.
CMyArray<CMyArray<double>> Rows(const CMyMatx& m) {
    CMyArray<CMyArray<double>> rows;
    for (int i = 0; i < m.nRow; ++i) {
        CMyArray<double> r;
        for (int j = 0; j < m.nCol; ++j) r.Add(m(i, j));
        rows.Add(r);
    }
    return rows;
}

const CMyPoint<3> kCross(3, 4, 5);
constexpr double kLen = 20;

}  // namespace

TEST(CurveCrossline, GeneratedPosesLookThroughTheCrossingPoint) {
    FixedTickScope seam;
    CCurve_Edit e = EditorC({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
    CMyArray<double> lo, hi;
    Bounds(e, lo, hi);
    CMyMatx poses;
    ASSERT_EQ(e.GenPos_Modify_Inv_Target_Crossline(0, kCross, kLen, lo, hi, 20, poses), 1);
    ASSERT_EQ(poses.nRow, 20);
    ASSERT_EQ(poses.nCol, 5);
    for (int i = 0; i < 20; ++i) {
        CMyArray<double> row;
        for (int j = 0; j < 5; ++j) {
            row.Add(poses(i, j));
            EXPECT_GE(poses(i, j), lo[j]);
            EXPECT_LE(poses(i, j), hi[j]);
        }
        // The pose is run forward again, so the check rests on the tool line itself and not on the
        // values used to generate it.
        CMyArray<CMyVector<3>> v;
        CMyPoint<3> p;
        ASSERT_EQ(e.Axis2Coord(row, v, p, 0), 1);
        double d[3], len = 0;
        for (int c = 0; c < 3; ++c) {
            d[c] = p.m_Val[c] - kCross.m_Val[c];
            len += d[c] * d[c];
        }
        // With a line length of 20 the tool point lies 10 from the crossing point, on either side.
        EXPECT_NEAR(std::sqrt(len), kLen / 2, 1e-6);
        const double* u = v[0].m_Val;
        const double cx = d[1] * u[2] - d[2] * u[1], cy = d[2] * u[0] - d[0] * u[2], cz = d[0] * u[1] - d[1] * u[0];
        // The cross product vanishes when the tool direction is parallel to the line towards the
        // crossing point. At a distance of 10 a limit of 1e-6 allows a sine of about 1e-7.
        EXPECT_LT(std::sqrt(cx * cx + cy * cy + cz * cz), 1e-6) << "row " << i;
    }
    // The same tick and the same ranges must give the same matrix, which holds as long as the seed
    // is the sole source of variation.
    CMyMatx again;
    ASSERT_EQ(e.GenPos_Modify_Inv_Target_Crossline(0, kCross, kLen, lo, hi, 20, again), 1);
    EXPECT_TRUE(again == poses);

    CMyMatx none;
    EXPECT_EQ(e.GenPos_Modify_Inv_Target_Crossline(0, kCross, kLen, lo, hi, 0, none), 1);
    EXPECT_EQ(none.nRow, 0);
    EXPECT_EQ(none.nCol, 5);
}

TEST(CurveCrossline, AnUnreachableCrossingPointEndsTheGeneration) {
    FixedTickScope seam;
    CCurve_Edit e = EditorC({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
    CMyArray<double> lo, hi;
    Bounds(e, lo, hi);
    zrtest::BoxCapture boxes;
    CMyMatx poses;
    // The point lies at x = 1000 while the linear axes reach 100 either way, so the attempts are
    // rejected until the limit ends the call.
    EXPECT_EQ(e.GenPos_Modify_Inv_Target_Crossline(0, CMyPoint<3>(1000, 0, 0), kLen, lo, hi, 5, poses), 0);
    EXPECT_EQ(poses.nRow, 0);
    // Removing the unfilled rows leaves the column count at the number of axes.
    EXPECT_EQ(poses.nCol, 5);
}

TEST(CurveCrossline, CorrectionMovesTheTargetToTheCrossingPointWithOrWithoutOffsets) {
    FixedTickScope seam;
    CMyArray<CMyPoint<3>> corrected;
    // The same geometry runs once with neutral scaling and once with ratios and offsets. The
    // corrected targets are compared after the loop.
    for (int withOffsets = 0; withOffsets < 2; ++withOffsets) {
        SCOPED_TRACE(withOffsets);
        CCurve_Edit e = withOffsets ? EditorC({1, 2, 1, 0.5, 1}, {0.01, -0.02, 5, -3, 2})
                                    : EditorC({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
        // Nine zeros satisfy the count for two rotary axes and a target point, so the correction
        // can add the mechanical offset without moving anything.
        e.m_gcInv_Conv[0].gfMechine_Offset = Doubles({0, 0, 0, 0, 0, 0, 0, 0, 0});
        CMyArray<double> lo, hi;
        Bounds(e, lo, hi);
        CMyMatx poses;
        // The generated poses stand in for recorded ones: their tool lines meet at kCross under
        // the uncorrected chain.
        ASSERT_EQ(e.GenPos_Modify_Inv_Target_Crossline(0, kCross, kLen, lo, hi, 20, poses), 1);
        const CMyArray<CMyArray<double>> rows = Rows(poses);

        // Three poses are too few: stored, chain unchanged, NaN.
        zrtest::BoxCapture boxes;
        CMyArray<CMyArray<double>> three;
        for (int i = 0; i < 3; ++i) three.Add(rows[i]);
        // Taken before the failing call, to show that the working chain is replaced on success
        // alone.
        const C_CoordConv_Extend before = e.m_gcInv_Conv[0].cConv;
        EXPECT_TRUE(std::isnan(e.Modify_Inv_Target_Crossline(0, three)));
        EXPECT_EQ(e.m_gcInv_Conv[0].gcModify_Target.GetSize(), 3);
        EXPECT_TRUE(e.m_gcInv_Conv[0].cConv == before);

        const C_CoordConv_Extend base = e.m_gcInv_Conv[0].cConv_Org;
        // The calibration's search is bounded in time (5 s), so how far it gets
        // depends on the machine; with the offsets left in, the error is
        // 0.2 and the points below are several units off.
        EXPECT_LT(e.Modify_Inv_Target_Crossline(0, rows), 1e-4);
        // The correction writes the working chain. A changed given chain would shift the starting
        // point of the next correction.
        EXPECT_TRUE(e.m_gcInv_Conv[0].cConv_Org == base);
        EXPECT_EQ(e.m_gcInv_Conv[0].gcModify_Target.GetSize(), 20);
        corrected.Add(e.m_gcInv_Conv[0].cConv.m_gcOrgTarget[0].cPoint);

        CMyPoint<3> cross;
        CMyArray<double> dist;
        double err = -1;
        e.Cal_Inv_Target_Crossline2(rows, cross, dist, err);
        // The expected point is the origin and not kCross, because the correction translates the
        // chain until the crossing point lies there.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(cross.m_Val[c], 0, 1e-3);
        EXPECT_EQ(dist.GetSize(), 20);
    }
    // The offsets do not change the corrected target.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(corrected[0].m_Val[c], corrected[1].m_Val[c], 1e-3);
}

TEST(CurveCrossline, TheWithdrawnCrossingPointAnswersWithItsBox) {
    CCurve_Edit e = EditorC({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
    zrtest::BoxCapture boxes;
    // The point and the distance list hold values beforehand, so that any write to them would
    // show.
    CMyPoint<3> p(1, 2, 3);
    CMyArray<double> d = Doubles({4});
    CMyArray<CMyArray<double>> poses;
    // One pose at zero is enough to pass through the check for a point and a direction before the
    // message appears.
    poses.Add(Doubles({0, 0, 0, 0, 0}));
    EXPECT_EQ(e.Cal_Inv_Target_Crossline(0, poses, p, d), 0.0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"方法未生效 , 1277"});
    EXPECT_EQ(p, CMyPoint<3>(1, 2, 3));
    EXPECT_EQ(Std(d), std::vector<double>({4}));
}
