// The inverse-kinematics configuration through the exports, read back from
// the curve editors of the curve table and through the editor's kinematics:
// set-up from a stored chain and from a given one, the read-back exports,
// the tuning exports, and refusals that leave the configuration as it was.
#include <cmath>
#include <cstring>
#include <limits>

#include "axisplus/api/exports_inv_testhelper.h"
#include "axisplus/frame/calinterfacetime.h"
#include "platform/win/debugout.h"
#include "testsupport/boxcapture.h"

using namespace inv_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi2 = 1.5707963267948966;

// The set-up arguments of a stored chain of five axes.
struct Args {
    std::vector<int> virt{100, 101, 102, 103, 104};
    std::vector<int> phys{0, 1, 2, 3, 4};
    std::vector<double> ratio{1, 1, 1, 1, 1};
    std::vector<double> offset{0, 0, 0, 0, 0};
    std::vector<double> init{0, 0, 0, 0, 0};
    std::vector<double> mech;  // empty: none
    bool nullOffset = false, nullInit = false;
};

int SetInv(int k, __int64 id, Args a) {
    return X::Curve_Set_Inv_Param(k, id, static_cast<int>(a.virt.size()), a.virt.data(),
                                  static_cast<int>(a.phys.size()), a.phys.data(), a.ratio.data(),
                                  a.nullOffset ? nullptr : a.offset.data(), a.nullInit ? nullptr : a.init.data(),
                                  a.mech.empty() ? nullptr : a.mech.data());
}

// Chain B (translations x, y, z, rotations about z and x through the
// origin; a tool point and a tool vector) with a calibrated range.
C_CoordConv_Extend ChainB() {
    C_CoordConv_Extend c = coordconv_fixture::ChainB();
    for (double v : {-1.0, -2.0, -3.0, -4.0, -5.0}) {
        c.m_gfAxis_CalibMin.Add(v);
        c.m_gfAxis_CalibMax.Add(-v);
    }
    return c;
}

constexpr __int64 kChainB = 1020101, kChainC = 1020102, kChainA = 1020103, kMissing = 1020199;

// The tool point of the working chain at user positions pos.
CMyPoint<3> ToolPoint(CCurve_Edit& e, const std::vector<double>& pos) {
    CMyArray<double> p;
    for (double v : pos) p.Add(v);
    CMyArray<CMyVector<3>> vectors;
    CMyPoint<3> point;
    EXPECT_EQ(e.Axis2Coord(p, vectors, point, 0), 1);
    return point;
}

void ExpectNear(const CMyPoint<3>& p, const CMyPoint<3>& q) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.m_Val[c], q.m_Val[c], 1e-12) << c;
}

}  // namespace

