// Outlines into axis positions: directly, through the inverse kinematics of
// the conversion record, and through the rotate-axis conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;
const std::vector<int> kPhys = {0, 1, 2, 3, 4};
const std::vector<int> kVir = {100, 101, 102, 103, 104, 105};

// Chain B with ratios, offsets and an order: tool vector on the virtual
// axes 100 to 102, tool point on 103 to 105.
CCurve_Edit::C_Conv InvConv() {
    CCurve_Edit::C_Conv c;
    c.nConfig = 1;
    c.giVirtual_Axis = Ints(kVir);
    c.giPhysical_Axis = Ints(kPhys);
    c.gfPhy_Ratio = Doubles({1, 2, 1, 0.5, 1});
    c.gfPhy_Offset = Doubles({0, 5, -1, 0.1, 0});
    c.giPhy_Order = Ints({1, 0, 2, 3, 4});
    c.cConv_Org = coordconv_fixture::ChainB();
    c.cConv = c.cConv_Org;
    c.InitOrder();
    return c;
}

// The tool vector and point that user axis positions q reach.
std::vector<double> Forward(CCurve_Edit::C_Conv conv, const std::vector<double>& q) {
    CMyArray<CMyVector<3>> vectors;
    CMyPoint<3> point;
    EXPECT_EQ(conv.Axis2Coord(Doubles(q), vectors, point), 1);
    EXPECT_EQ(vectors.GetSize(), 1);
    return {vectors[0][0], vectors[0][1], vectors[0][2], point[0], point[1], point[2]};
}

CCurve_Edit InvEditor() {
    CCurve_Edit e;
    SetAxes(e, kPhys);
    e.m_gcInv_Conv.Add(InvConv());
    return e;
}

std::vector<double> PhysOf(const CCurve_Edit& e, const CMyArray<double>& row) {
    std::vector<double> q;
    for (int id : kPhys) {
        const int u = e.m_cUsing_Param.giAxis.Find(id);
        EXPECT_GE(u, 0);
        q.push_back(u >= 0 ? row[u] : NAN);
    }
    return q;
}

// Bytes of conversion slot 0 of ctl.
std::vector<char> SlotBytes(DEZUvavevUzavurodu& ctl) {
    void* p = nullptr;
    int n = 0;
    ctl.SaveSpaceCoordinateConversionStructToMem(0, p, n);
    EXPECT_GT(n, 0);
    return std::vector<char>(static_cast<char*>(p), static_cast<char*>(p) + n);
}

}  // namespace

TEST(CurveOutlineConv, WithoutConversionTheAxisPositionsAreTheOutline) {
    CCurve_Edit e;
    SetAxes(e, {0, 1, 2});
    C_Cmd c;
    c.giAxis = Ints({0, 1, 2});
    c.gcOutline_Pos.Add(Doubles({1, 2, 3}));
    c.gcOutline_Pos.Add(Doubles({4, 5, 6}));
    c.gfOutline_Time = Doubles({0, 1});
    e.Sort_Axis();
    CMyStringW err;
    ASSERT_EQ(e.Append_Coord_Conv(c, Doubles({-7, 99}), err), 1);
    EXPECT_TRUE(c.gcAxis_Pos == c.gcOutline_Pos);
    EXPECT_EQ(err.GetLength(), 0);
}

// Random curves on chain B: the axis positions, converted forward through
// the working chain, give back every outline point.
TEST(CurveOutlineConv, InverseKinematicsReproducesTheOutline) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    const CCurve_Edit::C_Conv conv = InvConv();
    auto randomPose = [&] {
        return std::vector<double>{20 * U(rng), 5 + 40 * U(rng), 20 * U(rng), 0.1 + 0.05 * U(rng), 0.1 * U(rng)};
    };
    for (int curve = 0; curve < 300; ++curve) {
        SCOPED_TRACE(curve);
        CCurve_Edit e = InvEditor();
        for (int k = 0; k < 3; ++k) Line(e, kVir, Forward(conv, randomPose()), 5, k == 2 ? 0 : 5);
        ASSERT_EQ(PlanOutline(e), 1);
        for (int j = 0; j < e.m_gcCmd.GetSize(); ++j) {
            const C_Cmd& c = e.m_gcCmd[j];
            ASSERT_EQ(c.gcAxis_Pos.GetSize(), c.gcOutline_Pos.GetSize());
            for (int p = 0; p < c.gcOutline_Pos.GetSize(); ++p) {
                const std::vector<double> got = Forward(conv, PhysOf(e, c.gcAxis_Pos[p]));
                const CMyArray<double>& want = c.gcOutline_Pos[p];
                const double len = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k] / len, 1e-6) << j << " " << p;
                for (int k = 3; k < 6; ++k) ASSERT_NEAR(got[k], want[k], 1e-6) << j << " " << p;
            }
        }
    }
}

