// Forward and inverse kinematics of the curve editor's configuration.
#include <cmath>
#include <random>

#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

double Dist(const CMyPoint<3>& a, const CMyPoint<3>& b) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (a.m_Val[c] - b.m_Val[c]) * (a.m_Val[c] - b.m_Val[c]);
    return std::sqrt(s);
}

}  // namespace

// Pins down what each query leaves behind on failure: the forward ones clear their outputs, the
// inverse one leaves its output alone, and the transfer spoils the point but not the vector.
TEST(CurveKinQuery, WithoutAConfigurationEveryQueryFailsWithItsBox) {
    CCurve_Edit e;
    zrtest::BoxCapture boxes;
    CMyArray<CMyVector<3>> v;
    v.Add(CMyVector<3>(1, 2, 3));
    CMyPoint<3> p(1, 2, 3);
    EXPECT_EQ(e.Axis2Coord(Doubles({1, 2}), v, p, 0), 0);
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_TRUE(std::isnan(p.m_Val[0]) && std::isnan(p.m_Val[1]) && std::isnan(p.m_Val[2]));

    CMyMatx pos, vm, pm;
    pos.CreateMatrix(4, 2);
    pos.SetAll(0);
    vm.CreateMatrix(2, 3);
    EXPECT_EQ(e.Axis2Coord_2(pos, vm, pm), 0);
    EXPECT_EQ(vm.nRow + vm.nCol, 0);
    ASSERT_EQ(pm.nRow, 4);
    ASSERT_EQ(pm.nCol, 3);
    // The failed batch still sizes the points to one row per pose, 4 by 3, so all twelve entries
    // can be checked through the flat data.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isnan(pm.gfData[i]));

    // The 5 is a marker: it must still be there after the failed inverse.
    CMyArray<double> out = Doubles({5});
    CMyPoint<3> q(0, 0, 0);
    EXPECT_EQ(e.Coord2Axis(Doubles({1, 2}), v, q, out, 0), 0);
    EXPECT_EQ(Std(out), std::vector<double>({5}));
    CMyMatx outM;
    EXPECT_EQ(e.Coord2Axis_2(Doubles({1, 2}), vm, pm, outM), 0);

    CMyVector<3> dir(0, 0, 1);
    EXPECT_EQ(e.TargetTransfer(Doubles({1}), Doubles({2}), q, dir), 0);
    EXPECT_TRUE(std::isnan(q.m_Val[2]));
    EXPECT_EQ(dir, CMyVector<3>(0, 0, 1));
    const std::u16string fwd = u"调用 Axis2Coord 前请先配置 Set_Inv_Param";
    const std::u16string inv = u"调用 Coord2Axis 前请先配置 Set_Inv_Param";
    // Boxes are compared in call order. The transfer comes last and shows the forward text, since
    // it shares that message.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({fwd, fwd, inv, inv, fwd}));
}

// The chain gives one vector per pose, as the first call checks, so row i of vm belongs to pose i
// and row 3 can be compared directly with a single query.
TEST(CurveKinQuery, ForwardOnMatricesGivesOneRowPerVectorAndPose) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(ConvB());
    CMyArray<CMyVector<3>> v;
    CMyPoint<3> p;
    ASSERT_EQ(e.Axis2Coord(Doubles({1, 7, 3, 0.25, 0}), v, p, 0), 1);
    ASSERT_EQ(v.GetSize(), 1);
    CMyMatx pos, vm, pm;
    pos.CreateMatrix(5, 5);
    for (int i = 0; i < 5; ++i) {
        const double row[5] = {double(i), 5.0 + i, 0, 0.05 * i, 0.02 * i};
        pos.RowAssign(i, 0, 4, row);
    }
    ASSERT_EQ(e.Axis2Coord_2(pos, vm, pm), 1);
    ASSERT_EQ(vm.nRow, 5);
    ASSERT_EQ(vm.nCol, 3);
    ASSERT_EQ(pm.nRow, 5);
    // Row 3 of the loop above written out: 3, 5 + 3, 0, 0.05 * 3, 0.02 * 3. The products may
    // differ from these literals in the last bit, hence a tolerance instead of equality.
    CMyArray<double> row3 = Doubles({3, 8, 0, 0.15, 0.06});
    ASSERT_EQ(e.Axis2Coord(row3, v, p, 0), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(vm(3, c), v[0].m_Val[c], 1e-12);
        EXPECT_NEAR(pm(3, c), p.m_Val[c], 1e-12);
    }
}