TEST(InvParamExports, SetUpWithoutOffsetsThenReadTheKindsBack) {
    StoredChain b(kChainB, ChainB());
    zrtest::BoxCapture boxes;
    const int k = 700;
    auto e = Fresh(k);
    Args a;
    a.ratio = {2, 1, 0.5, 1, 1};
    a.nullOffset = a.nullInit = true;
    ASSERT_EQ(SetInv(k, kChainB, a), 1);
    const CCurve_Edit::C_Conv& rec = e->m_gcInv_Conv[0];
    EXPECT_EQ(rec.nConfig, 2);
    EXPECT_EQ(Std(rec.giVirtual_Axis), a.virt);
    EXPECT_EQ(Std(rec.giPhysical_Axis), a.phys);
    EXPECT_EQ(Std(rec.gfPhy_Ratio), a.ratio);
    EXPECT_EQ(Std(rec.gfPhy_Offset), std::vector<double>(5, 0.0));
    EXPECT_EQ(Std(rec.cConv.m_gfInit_Pos), std::vector<double>(5, 0.0));
    EXPECT_EQ(rec.gfMechine_Offset.GetSize(), 0);

    // Both names: counts alone with null arrays, then the flags, nothing
    // written past the counts.
    for (auto get : {&X::Curve_Get_Inv_Param, &X::Get_Inv_Param}) {
        int nAxis = -1, nTarget = -1;
        ASSERT_EQ(get(k, kChainB, &nAxis, nullptr, &nTarget, nullptr), 1);
        EXPECT_EQ(nAxis, 5);
        EXPECT_EQ(nTarget, 2);
        std::vector<int> rotate(6, 9), vector(3, 9);
        ASSERT_EQ(get(k, kChainB, &nAxis, rotate.data(), &nTarget, vector.data()), 1);
        EXPECT_EQ(rotate, std::vector<int>({0, 0, 0, 1, 1, 9}));
        EXPECT_EQ(vector, std::vector<int>({0, 1, 9}));
        // A chain id that cannot be loaded: 0 and nothing written.
        nAxis = nTarget = -1;
        std::fill(rotate.begin(), rotate.end(), 9);
        EXPECT_EQ(get(k, kMissing, &nAxis, rotate.data(), &nTarget, nullptr), 0);
        EXPECT_EQ(nAxis, -1);
        EXPECT_EQ(nTarget, -1);
        EXPECT_EQ(rotate, std::vector<int>(6, 9));
    }
    EXPECT_TRUE(boxes.Texts().empty());

    // The count pointers are required before anything is loaded.
    int n = 0;
    EXPECT_NE(ReportOf([&] { X::Curve_Get_Inv_Param(k, kMissing, nullptr, nullptr, &n, nullptr); }).find(u"pnAxisCount"),
              std::u16string::npos);
    EXPECT_NE(ReportOf([&] { X::Get_Inv_Param(k, kMissing, &n, nullptr, nullptr, nullptr); }).find(u"pnTargetCount"),
              std::u16string::npos);
}

TEST(InvParamExports, VectorAnglesAndCalibratedRange) {
    StoredChain b(kChainB, ChainB());
    StoredChain a3(kChainA, coordconv_fixture::ChainA());
    zrtest::BoxCapture boxes;
    const int k = 701;
    auto e = Fresh(k);
    Args a;
    a.ratio = {2, 1, 1, 1, 0.5};
    a.offset = {10, 0, 0, -1, 0};
    ASSERT_EQ(SetInv(k, kChainB, a), 1);

    // Axes x, y, z, z, x: pairs (0,1) (0,2) (0,3) (0,4) (1,2) (1,3) (1,4) (2,3) (2,4) (3,4).
    std::vector<double> arcs(11, -7);
    ASSERT_EQ(X::Curve_Get_Inv_Vector_Relation(k, 10, arcs.data()), 1);
    const std::vector<double> expected = {kPi2, kPi2, kPi2, 0, kPi2, kPi2, kPi2, 0, kPi2, kPi2};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(arcs[i], expected[i], 1e-12) << i;
    EXPECT_EQ(arcs[10], -7);
    std::vector<double> untouched(10, -7);
    EXPECT_EQ(X::Curve_Get_Inv_Vector_Relation(k, 9, untouched.data()), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"ZR_Controler_Extend::Curve_Get_Inv_Vector_Relation 参数 nOutDataLen 应该输入 10 , 但输入了 9"});
    EXPECT_EQ(untouched, std::vector<double>(10, -7));

    // Calibrated range [-1 .. -5, 1 .. 5] in chain order; axes 0 and 1
    // swapped in the order, then ratio and offset per user axis.
    int order[5] = {1, 0, 2, 3, 4};
    ASSERT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, order), 1);
    std::vector<double> lo(5), hi(5);
    ASSERT_EQ(X::Curve_Get_Inv_Axis_CalibRange(k, lo.data(), hi.data()), 1);
    EXPECT_EQ(lo, std::vector<double>({-4 + 10, -1, -3, -4 - 1, -2.5}));
    EXPECT_EQ(hi, std::vector<double>({4 + 10, 1, 3, 4 - 1, 2.5}));
    // Handed back as limits, the range is the calibrated one in chain units.
    int ids[5] = {0, 1, 2, 3, 4};
    ASSERT_EQ(X::Curve_Set_Inv_Limit(k, 5, ids, lo.data(), hi.data()), 1);
    const CCurve_Edit::C_Conv& rec = e->m_gcInv_Conv[0];
    EXPECT_EQ(Std(rec.UserAxisPos2Unit(rec.gfPhy_LimitMin, 1)), std::vector<double>({-1, -2, -3, -4, -5}));

    // A chain without a calibrated range: 0, the outputs untouched.
    Args three;
    three.virt = three.phys = {0, 1, 2};
    three.ratio = three.offset = three.init = {1, 1, 1};
    ASSERT_EQ(SetInv(k, kChainA, three), 1);
    std::vector<double> keep(3, 7);
    EXPECT_EQ(X::Curve_Get_Inv_Axis_CalibRange(k, keep.data(), keep.data()), 0);
    EXPECT_EQ(keep, std::vector<double>(3, 7));
}