TEST(CurveOutlineConv, InverseKinematicsRefusals) {
    zrtest::BoxCapture boxes;
    TestModeScope quiet;  // these texts are shown in test mode too
    const CCurve_Edit::C_Conv conv = InvConv();
    CCurve_Edit e = InvEditor();
    Line(e, kVir, Forward(conv, {0, 5, 0, 0.1, 0}), 5, 5);
    Line(e, kVir, Forward(conv, {1, 6, 0, 0.1, 0}), 5, 0);
    ASSERT_EQ(PlanOutline(e), 1);

    C_Cmd lacking = e.m_gcCmd[1];
    lacking.giAxis[3] = 107;
    CMyStringW err;
    EXPECT_EQ(e.Append_Coord_Conv(lacking, CMyArray<double>(), err), 0);
    EXPECT_EQ(err.GetLength(), 0);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::u16string>{u"通过 Set_Inv_Param 设置的 giVirtual_Axis[3] = 103 不在轨迹指令中 ."}));

    // A configuration type the conversion does not know is named and refused.
    C_Cmd c = e.m_gcCmd[1];
    e.Set_Inv_Param1(0, Ints(kVir), Ints(kPhys), conv.gfPhy_Ratio, conv.gfPhy_Offset, e.m_gcInv_Conv[0].cConv, 1);
    EXPECT_EQ(e.Append_Coord_Conv(c, CMyArray<double>(), err), 0);
    EXPECT_EQ(err.GetLength(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"反解配置的构型 nType = 0 不受支持 , 只能是 1 或 2 ."}));
    e.Set_State(1);
    EXPECT_EQ(PlanOutline(e), 0);
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST(CurveOutlineConv, UnreachablePointNamesItsCommand) {
    zrtest::BoxCapture boxes;
    const CCurve_Edit::C_Conv conv = InvConv();
    auto build = [&] {
        CCurve_Edit e = InvEditor();
        e.Curve_Set_Inv_Limit(Ints(kPhys), Doubles({-10, -100, -100, -100, -100}), Doubles({10, 100, 100, 100, 100}));
        const double xs[] = {0, 1, 2, 50, 3, 4};
        for (double x : xs) Line(e, kVir, Forward(conv, {x, 5, 0, 0.1, 0}), 5, 5);
        return e;
    };
    CCurve_Edit e = build();
    EXPECT_EQ(PlanOutline(e), 0);
    EXPECT_LT(e.m_nState, 2);
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::u16string& t = texts[0];
    EXPECT_EQ(t.rfind(u"指令 [ 3 ] [ ", 0), 0u) << Utf16ToUtf8(t);
    EXPECT_NE(t.find(u" ] 坐标不可到达 , 值为\n["), std::u16string::npos) << Utf16ToUtf8(t);
    EXPECT_EQ(t.back(), u']');
    for (int j = 0; j < 3; ++j) EXPECT_GT(e.m_gcCmd[j].gcAxis_Pos.GetSize(), 0) << j;
    for (int j = 3; j < 6; ++j) EXPECT_EQ(e.m_gcCmd[j].gcAxis_Pos.GetSize(), 0) << j;

    TestModeScope quiet;
    CCurve_Edit silent = build();
    EXPECT_EQ(PlanOutline(silent), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveOutlineConv, InverseSlotHoldsTheWorkingChainWithUnitLimits) {
    CCurve_Edit::C_Conv conv = InvConv();
    conv.gfPhy_LimitMin = Doubles({-1, -2, -3, -4, -5});
    conv.gfPhy_LimitMax = Doubles({1, 2, 3, 4, 5});
    DEZUvavevUzavurodu a, b;
    CCurve_Edit::Set_Inv_Conv2Controller(a, conv);
    // Unit k is user axis order[k]: (user - offset) / ratio.
    const int order[] = {1, 0, 2, 3, 4};
    CMyArray<double> lo, hi;
    for (int k = 0; k < 5; ++k) {
        const int u = order[k];
        lo.Add((conv.gfPhy_LimitMin[u] - conv.gfPhy_Offset[u]) / conv.gfPhy_Ratio[u]);
        hi.Add((conv.gfPhy_LimitMax[u] - conv.gfPhy_Offset[u]) / conv.gfPhy_Ratio[u]);
    }
    conv.cConv.Add2Controller(b, lo, hi);
    EXPECT_EQ(SlotBytes(a), SlotBytes(b));
}

TEST(CurveOutlineConv, RotateAxisSlot) {
    CCurve_Edit e;
    ASSERT_EQ(e.Set_Rotate_Axis(0, 1, 2, 3.0, 1.0, -4.0, 1.0, 0.0, 1.0, 1), 1);
    DEZUvavevUzavurodu a, b;
    e.Set_Rotate_Conv2Controller(a);
    b.BeginSetSpaceCoordinatesConversion(0);
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    b.AddTranslationConversionAxis(0, x, 0);
    b.AddTranslationConversionAxis(0, y, 0);
    b.AddRotateConversionAxis(0, o, z, 0);
    double p[3] = {-3, 4, 0}, v[3] = {1, 0, 0};
    b.AddOrgTargetPoint(0, 2, p, 0, -1, 1);
    b.AddOrgTargetVector(0, 2, v, 0, -1, 1);
    EXPECT_EQ(SlotBytes(a), SlotBytes(b));
}

TEST(CurveOutlineConv, RotateAxisFollowsThePath) {
    zrtest::BoxCapture boxes;
    const std::vector<int> xyc = {0, 1, 2};
    const double fScaleC = 2, fOffsetC = 5;
    CCurve_Edit e;
    SetAxes(e, xyc);
    ASSERT_EQ(e.Set_Rotate_Axis(0, 1, 2, 0.0, 1.0, 0.0, 1.0, fOffsetC, fScaleC, 1), 1);
    Line(e, xyc, {0, 0, 10}, 5, 5);  // C 10 = direction 0
    Line(e, xyc, {10, 0, 10}, 5, 5);
    ASSERT_EQ(e.Append_Wait_Time(0.1), 1);
    Line(e, xyc, {10, 10, 10}, 5, 0);
    ASSERT_EQ(PlanOutline(e), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    // Along +x the C axis stands at (0 + 5) * 2, along +y at (0.25 + 5) * 2.
    EXPECT_NEAR(e.m_gcCmd[1].gcAxis_Pos.GetEndData()[2], 10.0, 1e-6);
    EXPECT_NEAR(e.m_gcCmd[3].gcAxis_Pos.GetEndData()[2], 10.5, 1e-6);
    EXPECT_NEAR(e.m_gcCmd[3].gcAxis_Pos.GetEndData()[0], 10.0, 1e-6);
    EXPECT_NEAR(e.m_gcCmd[3].gcAxis_Pos.GetEndData()[1], 10.0, 1e-6);
    for (int k = 0; k < e.m_gcCmd.GetSize(); ++k) {
        SCOPED_TRACE(k);
        const C_Cmd& c = e.m_gcCmd[k];
        EXPECT_EQ(c.gfOutline_Time.GetSize(), c.gcAxis_Pos.GetSize());
        const int n = c.gcAxis_Transit.GetSize();
        ASSERT_EQ(c.gfTransit_Time.GetSize(), n);
        if (n == 0) continue;
        // The transition's times run in equal steps to one unit per radian of C.
        const double W = std::fabs(c.gcAxis_Transit[0][2] - c.gcAxis_Transit[n - 1][2]) / fScaleC * 2 * std::numbers::pi;
        EXPECT_NEAR(c.gfTransit_Time[n - 1], W, 1e-3);
        for (int j = 1; j < n; ++j)
            EXPECT_NEAR(c.gfTransit_Time[j] - c.gfTransit_Time[j - 1], c.gfTransit_Time[1], 1e-12);
        // Each command starts exactly where the one before it ended.
        if (k > 0 && c.gcOutline_Pos.GetSize() > 1) {
            EXPECT_TRUE(c.gcAxis_Transit[0] == e.m_gcCmd[k - 1].gcAxis_Pos.GetEndData());
        }
    }
    // The turn at the corner is a transition of a quarter turn.
    const C_Cmd& corner = e.m_gcCmd[3];
    ASSERT_GT(corner.gcAxis_Transit.GetSize(), 1);
    EXPECT_NEAR(corner.gfTransit_Time.GetEndData(), std::numbers::pi / 2, 1e-6);

    // A start within 2^-13 of the transition's first entry becomes that
    // entry exactly; a start farther away is shown and reported.
    const CMyArray<double> end = e.m_gcCmd[0].gcAxis_Pos.GetEndData();
    CMyArray<double> near = end;
    near[0] += 1e-5;
    C_Cmd again = e.m_gcCmd[1];
    CMyStringW err;
    ASSERT_EQ(e.Append_Coord_Conv(again, near, err), 1);
    EXPECT_TRUE(again.gcAxis_Transit[0] == near);
    CMyArray<double> far = end;
    far[0] += 1e-3;
    C_Cmd moved = e.m_gcCmd[1];
    EXPECT_THROW(e.Append_Coord_Conv(moved, far, err), CMy_Assert_Exception);
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(u"cCmd.gcAxis_Transit", 0), 0u) << Utf16ToUtf8(texts[0]);
}

TEST(CurveOutlineConv, RotateAxisBindingMissing) {
    zrtest::BoxCapture boxes;
    const std::vector<int> xyc = {0, 1, 2};
    CCurve_Edit e;
    SetAxes(e, xyc);
    ASSERT_EQ(e.Set_Rotate_Axis(0, 1, 7, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1), 1);
    Line(e, xyc, {0, 0, 0}, 5, 5);
    Line(e, xyc, {10, 0, 0}, 5, 0);
    TestModeScope quiet;
    EXPECT_EQ(PlanOutline(e), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"通过 Set_Rotate_Axis 设置的 iBindAxis_C = 7 没有在 "
                                                          u"Set_Curve_Param 中设置相关参数 , 或者没有设置这个轴的位置 ."}));
}

