// Rotate-axis trimming: one-point commands take their neighbours' point
// and direction; nearly smooth joints become smooth.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"

using namespace curve_test;

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;
using Rows = std::vector<std::vector<double>>;

// An empty `rows` gives an empty list, which is how the tests state that a command has no outline
// or direction yet.
CMyArray<CMyArray<double>> List(const Rows& rows) {
    CMyArray<CMyArray<double>> a;
    for (auto& r : rows) a.Add(Doubles(r));
    return a;
}

// The three lists are set independently, so a command can have points but no outline. The
// curvature list stays empty because Join_Outline_Direction computes it itself.
C_Cmd Cmd(const Rows& points, const Rows& outline, const Rows& dirs) {
    C_Cmd c;
    c.giAxis = Ints({0, 1});
    c.gcCmd_Pos = List(points);
    c.gcOutline_Pos = List(outline);
    c.gcOutline_Dir = List(dirs);
    return c;
}

// Points of the unit circle from angle a0 to a1.
Rows Circle(double a0, double a1, int n) {
    Rows r;
    for (int i = 0; i <= n; ++i) {
        // The double product is formed before the division, so no integer division of i by n takes
        // place; n steps give n + 1 points, both ends included.
        const double t = a0 + (a1 - a0) * i / n;
        r.push_back({std::cos(t), std::sin(t)});
    }
    return r;
}

}  // namespace

TEST(CurveOutlineTrim, OnePointCommandsTakeTheirNeighbours) {
    CCurve_Edit e;
    // Has a point but no direction, so the backward pass copies {1, 0} from the first entry of the
    // line after it.
    e.m_gcCmd.Add(Cmd({{0, 0}}, {{0, 0}}, {}));                                   // start
    e.m_gcCmd.Add(Cmd({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 0}}));      // line
    // Its direction differs from those of both neighbours, so an overwrite would show.
    e.m_gcCmd.Add(Cmd({{1, 0}}, {{1, 0}}, {{0.6, 0.8}}));                         // wait
    e.m_gcCmd.Add(Cmd({{1, 0}, {1, 1}}, {{1, 0}, {1, 1}}, {{0, 1}, {0, 1}}));      // line
    // No later command can fill these two, so the forward pass does: command 4 takes {1, 1} and
    // {0, 1} from the end of command 3, then command 5 takes them from command 4.
    e.m_gcCmd.Add(Cmd({{1, 1}}, {}, {}));                                         // end, nothing yet
    e.m_gcCmd.Add(Cmd({{1, 1}}, {}, {}));
    e.Trim_Outline();
    EXPECT_TRUE(e.m_gcCmd[0].gcOutline_Dir == List({{1, 0}}));
    EXPECT_TRUE(e.m_gcCmd[0].gcOutline_Pos == List({{0, 0}}));
    EXPECT_TRUE(e.m_gcCmd[2].gcOutline_Dir == List({{0.6, 0.8}}));
    for (int j : {4, 5}) {
        EXPECT_TRUE(e.m_gcCmd[j].gcOutline_Pos == List({{1, 1}})) << j;
        EXPECT_TRUE(e.m_gcCmd[j].gcOutline_Dir == List({{0, 1}})) << j;
    }

    // The neighbour's joint point must be the command's point exactly.
    CCurve_Edit bad;
    bad.m_gcCmd.Add(Cmd({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 0}}));
    // An offset of 1e-9 already counts as a mismatch.
    bad.m_gcCmd.Add(Cmd({{1, 1e-9}}, {}, {}));
    EXPECT_THROW(bad.Trim_Outline(), CMy_Assert_Exception);
    CCurve_Edit two;
    two.m_gcCmd.Add(Cmd({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 0}}));
    // Starts at the joint {1, 0}, yet two points with empty lists break the one-point rule of
    // TakeFrom.
    two.m_gcCmd.Add(Cmd({{1, 0}, {2, 0}}, {}, {}));
    EXPECT_THROW(two.Trim_Outline(), CMy_Assert_Exception);
}

TEST(CurveOutlineTrim, NearlySmoothJointsBecomeSmooth) {
    const double pi = std::numbers::pi;
    struct Case {
        bool bCurved;
        // Length of the difference between the two directions at the joint; the limit of 1e-5 lies
        // between the 5e-6 and 2e-5 used here.
        double gap;
        bool bJoined;
    };
    const Case cases[] = {
        {true, 2e-5, false},  // a real corner stays
        {true, 5e-6, true},
        {false, 5e-6, false},  // straight lines have no curvature to weigh
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gap);
        // The arcs meet at {1, 0}, where the circle's tangent is {0, 1}; 10 and 6 steps give 11
        // and 7 points.
        const Rows A = k.bCurved ? Circle(-pi / 2, 0, 10) : Rows{{0, 0}, {1, 0}};
        const Rows B = k.bCurved ? Circle(0, pi / 4, 6) : Rows{{1, 0}, {2, 0}};
        const std::vector<double> a = k.bCurved ? std::vector<double>{0, 1} : std::vector<double>{1, 0};
        const std::vector<double> b = {a[0] + k.gap, a[1]};
        // One direction serves for all points, even on the arcs, because joining reads just the
        // last entry of one list and the first entry of the next.
        Rows dirA(A.size(), a), dirB(B.size(), b);
        CCurve_Edit e;
        e.m_gcCmd.Add(Cmd(A, A, dirA));
        e.m_gcCmd.Add(Cmd(B, B, dirB));
        e.Join_Outline_Direction();
        const C_Cmd& ca = e.m_gcCmd[0];
        const C_Cmd& cb = e.m_gcCmd[1];
        // Curvatures are computed before the gap is tested, so both lists are filled even when the
        // joint is left as it was.
        ASSERT_EQ(ca.gfOutline_Curvature.GetSize(), static_cast<int>(A.size()));
        ASSERT_EQ(cb.gfOutline_Curvature.GetSize(), static_cast<int>(B.size()));
        if (!k.bJoined) {
            EXPECT_EQ(Std(ca.gcOutline_Dir.GetEndData()), a);
            EXPECT_EQ(Std(cb.gcOutline_Dir[0]), b);
            continue;
        }
        const double cA = ca.gfOutline_Curvature.GetEndData(), cB = cb.gfOutline_Curvature[0];
        // About sqrt(DBL_EPSILON), the sum that the two curvatures must exceed before a joint is
        // changed.
        ASSERT_GT(cA + cB, 1.49e-8);
        const double w = cA / (cA + cB);
        EXPECT_NEAR(ca.gcOutline_Dir.GetEndData()[0], a[0] - k.gap * w, 1e-15);
        EXPECT_NEAR(ca.gcOutline_Dir.GetEndData()[1], a[1], 1e-15);
        EXPECT_TRUE(cb.gcOutline_Dir[0] == ca.gcOutline_Dir.GetEndData());
        // Only the joint's two directions move.
        EXPECT_EQ(Std(ca.gcOutline_Dir[0]), a);
        EXPECT_EQ(Std(cb.gcOutline_Dir[1]), b);
    }
}