TEST(InvParamExports, MechanicalOffsetsMoveTheRotaryAxesAndTheToolPoint) {
    StoredChain b(kChainB, ChainB());
    StoredChain c(kChainC, coordconv_fixture::ChainC());
    const int k = 702;
    auto e = Fresh(k);
    Args a;
    a.mech = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(SetInv(k, kChainB, a), 1);
    const CCurve_Edit::C_Conv& rec = e->m_gcInv_Conv[0];
    EXPECT_EQ(Std(rec.gfMechine_Offset), a.mech);
    // The two rotary axes and the tool point of the working chain moved;
    // the translations and the base chain did not.
    EXPECT_EQ(rec.cConv.m_gcConv[3].cPoint, CMyPoint<3>(1, 2, 3));
    EXPECT_EQ(rec.cConv.m_gcConv[4].cPoint, CMyPoint<3>(4, 5, 6));
    EXPECT_EQ(rec.cConv.m_gcOrgTarget[0].cPoint, CMyPoint<3>(7, 8, 9));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rec.cConv.m_gcConv[i] == rec.cConv_Org.m_gcConv[i]) << i;
    EXPECT_EQ(rec.cConv_Org.m_gcOrgTarget[0].cPoint, CMyPoint<3>(0, 0, 0));
    // At the zero pose the tool point is the shifted target; a linear move
    // adds to it.
    ExpectNear(ToolPoint(*e, {0, 0, 0, 0, 0}), CMyPoint<3>(7, 8, 9));
    ExpectNear(ToolPoint(*e, {1, 0, 0, 0, 0}), CMyPoint<3>(8, 8, 9));

    // A non-finite component refuses the call (the report, in the body);
    // the previous configuration stays, also when the refused call names
    // another chain.
    const CMyArray<CCurve_Edit::C_Conv> before = e->m_gcInv_Conv;
    for (double bad : {kNaN, 1e21, 1e-310}) {
        SCOPED_TRACE(bad);
        Args r;
        r.ratio = {3, 3, 3, 3, 3};
        r.mech = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        r.mech[7] = bad;
        ForkedReportOf<int>([&] { return SetInv(k, kChainC, r); }, 0);
        EXPECT_FALSE(CVCDumpMessage::m_cErrorMsg.str().empty());
        ExpectSameConfig(*e, before);
    }
    ExpectNear(ToolPoint(*e, {0, 0, 0, 0, 0}), CMyPoint<3>(7, 8, 9));
}