// Inverse of forward returns the user positions for random ratios, offsets
// and orders on three chains.
TEST(CurveKinQuery, InverseUndoesForwardInUserUnits) {
    // A fixed seed repeats the same sequence on each run, so the case number printed by a failure
    // leads back to its data.
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const C_CoordConv_Extend chains[] = {coordconv_fixture::ChainA(), coordconv_fixture::ChainB(),
                                         coordconv_fixture::ChainC()};
    int solved = 0;
    for (int t = 0; t < 1000; ++t) {
        const C_CoordConv_Extend& chain = chains[t % 3];
        CCurve_Edit e;
        CCurve_Edit::C_Conv c = PlainConv(chain);
        const int n = chain.GetAxisCount();
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        c.giPhy_Order = Ints(order);
        // InitOrder has to follow the assignment of giPhy_Order, so that it works on the shuffled
        // order.
        c.InitOrder();
        for (int i = 0; i < n; ++i) {
            // The size lies between 0.5 and 4 with either sign, so a ratio is never zero and the
            // scaling can be undone. A draw of 0.5 gives 0.5 + 1.75 = 2.25.
            c.gfPhy_Ratio[i] = (0.5 + 3.5 * u01(rng)) * (u01(rng) < 0.5 ? -1 : 1);
            c.gfPhy_Offset[i] = 200 * u01(rng) - 100;
        }
        e.m_gcInv_Conv.Add(c);
        CMyArray<double> unit;
        for (int i = 0; i < n; ++i) {
            const bool rot = chain.m_gcConv[i].nType == C_CoordConv_Extend::kRotateAxis;
            unit.Add(rot ? 0.4 * u01(rng) - 0.2 : 100 * u01(rng) - 50);
        }
        // Positions are drawn in the chain's units and then converted, so the ranges above hold
        // whatever ratio and offset were drawn.
        const CMyArray<double> user = e.m_gcInv_Conv[0].UnitAxisPos2User(unit, 1);
        CMyArray<CMyVector<3>> v;
        CMyPoint<3> p;
        ASSERT_EQ(e.Axis2Coord(user, v, p, 0), 1);
        CMyArray<double> start = user;
        // The search starts slightly off the known answer, so returning the start unchanged would
        // fail the 1e-8 check: a ratio of -2 moves that axis by -0.01. Staying close matters
        // because the result is compared with this one solution.
        for (int i = 0; i < n; ++i) start[i] += 0.005 * c.gfPhy_Ratio[i];
        CMyArray<double> back;
        ASSERT_EQ(e.Coord2Axis(start, v, p, back, 0), 1) << "case " << t;
        ASSERT_EQ(back.GetSize(), n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], user[i], 1e-8) << "case " << t << " axis " << i;
        ++solved;
    }
    EXPECT_EQ(solved, 1000);
}

// The same point is solved twice, first without limits and then with a range that shuts the answer
// out.
TEST(CurveKinQuery, LimitsThatExcludeTheSolutionFailTheInverse) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(PlainConv(coordconv_fixture::ChainA()));
    CMyArray<CMyVector<3>> none;
    CMyPoint<3> p(1, 2, 3);
    CMyArray<double> out;
    ASSERT_EQ(e.Coord2Axis(Doubles({0, 0, 0}), none, p, out, 0), 1);
    EXPECT_NEAR(out[0], 1, 1e-9);
    zrtest::BoxCapture boxes;
    // Axis 0 needs the value 1 to reach the point, which the range 100 to 200 excludes. The start
    // of 150 used below lies inside that range, so the failure comes from the solution and not
    // from the start.
    ASSERT_EQ(e.Curve_Set_Inv_Limit(Ints({0, 1, 2}), Doubles({100, -10, -10}), Doubles({200, 10, 10})), 1);
    EXPECT_EQ(e.Coord2Axis(Doubles({150, 0, 0}), none, p, out, 0), 0);
    // out held the first solution, so its size of 0 shows that a failed solve empties it.
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_FALSE(boxes.Texts().empty());
}