// Command 0 is solved from the working chain's initial axis positions: the
// same tool pose taken from positions one unit turn apart ends one turn apart.
TEST(CurveOutlineConv, TheFirstCommandStartsFromTheInitialPositions) {
    const CCurve_Edit::C_Conv conv = InvConv();
    const std::vector<double> pose = {1, 6, 0, 0.35, 0.02};
    double rot[2];
    for (int k = 0; k < 2; ++k) {
        CCurve_Edit e = InvEditor();
        // User axis 3 has ratio 0.5: 0.5 user units are one unit turn.
        e.m_gcInv_Conv[0].cConv.m_gfInit_Pos = Doubles({1, 6, 0, 0.35 + 0.5 * k, 0.02});
        Line(e, kVir, Forward(conv, pose), 5, 5);
        Line(e, kVir, Forward(conv, {2, 6, 0, 0.35, 0.02}), 5, 0);
        ASSERT_EQ(PlanOutline(e), 1);
        const std::vector<double> q = PhysOf(e, e.m_gcCmd[0].gcAxis_Pos[0]);
        rot[k] = q[3];
        EXPECT_NEAR(q[0], 1, 1e-6);
        // The next command continues from where command 0 ended.
        EXPECT_NEAR(PhysOf(e, e.m_gcCmd[1].gcAxis_Pos[0])[3], rot[k], 1e-6);
    }
    EXPECT_NEAR(rot[0], 0.35, 1e-6);
    EXPECT_NEAR(rot[1], 0.85, 1e-6);
}