TEST(InvParamExports, RefusedSetUpsLeaveTheConfigurationAsItWas) {
    StoredChain b(kChainB, ChainB());
    StoredChain c(kChainC, coordconv_fixture::ChainC());
    zrtest::BoxCapture boxes;
    const int k = 703;
    auto e = Fresh(k);
    Args good;
    good.phys = {0, 1, 2, 300, 4};  // 300 is the highest axis id accepted
    good.offset = {1, 2, 3, 4, 5};
    ASSERT_EQ(SetInv(k, kChainB, good), 1);
    const CMyArray<CCurve_Edit::C_Conv> before = e->m_gcInv_Conv;

    struct Case {
        const char* name;
        void (*edit)(Args&);
        std::u16string text;
    };
    const Case cases[] = {
        {"virtual duplicate", [](Args& a) { a.virt = {7, 8, 9, 8, 10}; }, u"虚拟轴 [1] 和 [3] 的 ID == 8 重复 ."},
        {"physical duplicate", [](Args& a) { a.phys = {3, 5, 3, 1, 2}; }, u"物理轴 [0] 和 [2] 的 ID == 3 重复 ."},
        {"id 301", [](Args& a) { a.phys[2] = 301; }, u"物理轴 2 ID == 301 , 应该在 [ 0 , 300 ]"},
        {"id -1", [](Args& a) { a.phys[4] = -1; }, u"物理轴 4 ID == -1 , 应该在 [ 0 , 300 ]"},
        {"zero ratio", [](Args& a) { a.ratio[1] = 0; }, u"gfPhy_Ratio[1] == 0 , 不应等于 0"},
        {"NaN ratio", [](Args& a) { a.ratio[3] = kNaN; }, u"gfPhy_Ratio[3] 值异常"},
        {"subnormal ratio", [](Args& a) { a.ratio[0] = 1e-310; }, u"gfPhy_Ratio[0] 值异常"},
        {"offset", [](Args& a) { a.offset[4] = 1e21; }, u"gfPhy_Offset[4] 值异常"},
        {"initial position", [](Args& a) { a.init[2] = kNaN; }, u"gfPhy_InitPos[2] 值异常"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Args a;
        t.edit(a);
        EXPECT_EQ(ForkedReportOf<int>([&] { return SetInv(k, kChainC, a); }, 0), t.text);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{t.text});
        ExpectSameConfig(*e, before);
    }

    // Another axis count: the message and 0. The editor has by then put the
    // named chain into the record; the export puts the old one back.
    Args four;
    four.virt = four.phys = {0, 1, 2, 3};
    four.ratio = four.offset = four.init = {1, 1, 1, 1};
    EXPECT_EQ(ForkedReportOf<int>([&] { return SetInv(k, kChainC, four); }, 0), u"");
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"输入的物理轴的数量 4 与运动配置的数量 5 不一致 ."});
    ExpectSameConfig(*e, before);
    // A chain that cannot be loaded: 0 without a message.
    EXPECT_EQ(ForkedReportOf<int>([&] { return SetInv(k, kMissing, Args()); }, 0), u"");
    EXPECT_TRUE(boxes.Texts().empty());
    ExpectSameConfig(*e, before);

    // Counts below 1 and missing arrays: the report before the editor runs.
    int ids[5] = {0, 1, 2, 3, 4};
    double ratio[5] = {1, 1, 1, 1, 1};
    struct Pre {
        const char* param;
        std::function<int()> call;
    };
    const Pre pres[] = {
        {"nVirAxisCount", [&] { return X::Curve_Set_Inv_Param(k, kChainB, 0, ids, 5, ids, ratio, 0, 0, 0); }},
        {"nPhyAxisCount", [&] { return X::Curve_Set_Inv_Param(k, kChainB, 5, ids, -1, ids, ratio, 0, 0, 0); }},
        {"pnVirAxis", [&] { return X::Curve_Set_Inv_Param(k, kChainB, 5, nullptr, 5, ids, ratio, 0, 0, 0); }},
        {"pnPhyAxis", [&] { return X::Curve_Set_Inv_Param(k, kChainB, 5, ids, 5, nullptr, ratio, 0, 0, 0); }},
        {"pfPhyRatio", [&] { return X::Curve_Set_Inv_Param(k, kChainB, 5, ids, 5, ids, nullptr, 0, 0, 0); }},
    };
    for (const Pre& p : pres) {
        SCOPED_TRACE(p.param);
        ForkedReportOf<int>(p.call, 0);
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(std::u16string(p.param, p.param + strlen(p.param))),
                  std::u16string::npos);
        boxes.Texts();
        ExpectSameConfig(*e, before);
    }

    // On an editor without a configuration a refused set-up leaves none
    // (no empty record that would pass for one).
    const int k2 = 704;
    auto empty = Fresh(k2);
    EXPECT_EQ(SetInv(k2, kMissing, Args()), 0);
    EXPECT_EQ(SetInv(k2, kChainC, four), 0);
    EXPECT_EQ(empty->m_gcInv_Conv.GetSize(), 0);
    boxes.Texts();
    double arc = 0;
    EXPECT_EQ(X::Curve_Get_Inv_Vector_Relation(k2, 1, &arc), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"请先调用 Set_Inv_Param 配置相关参数 ."});
}

