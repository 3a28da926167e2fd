// Inverses of the curve editor's configuration with locked axes.
#include <cmath>

#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/boxcapture.h"
#include "testsupport/scopedenv.h"

using namespace curve_test;

namespace {

// Translations along the given directions, then a rotation about z; the
// point (1, 0, 0) and the direction (0, 1, 0) turn with it.
CCurve_Edit::C_Conv TranslateThenTurn(int nTranslations, int nVectors) {
    C_CoordConv_Extend chain;
    const CMyVector<3> dirs[3] = {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 1, 0), CMyVector<3>(0, 0, 1)};
    for (int i = 0; i < nTranslations; ++i) chain.AddTranslationAxis(dirs[i]);
    chain.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(0, 0, 0));
    chain.AddOrgTargetPoint(-1, CMyPoint<3>(1, 0, 0));
    for (int k = 0; k < nVectors; ++k) chain.AddOrgTargetVector(-1, dirs[k == 0 ? 1 : 2]);
    coordconv_fixture::UnitScales(chain);
    return PlainConv(chain);
}

}  // namespace

TEST(CurveInvLocked, RotationLockedInverseSolvesTheTranslationsInUnits) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(TranslateThenTurn(3, 1));
    CMyPoint<3> target(5, 6, 7);
    CMyArray<double> free;
    // A quarter turn carries the tool point (1, 0, 0) to (0, 1, 0).
    ASSERT_EQ(e.Coord2Axis_LockRotate(Doubles({0, 0, 0, 0.25}), target, free), 1);
    ASSERT_EQ(free.GetSize(), 3);
    EXPECT_NEAR(free[0], 5, 1e-8);
    EXPECT_NEAR(free[1], 5, 1e-8);
    EXPECT_NEAR(free[2], 7, 1e-8);

    // Ratio and offset of a free axis: the unit position comes back.
    e.m_gcInv_Conv[0].gfPhy_Ratio[0] = 2;
    e.m_gcInv_Conv[0].gfPhy_Offset[0] = 10;
    ASSERT_EQ(e.Coord2Axis_LockRotate(Doubles({30, 0, 0, 0.25}), target, free), 1);
    EXPECT_NEAR(free[0], 5, 1e-8);

    // The order [1, 0, 2, 3]: outputs in the order of the inverse entries.
    e.m_gcInv_Conv[0].gfPhy_Ratio[0] = 1;
    e.m_gcInv_Conv[0].gfPhy_Offset[0] = 0;
    e.m_gcInv_Conv[0].giPhy_Order = Ints({1, 0, 2, 3});
    e.m_gcInv_Conv[0].InitOrder();
    CMyPoint<3> other(5, 8, 7);  // chain axes 0, 1, 2 at 5, 7, 7
    ASSERT_EQ(e.Coord2Axis_LockRotate(Doubles({0, 0, 0, 0.25}), other, free), 1);
    ASSERT_EQ(free.GetSize(), 3);
    EXPECT_NEAR(free[0], 7, 1e-8);
    EXPECT_NEAR(free[1], 5, 1e-8);
    EXPECT_NEAR(free[2], 7, 1e-8);
}

TEST(CurveInvLocked, RotationLockedInverseRefusesWhatItCannotSolve) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(TranslateThenTurn(3, 2));
    CMyPoint<3> target(5, 6, 7);
    CMyArray<double> free = Doubles({42});
    ReportOf([&] { e.Coord2Axis_LockRotate(Doubles({0, 0, 0, 0.25}), target, free); });

    // Two translations cannot leave the plane z = 0.
    CCurve_Edit flat;
    flat.m_gcInv_Conv.Add(TranslateThenTurn(2, 1));
    zrtest::BoxCapture boxes;
    EXPECT_EQ(flat.Coord2Axis_LockRotate(Doubles({0, 0, 0.25}), target, free), 0);
    EXPECT_EQ(Std(free), std::vector<double>({42}));
}

TEST(CurveInvLocked, ChosenLockedAxesKeepTheirPositionsAndReachTheTarget) {
    // The solver writes its trace to drive Z, which is the current folder
    // unless set.
    filetest::TempDir driveZFolder;
    zrtest::ScopedEnv driveZ("ZR_DRIVE_Z", driveZFolder.path());
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(ConvB());
    const CMyArray<double> pose = Doubles({2, 9, -1, 0.1, 0.05});
    CMyArray<CMyVector<3>> v;
    CMyPoint<3> p;
    ASSERT_EQ(e.Axis2Coord(pose, v, p, 0), 1);
    const CMyArray<int> lock = Ints({1, 0, 0, 1, 0});
    // Locked entries at the pose's values, the free ones elsewhere.
    const CMyArray<double> given = Doubles({2, 7, 0, 0.1, 0});
    CMyArray<CMyVector<3>> scaled = v;
    for (int c = 0; c < 3; ++c) scaled[0].m_Val[c] *= 3;  // any length
    CMyArray<double> out;
    ASSERT_EQ(e.Coord2Axis_LockAxis(given, lock, scaled, p, out), 1);
    ASSERT_EQ(out.GetSize(), 5);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[3], 0.1);
    CMyArray<CMyVector<3>> v2;
    CMyPoint<3> p2;
    ASSERT_EQ(e.Axis2Coord(out, v2, p2, 0), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(p2.m_Val[c], p.m_Val[c], 1e-5);
        EXPECT_NEAR(v2[0].m_Val[c], v[0].m_Val[c], 1e-5);
    }

    // Locking x away from the target's x leaves no solution.
    zrtest::BoxCapture boxes;
    CMyArray<double> untouched = Doubles({-1});
    EXPECT_EQ(e.Coord2Axis_LockAxis(Doubles({40, 7, 0, 0.1, 0}), lock, v, p, untouched), 0);
    EXPECT_EQ(Std(untouched), std::vector<double>({-1}));
}