// Planning a converted curve again from level 1 gives the same axis rows
// (the rotate-axis conversion rewrites directions and densifies outlines;
// the inverse record scales tool vectors in place).
TEST(CurveOutlineConv, PlanningTwiceGivesTheSameAxisRows) {
    const std::vector<int> xyc = {0, 1, 2};
    CCurve_Edit rot;
    SetAxes(rot, xyc);
    ASSERT_EQ(rot.Set_Rotate_Axis(0, 1, 2, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1), 1);
    Line(rot, xyc, {0, 0, 0.1}, 5, 5);
    Line(rot, xyc, {10, 3, 0.1}, 5, 5);
    ASSERT_EQ(rot.Append_Wait_Time(0.1), 1);
    for (int i = 1; i <= 5; ++i) FreePoint(rot, xyc, {10.0 + i, 3 + std::sin(i), 0.1}, 5, 5);
    Line(rot, xyc, {20, 10, 0.1}, 5, 0);
    const CCurve_Edit::C_Conv conv = InvConv();
    CCurve_Edit inv = InvEditor();
    Line(inv, kVir, Forward(conv, {0, 5, 0, 0.1, 0}), 5, 5);
    Line(inv, kVir, Forward(conv, {3, 7, 1, 0.15, 0.02}), 5, 5);
    Line(inv, kVir, Forward(conv, {5, 8, 1, 0.2, 0.03}), 5, 0);
    for (CCurve_Edit* e : {&rot, &inv}) {
        ASSERT_EQ(PlanOutline(*e), 1);
        const CMyArray<C_Cmd> first = e->m_gcCmd;
        e->Set_State(1);
        ASSERT_EQ(PlanOutline(*e), 1);
        for (int j = 0; j < first.GetSize(); ++j) {
            SCOPED_TRACE(j);
            EXPECT_TRUE(first[j].gcCmd_Pos == e->m_gcCmd[j].gcCmd_Pos);
            EXPECT_TRUE(first[j].gcOutline_Dir == e->m_gcCmd[j].gcOutline_Dir);
            EXPECT_TRUE(first[j].gcAxis_Pos == e->m_gcCmd[j].gcAxis_Pos);
            EXPECT_TRUE(first[j].gcAxis_Transit == e->m_gcCmd[j].gcAxis_Transit);
        }
    }
}