TEST(InvParamExports, OrderInitialPositionsAndOffsetsByAxisId) {
    StoredChain b(kChainB, ChainB());
    zrtest::BoxCapture boxes;
    const int k = 705;
    auto e = Fresh(k);
    int order[5] = {4, 3, 2, 1, 0};
    EXPECT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, order), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"请先配置机械结构 Set_Inv"});

    Args a;
    a.phys = {5, 3, 7, 1, 2};
    ASSERT_EQ(SetInv(k, kChainB, a), 1);
    EXPECT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 4, order), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"当前机械结构轴数量与输入数量不一致"});
    ASSERT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, order), 1);
    EXPECT_EQ(Std(e->m_gcInv_Conv[0].giPhy_Order), std::vector<int>({4, 3, 2, 1, 0}));
    EXPECT_NE(ReportOf([&] { X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, nullptr); }).find(u"pnAxisOrderIndex"),
              std::u16string::npos);
    boxes.Texts();
    int identity[5] = {0, 1, 2, 3, 4};
    ASSERT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, identity), 1);

    int ids[5] = {3, 7, 5, 1, 2};
    double init[5] = {30, 70, 50, 10, 20};
    ASSERT_EQ(X::Curve_Set_Inv_InitPos(k, 5, ids, init), 1);
    EXPECT_EQ(Std(e->m_gcInv_Conv[0].cConv.m_gfInit_Pos), std::vector<double>({50, 30, 70, 10, 20}));
    double off[5] = {0.5, 0.25, -1, 2, 4};
    ASSERT_EQ(X::Curve_Set_Inv_PhyAxis_Offset(k, 5, ids, off), 1);
    EXPECT_EQ(Std(e->m_gcInv_Conv[0].gfPhy_Offset), std::vector<double>({-1, 0.5, 0.25, 2, 4}));
    // The offsets reach the kinematics: user position = unit + offset.
    ExpectNear(ToolPoint(*e, {-1 + 1, 0.5 + 2, 0.25 + 3, 2, 4}), CMyPoint<3>(1, 2, 3));
    EXPECT_TRUE(boxes.Texts().empty());

    // Refusals: the report, and no value of the call is kept (the editor
    // has written the entries before the refused one by then).
    const CMyArray<CCurve_Edit::C_Conv> before = e->m_gcInv_Conv;
    int missing[5] = {3, 7, 5, 1, 9}, repeated[5] = {3, 7, 5, 1, 3};
    double badInit[5] = {1, 2, kNaN, 4, 5}, fine[5] = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::u16string box;  // the editor's message, when it has one
    };
    const Case cases[] = {
        {"initial position, missing id", [&] { X::Curve_Set_Inv_InitPos(k, 5, missing, fine); }, u""},
        {"initial position, repeated id", [&] { X::Curve_Set_Inv_InitPos(k, 5, repeated, fine); }, u""},
        {"initial position, NaN", [&] { X::Curve_Set_Inv_InitPos(k, 5, ids, badInit); }, u"gfPhy_InitPos[2] 值异常"},
        {"initial position, count", [&] { X::Curve_Set_Inv_InitPos(k, 4, ids, fine); }, u""},
        {"initial position, null", [&] { X::Curve_Set_Inv_InitPos(k, 5, ids, nullptr); }, u""},
        {"offset, missing id", [&] { X::Curve_Set_Inv_PhyAxis_Offset(k, 5, missing, fine); }, u""},
        {"offset, repeated id", [&] { X::Curve_Set_Inv_PhyAxis_Offset(k, 5, repeated, fine); }, u""},
        {"offset, 1e21", [&] {
             double big[5] = {1, 2, 3, 1e21, 5};
             X::Curve_Set_Inv_PhyAxis_Offset(k, 5, ids, big);
         }, u"gfPhy_Offset[3] 值异常"},
        {"offset, null ids", [&] { X::Curve_Set_Inv_PhyAxis_Offset(k, 5, nullptr, fine); }, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportOf(c.call);
        const std::vector<std::u16string> shown = boxes.Texts();
        if (!c.box.empty()) {
            EXPECT_EQ(shown, std::vector<std::u16string>{c.box});
        }
        ExpectSameConfig(*e, before);
    }
    EXPECT_NE(ReportOf([&] { X::Curve_Set_Inv_InitPos(k, 5, repeated, fine); }).find(u"[0] 和 [4] 的 ID == 3"),
              std::u16string::npos);
}