TEST(CurveKinQuery, BatchInverseReadsTheVectorsOfEachPoseAndNamesTheFailure) {
    C_CoordConv_Extend chain = coordconv_fixture::ChainB();
    // The added target vector brings the chain to two vectors per pose. Three poses then fill six
    // rows of vm against three of pm, so reading with a wrong stride would show.
    chain.AddOrgTargetVector(-1, CMyVector<3>(0, 0, 1));
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(PlainConv(chain));
    const double poses[3][5] = {{1, 2, 3, 0.05, 0.02}, {2, 3, 4, 0.08, 0.04}, {3, 4, 5, 0.1, 0.06}};
    CMyMatx vm, pm;
    vm.CreateMatrix(0, 3);
    pm.CreateMatrix(0, 3);
    for (auto& row : poses) {
        CMyArray<CMyVector<3>> v;
        CMyPoint<3> p;
        ASSERT_EQ(e.Axis2Coord(Doubles(std::vector<double>(row, row + 5)), v, p, 0), 1);
        ASSERT_EQ(v.GetSize(), 2);
        for (int k = 0; k < 2; ++k) {
            vm.InsertRows(vm.nRow, 1);
            vm.RowAssign(vm.nRow - 1, 0, 2, v[k].m_Val);
        }
        pm.InsertRows(pm.nRow, 1);
        pm.RowAssign(pm.nRow - 1, 0, 2, p.m_Val);
    }
    CMyMatx out;
    ASSERT_EQ(e.Coord2Axis_2(Doubles({1, 2, 3, 0.05, 0.02}), vm, pm, out), 1);
    ASSERT_EQ(out.nRow, 3);
    ASSERT_EQ(out.nCol, 5);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(out(i, j), poses[i][j], 1e-8);

    // Pose 2 asks for two equal vectors: no pose has them.
    const double same[2][3] = {{0, 0, 1}, {0, 0, 1}};
    // With two vectors per pose, pose 2 owns rows 4 and 5; the first two poses stay solvable.
    vm.RowAssign(4, 0, 2, same[0]);
    vm.RowAssign(5, 0, 2, same[1]);
    const double pt[3] = {1, 2, 3};
    pm.RowAssign(2, 0, 2, pt);
    zrtest::BoxCapture boxes;
    CMyMatx failed;
    EXPECT_EQ(e.Coord2Axis_2(Doubles({1, 2, 3, 0.05, 0.02}), vm, pm, failed), 0);
    auto shown = boxes.Texts();
    ASSERT_FALSE(shown.empty());
    // The number in the text is the zero-based row, so the third pose reads as [2]. Only the last
    // box is compared, because the batch shows its own after the single query has returned.
    EXPECT_EQ(shown.back(), u"计算第 [2] 点反解失败 .\nVector=(0,0,1)(0,0,1)\nPoint=(1,2,3)");
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(failed(i, j), poses[i][j], 1e-8);

    // No point row: nothing to solve.
    CMyMatx noPoints, empty;
    noPoints.CreateMatrix(0, 3);
    // vm still has its six rows here; the batch must return before dividing them by a point count
    // of zero.
    EXPECT_EQ(e.Coord2Axis_2(Doubles({1, 2, 3, 0.05, 0.02}), vm, noPoints, empty), 1);
    EXPECT_EQ(empty.nRow, 0);
    EXPECT_EQ(empty.nCol, 5);
}

TEST(CurveKinQuery, TransferMovesAToolFixedPointAndVectorWithTheLastAxis) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(ConvB());
    const CMyArray<double> a = Doubles({1, 7, 3, 0.1, 0.05});
    const CMyArray<double> b = Doubles({-2, 9, 1, -0.15, 0.2});
    CMyArray<CMyVector<3>> va, vb;
    CMyPoint<3> pa, pb;
    ASSERT_EQ(e.Axis2Coord(a, va, pa, 0), 1);
    ASSERT_EQ(e.Axis2Coord(b, vb, pb, 0), 1);

    CMyPoint<3> p = pa;
    CMyVector<3> v = va[0];
    // Moving from a pose to itself must change nothing. The transfer works in place, so p and v
    // are still the target at pose a when the next transfer uses them.
    ASSERT_EQ(e.TargetTransfer(a, a, p, v), 1);
    EXPECT_LT(Dist(p, pa), 1e-9);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.m_Val[c], va[0].m_Val[c], 1e-9);

    // The chain's own target, carried from pose a to pose b, lands where the
    // forward conversion of b puts it.
    ASSERT_EQ(e.TargetTransfer(a, b, p, v), 1);
    EXPECT_LT(Dist(p, pb), 1e-9);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.m_Val[c], vb[0].m_Val[c], 1e-9);
}