// A first direction without a part in the X/Y plane gives no start angle:
// the C axis stays where the curve stands instead of turning to angle 0.
TEST(CurveOutlineConv, RotateAxisVerticalMoveKeepsTheStartAngle) {
    CCurve_Edit e;
    SetAxes(e, {0, 1, 2});
    ASSERT_EQ(e.Set_Rotate_Axis(0, 1, 2, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1), 1);
    Line(e, {0, 1, 2}, {5, 5, 0}, 5, 5);
    Line(e, {0, 1, 2}, {5, 5, 1}, 5, 0);
    ASSERT_EQ(e.Sort_Axis(), 1);
    C_Cmd c;
    c.giAxis = Ints({0, 1, 2});
    c.gcCmd_Pos.Add(Doubles({5, 5, 0}));
    c.gcCmd_Pos.Add(Doubles({5, 5, 1}));
    c.gcOutline_Pos = c.gcCmd_Pos;
    c.gcOutline_Dir.Add(Doubles({0.05, 0, 1}));
    c.gcOutline_Dir.Add(Doubles({0.05, 0, 1}));
    c.giSection_End = Ints({1});
    c.gfOutline_Time = Doubles({0, 1});
    CMyStringW err;
    ASSERT_EQ(e.Append_Coord_Conv(c, Doubles({5, 5, 0.25}), err), 1);
    ASSERT_GT(c.gcAxis_Pos.GetSize(), 0);
    EXPECT_NEAR(c.gcAxis_Pos[0][2], 0.25, 1e-9);
    EXPECT_NEAR(c.gfTransit_Time.GetEndData(), 0.0, 1e-9);
}