TEST(InvParamExports, LimitsByAxisId) {
    StoredChain b(kChainB, ChainB());
    zrtest::BoxCapture boxes;
    const int k = 706;
    auto e = Fresh(k);
    int ids[5] = {3, 7, 5, 1, 2};
    double lo[5] = {-30, -70, -50, -10, -20}, hi[5] = {30, 70, 50, 10, 20};
    // Not positive: 0 before the editor is taken (an index it would refuse).
    EXPECT_EQ(X::Curve_Set_Inv_Limit(-1, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(X::Curve_Set_Inv_Limit(-1, -2, nullptr, nullptr, nullptr), 0);
    // No configuration: no chain axes, so no count matches.
    EXPECT_EQ(X::Curve_Set_Inv_Limit(k, 5, ids, lo, hi), 0);

    Args a;
    a.phys = {5, 3, 7, 1, 2};
    ASSERT_EQ(SetInv(k, kChainB, a), 1);
    EXPECT_EQ(X::Curve_Set_Inv_Limit(k, 4, ids, lo, hi), 0);
    EXPECT_EQ(X::Curve_Set_Inv_Limit(k, 6, ids, lo, hi), 0);
    EXPECT_EQ(e->m_gcInv_Conv[0].gfPhy_LimitMin.GetSize(), 0);
    ASSERT_EQ(X::Curve_Set_Inv_Limit(k, 5, ids, lo, hi), 1);
    EXPECT_EQ(Std(e->m_gcInv_Conv[0].gfPhy_LimitMin), std::vector<double>({-50, -30, -70, -10, -20}));
    EXPECT_EQ(Std(e->m_gcInv_Conv[0].gfPhy_LimitMax), std::vector<double>({50, 30, 70, 10, 20}));

    const CMyArray<CCurve_Edit::C_Conv> before = e->m_gcInv_Conv;
    int missing[5] = {3, 7, 5, 1, 9}, repeated[5] = {3, 7, 5, 1, 1};
    double other[5] = {-1, -1, -1, -1, -1};
    for (int* list : {missing, repeated}) {
        ReportOf([&] { X::Curve_Set_Inv_Limit(k, 5, list, other, hi); });
        ExpectSameConfig(*e, before);
    }
    EXPECT_NE(ReportOf([&] { X::Curve_Set_Inv_Limit(k, 5, nullptr, lo, hi); }).find(u"pnPhyAxis"), std::u16string::npos);
    EXPECT_NE(ReportOf([&] { X::Curve_Set_Inv_Limit(k, 5, ids, nullptr, hi); }).find(u"pfMinPos"), std::u16string::npos);
    EXPECT_NE(ReportOf([&] { X::Curve_Set_Inv_Limit(k, 5, ids, lo, nullptr); }).find(u"pfMaxPos"), std::u16string::npos);
    ExpectSameConfig(*e, before);
}

TEST(InvParamExports, ResetAndTheGivenChainSetUp) {
    StoredChain b(kChainB, ChainB());
    zrtest::BoxCapture boxes;
    const int k = 707;
    auto e = Fresh(k);
    EXPECT_EQ(X::Curve_Reset_Inv_Param(k), 1);
    ASSERT_EQ(SetInv(k, kChainB, Args()), 1);
    EXPECT_EQ(X::Curve_Reset_Inv_Param(k), 1);
    EXPECT_EQ(e->m_gcInv_Conv.GetSize(), 0);

    // The read exports give their answers without a configuration.
    int nAxis = -1, nTarget = -1;
    EXPECT_EQ(X::Curve_Get_Inv_Param(k, kChainB, &nAxis, nullptr, &nTarget, nullptr), 1);
    EXPECT_EQ(nAxis, 0);
    EXPECT_EQ(nTarget, 0);
    double arcs[10];
    EXPECT_EQ(X::Curve_Get_Inv_Vector_Relation(k, 10, arcs), 0);
    int order[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(k, 5, order), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({u"请先调用 Set_Inv_Param 配置相关参数 .", u"请先配置机械结构 Set_Inv"}));
    double lo[5], hi[5];
    ReportOf([&] { X::Curve_Get_Inv_Axis_CalibRange(k, lo, hi); });

    // The given chain (copied twice, the rotate-axis conversion dropped).
    C_CoordConv_Extend chain = coordconv_fixture::ChainC();
    int virt[5] = {10, 11, 12, 13, 14}, phys[5] = {20, 21, 22, 23, 24};
    double ratio[5] = {1, 2, 3, 4, 5}, offset[5] = {-1, -2, -3, -4, -5};
    e->m_gcConv_XYC.SetArraySize(1);
    ASSERT_EQ(X::Set_Inv_Param_Old(k, 1, 5, virt, 5, phys, ratio, offset, &chain, 1), 1);
    chain.m_gcConv.RemoveData(0, 1);  // the editor keeps its own copy
    ASSERT_EQ(e->m_gcInv_Conv.GetSize(), 1);
    const CCurve_Edit::C_Conv& rec = e->m_gcInv_Conv[0];
    EXPECT_EQ(e->m_gcConv_XYC.GetSize(), 0);
    EXPECT_EQ(rec.nConfig, 1);
    EXPECT_EQ(Std(rec.giVirtual_Axis), std::vector<int>({10, 11, 12, 13, 14}));
    EXPECT_EQ(Std(rec.giPhysical_Axis), std::vector<int>({20, 21, 22, 23, 24}));
    EXPECT_EQ(Std(rec.gfPhy_Ratio), std::vector<double>({1, 2, 3, 4, 5}));
    EXPECT_EQ(Std(rec.gfPhy_Offset), std::vector<double>({-1, -2, -3, -4, -5}));
    EXPECT_TRUE(rec.cConv == coordconv_fixture::ChainC());
    EXPECT_TRUE(rec.cConv_Org == coordconv_fixture::ChainC());
    EXPECT_EQ(Std(rec.giPhy_Order), std::vector<int>({0, 1, 2, 3, 4}));

    // Preconditions of the set, the chain among them.
    EXPECT_NE(ReportOf([&] { X::Set_Inv_Param_Old(k, 1, 5, virt, 5, phys, ratio, offset, nullptr, 1); }).find(u"pConv"),
              std::u16string::npos);
    EXPECT_NE(ReportOf([&] { X::Set_Inv_Param_Old(k, 1, 5, virt, 5, phys, ratio, nullptr, &chain, 1); })
                  .find(u"pfPhyOffset"),
              std::u16string::npos);
    EXPECT_NE(ReportOf([&] { X::Set_Inv_Param_Old(k, 1, 0, virt, 5, phys, ratio, offset, &chain, 1); })
                  .find(u"nVirAxisCount"),
              std::u16string::npos);
    boxes.Texts();
    // Any other flag clears without reading arguments 3 to 9.
    EXPECT_EQ(X::Set_Inv_Param_Old(k, 1, -3, nullptr, -3, nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(e->m_gcInv_Conv.GetSize(), 0);
    EXPECT_EQ(X::Set_Inv_Param_Old(k, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 2), 1);
    EXPECT_EQ(X::Curve_Get_Inv_Vector_Relation(k, 10, arcs), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"请先调用 Set_Inv_Param 配置相关参数 ."});
}

namespace {
double g_fSlowNow = 0;
double SlowNow() { return g_fSlowNow += 60; }  // every reading 60 ms later
void StampLocal(SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 12, 19, 6, 20, 0, 0, 0}; }
}  // namespace

// With a clock that makes every call slow, the timing lines name the scope
// of each export: its own, its forked body's, the callee's, or none.
TEST(InvParamExports, TimingLinesNameTheScopes) {
    zrtest::BoxCapture boxes;
    const int k = 708;
    Fresh(k);
    const bool enabled = IsDebugOutputEnabled();
    SetDebugOutputEnabled(true);
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    CCalInterfaceTime::SetClockForTest(&SlowNow, &StampLocal);
    int ids[1] = {0}, n = 0;
    double r[1] = {1};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::u16string> scopes;  // the names of the lines, in order
    };
    const Case cases[] = {
        {"set", [&] { X::Curve_Set_Inv_Param(k, kMissing, 1, ids, 1, ids, r, 0, 0, 0); },
         {u"ZR_Controler_Extend::Curve_Set_Inv_Param::operator ()"}},
        {"second name", [&] { X::Get_Inv_Param(k, kMissing, &n, nullptr, &n, nullptr); },
         {u"ZR_Controler_Extend::Curve_Get_Inv_Param"}},
        {"old set", [&] { X::Set_Inv_Param_Old(k, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0); },
         {u"ZR_Controler_Extend::Set_Inv_Param_Old"}},
        {"limits", [&] { X::Curve_Set_Inv_Limit(k, 0, nullptr, nullptr, nullptr); },
         {u"ZR_Controler_Extend::Curve_Set_Inv_Limit"}},
        {"crossing", [&] { X::Curve_Cal_Inv_Target_Crossline(k, 0, 0, 0, nullptr, nullptr, nullptr); },
         {u"ZR_Controler_Extend::Curve_Cal_Inv_Target_Crossline"}},
        {"crossing 2", [&] { X::Curve_Cal_Inv_Target_Crossline2(k, 0, 0, nullptr, nullptr, nullptr); },
         {u"Curve_Cal_Inv_Target_Crossline2"}},
        {"correction", [&] { X::Curve_Modify_Inv_Target_Crossline(k, 0, 5, 0, nullptr); },
         {u"ZR_Controler_Extend::Curve_Modify_Inv_Target_Crossline"}},
        {"generation", [&] { X::Curve_GenPos_Modify_Inv_Target_Crossline(k, 0, 1, 0, 0, 0, 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        std::vector<std::u16string> scopes;
        for (const std::u16string& line : TakeCapturedDebugOutput()) {
            const size_t a = line.find(u"Time ( "), b = line.find(u" ) = ");
            if (a != std::u16string::npos && b != std::u16string::npos) scopes.push_back(line.substr(a + 7, b - a - 7));
        }
        EXPECT_EQ(scopes, c.scopes);
    }
    CCalInterfaceTime::SetClockForTest(nullptr, nullptr);
    SetDebugOutputCapture(false);
    SetDebugOutputEnabled(enabled);
}
