// The inverse-kinematics set-up of the curve editor and the limits and
// calibrated range of its configuration.
#include <cmath>
#include <limits>

#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Chain C without its target vector: rotations about z and x, translations
// x, y, z and one target point.
C_CoordConv_Extend RotRotPointChain() {
    C_CoordConv_Extend c = coordconv_fixture::ChainC();
    c.m_gcOrgTarget.RemoveData(1, 1);
    return c;
}

// Registers chains in the store for one test and forgets them after.
struct StoredChain {
    __int64 id;
    // Registration and removal are tied to the object's lifetime, so an ASSERT that leaves the
    // test early still clears the store. The tests use different ids and cannot meet each other's
    // chains.
    StoredChain(__int64 i, const C_CoordConv_Extend& c) : id(i) { EXPECT_EQ(CoordConvChainStore_Register(id, c), 1); }
    ~StoredChain() { CoordConvChainStore_Remove(id); }
};

// The defaults are a valid set of arguments for a five-axis chain; a test changes only the fields
// it is about.
struct Args {
    std::vector<int> virt{100, 101, 102, 103, 104};
    std::vector<int> phys{0, 1, 2, 3, 4};
    std::vector<double> ratio{1, 1, 1, 1, 1};
    std::vector<double> offset{0, 0, 0, 0, 0};
    std::vector<double> init{0, 0, 0, 0, 0};
};

// A null mech means a set-up without mechanical offsets, and bEnable 0 asks for removal.
int Param2(CCurve_Edit& e, __int64 id, const Args& a, double* mech = nullptr, int bEnable = 1) {
    return e.Set_Inv_Param2(id, Ints(a.virt), Ints(a.phys), Doubles(a.ratio), Doubles(a.offset), Doubles(a.init),
                            mech, bEnable);
}

}  // namespace

// Each case breaks one field of otherwise valid arguments, so the text can only come from the
// check under test.
TEST(CurveInvSetup, StoredSetUpRefusesBadArgumentsWithItsText) {
    StoredChain stored(7501, coordconv_fixture::ChainB());
    struct Case {
        const char* name;
        void (*edit)(Args&);
        std::u16string text;
    };
    // Indexes in the duplicate texts refer to the list as given, not as sorted. 301 is the first
    // id above the range, and 1e-310 is below the smallest normal double, so it is refused
    // although it is not zero.
    const Case cases[] = {
        {"virtual duplicate", [](Args& a) { a.virt = {7, 8, 9, 8, 10}; }, u"虚拟轴 [1] 和 [3] 的 ID == 8 重复 ."},
        {"physical duplicate", [](Args& a) { a.phys = {3, 5, 3, 1, 2}; }, u"物理轴 [0] 和 [2] 的 ID == 3 重复 ."},
        {"id out of range", [](Args& a) { a.phys[2] = 301; }, u"物理轴 2 ID == 301 , 应该在 [ 0 , 300 ]"},
        {"zero ratio", [](Args& a) { a.ratio[1] = 0; }, u"gfPhy_Ratio[1] == 0 , 不应等于 0"},
        {"NaN ratio", [](Args& a) { a.ratio[3] = kNaN; }, u"gfPhy_Ratio[3] 值异常"},
        {"subnormal ratio", [](Args& a) { a.ratio[0] = 1e-310; }, u"gfPhy_Ratio[0] 值异常"},
        {"offset", [](Args& a) { a.offset[4] = INFINITY; }, u"gfPhy_Offset[4] 值异常"},
        {"initial position", [](Args& a) { a.init[2] = 1e21; }, u"gfPhy_InitPos[2] 值异常"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCurve_Edit e;
        zrtest::BoxCapture boxes;
        Args a;
        c.edit(a);
        // The same text is expected twice, once in the report and once in the box.
        EXPECT_EQ(ReportOf([&] { Param2(e, 7501, a); }), c.text);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{c.text});
        // No record exists yet, which shows that the arguments are checked before one is created.
        EXPECT_EQ(e.m_gcInv_Conv.GetSize(), 0);
    }
    // Disabling tests nothing and removes the configuration.
    CCurve_Edit e;
    ASSERT_EQ(Param2(e, 7501, Args()), 1);
    Args bad;
    bad.ratio[0] = 0;
    // The zero ratio would be refused by an enabled call; here the function returns before it
    // looks at it.
    EXPECT_EQ(Param2(e, 7501, bad, nullptr, 0), 1);
    EXPECT_EQ(e.m_gcInv_Conv.GetSize(), 0);
}

TEST(CurveInvSetup, StoredChainTakesTheMechanicalOffsetOnTheWorkingChainOnly) {
    StoredChain stored(7502, RotRotPointChain());
    CCurve_Edit e;
    Args a;
    a.init = {1, 2, 3, 4, 5};
    a.ratio = {2, 1, 1, 1, 1};
    // Nine values, because the chain has two rotation axes and one point target, each taking
    // three.
    double mech[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(Param2(e, 7502, a, mech), 1);
    const CCurve_Edit::C_Conv& rec = e.m_gcInv_Conv[0];
    EXPECT_EQ(rec.nConfig, 2);
    EXPECT_EQ(Std(rec.gfMechine_Offset), std::vector<double>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rec.gcConv_Offset.GetSize(), 2);
    EXPECT_EQ(rec.gcTarget_Offset.GetSize(), 1);
    // The chain's points lie at the origin, so the shifted points equal the triples themselves.
    // The base chain must still show the origin further down.
    EXPECT_EQ(rec.cConv.m_gcConv[0].cPoint, CMyPoint<3>(1, 2, 3));
    EXPECT_EQ(rec.cConv.m_gcConv[1].cPoint, CMyPoint<3>(4, 5, 6));
    EXPECT_EQ(rec.cConv.m_gcOrgTarget[0].cPoint, CMyPoint<3>(7, 8, 9));
    EXPECT_EQ(rec.cConv_Org.m_gcConv[0].cPoint, CMyPoint<3>(0, 0, 0));
    EXPECT_EQ(rec.cConv_Org.m_gcConv[1].cPoint, CMyPoint<3>(0, 0, 0));
    EXPECT_EQ(rec.cConv_Org.m_gcOrgTarget[0].cPoint, CMyPoint<3>(0, 0, 0));
    EXPECT_EQ(Std(rec.cConv.m_gfInit_Pos), a.init);
    EXPECT_EQ(Std(rec.cConv_Org.m_gfInit_Pos), a.init);
    EXPECT_EQ(Std(rec.giPhy_Order), std::vector<int>({0, 1, 2, 3, 4}));

    // A non-finite value in the last triple is refused and the configuration
    // stays as it was.
    const C_CoordConv_Extend before = rec.cConv;
    // The NaN stands last, so both axis triples are accepted before the refusal. Had the set-up
    // worked in place, the record would now be half changed.
    double bad[9] = {0, 0, 0, 0, 0, 0, 0, 0, kNaN};
    Args b = a;
    // A ratio different from the first set-up makes it visible whether the refused call wrote
    // anything: slot 0 must still hold 2.
    b.ratio = {1, 1, 1, 1, 1};
    ReportOf([&] { Param2(e, 7502, b, bad); });
    const CCurve_Edit::C_Conv& after = e.m_gcInv_Conv[0];
    EXPECT_TRUE(after.cConv == before);
    EXPECT_EQ(Std(after.gfMechine_Offset).size(), 9u);
    EXPECT_EQ(after.gfPhy_Ratio[0], 2.0);
}

TEST(CurveInvSetup, StoredSetUpFailsForAnUnknownIdOrAnotherAxisCount) {
    StoredChain stored(7503, coordconv_fixture::ChainB());
    CCurve_Edit e;
    zrtest::BoxCapture boxes;
    EXPECT_EQ(Param2(e, 7599, Args()), 0);
    // The record is created before the store is asked, so a failed lookup leaves an empty one with
    // nConfig at its default of -1.
    ASSERT_EQ(e.m_gcInv_Conv.GetSize(), 1);
    EXPECT_EQ(e.m_gcInv_Conv[0].nConfig, -1);
    EXPECT_EQ(e.m_gcInv_Conv[0].cConv_Org.GetAxisCount(), 0);
    // An unknown id is answered by the return value alone, while the count mismatch below also
    // shows a box.
    EXPECT_TRUE(boxes.Texts().empty());

    Args four;
    four.virt = {1, 2, 3, 4};
    four.phys = {0, 1, 2, 3};
    four.ratio = four.offset = four.init = {1, 1, 1, 1};
    EXPECT_EQ(Param2(e, 7503, four), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"输入的物理轴的数量 4 与运动配置的数量 5 不一致 ."});
    // The record holds the store's chain; the rest is as before.
    EXPECT_EQ(e.m_gcInv_Conv[0].cConv_Org.GetAxisCount(), 5);
    EXPECT_EQ(e.m_gcInv_Conv[0].nConfig, -1);
    EXPECT_EQ(e.m_gcInv_Conv[0].giPhysical_Axis.GetSize(), 0);
}

TEST(CurveInvSetup, GivenChainSetUpClearsTheRotateRecordAndBringsBackTheRemovedRecord) {
    StoredChain stored(7504, coordconv_fixture::ChainB());
    const Args a;
    C_CoordConv_Extend chain = coordconv_fixture::ChainB();
    auto param1 = [&](CCurve_Edit& e, int bEnable) {
        return e.Set_Inv_Param1(1, Ints(a.virt), Ints(a.phys), Doubles(a.ratio), Doubles(a.offset), chain, bEnable);
    };
    CCurve_Edit e;
    // One entry is enough to see which set-up clears this list: the stored one keeps it, the
    // given-chain one empties it.
    e.m_gcConv_XYC.SetArraySize(1);
    ASSERT_EQ(Param2(e, 7504, a), 1);
    EXPECT_EQ(e.m_gcConv_XYC.GetSize(), 1);
    ASSERT_EQ(param1(e, 1), 1);
    EXPECT_EQ(e.m_gcConv_XYC.GetSize(), 0);
    EXPECT_EQ(e.m_gcInv_Conv[0].nConfig, 1);
    EXPECT_TRUE(e.m_gcInv_Conv[0].cConv == chain);

    // Limits, removal, then the given-chain set-up: the old limits are back.
    ASSERT_EQ(e.Curve_Set_Inv_Limit(Ints({0, 1, 2, 3, 4}), Doubles({-1, -2, -3, -4, -5}), Doubles({1, 2, 3, 4, 5})), 1);
    // Removal only sets the count to zero, which is why the record's limits can come back in the
    // next call.
    EXPECT_EQ(Param2(e, 7504, a, nullptr, 0), 1);
    ASSERT_EQ(param1(e, 1), 1);
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMin), std::vector<double>({-1, -2, -3, -4, -5}));
    // The same sequence ending with the stored set-up gives no limits.
    EXPECT_EQ(Param2(e, 7504, a, nullptr, 0), 1);
    // The stored set-up finds no record and assigns a fresh one, so the limits are gone.
    ASSERT_EQ(Param2(e, 7504, a), 1);
    EXPECT_EQ(e.m_gcInv_Conv[0].gfPhy_LimitMin.GetSize(), 0);

    // The given chain brought no initial positions: a write beyond the list.
    ASSERT_EQ(param1(e, 1), 1);
    CMyArray<double> init = Doubles({1, 2, 3, 4, 5});
    // The ids all match; it is the bound on the target list that refuses the write.
    ReportOf([&] { e.Set_Inv_InitPos(Ints({0, 1, 2, 3, 4}), init); });
}

TEST(CurveInvSetup, InitialPositionsAndOffsetsAreWrittenByAxisId) {
    StoredChain stored(7505, coordconv_fixture::ChainB());
    CCurve_Edit e;
    Args a;
    // Ids out of numeric order, so that writing by id, by position and by sorted id give different
    // results.
    a.phys = {5, 3, 7, 1, 2};
    ASSERT_EQ(Param2(e, 7505, a), 1);
    CMyArray<double> init = Doubles({30, 70, 50, 10, 20});
    ASSERT_EQ(e.Set_Inv_InitPos(Ints({3, 7, 5, 1, 2}), init), 1);
    // Slot 0 belongs to id 5 and gets 50, slot 1 to id 3 and gets 30, slot 2 to id 7 and gets 70.
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].cConv.m_gfInit_Pos), std::vector<double>({50, 30, 70, 10, 20}));
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].cConv_Org.m_gfInit_Pos), std::vector<double>({0, 0, 0, 0, 0}));
    CMyArray<double> off = Doubles({1, 2, 3, 4, 5});
    ASSERT_EQ(e.Set_Inv_PhyAxis_Offset(Ints({1, 2, 3, 5, 7}), off), 1);
    // Id 5 stands fourth in the call, so slot 0 gets 4; ids 3, 7, 1 and 2 get 3, 5, 1 and 2.
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_Offset), std::vector<double>({4, 3, 5, 1, 2}));

    zrtest::BoxCapture boxes;
    ReportOf([&] { e.Set_Inv_InitPos(Ints({3, 7, 5, 1, 9}), init); });   // missing
    CMyArray<double> bad = Doubles({0, kNaN, 0, 0, 0});
    // The NaN belongs to id 7 in slot 2, but the text names index 1, its place in the list passed
    // in.
    ReportOf([&] { e.Set_Inv_PhyAxis_Offset(Ints({3, 7, 5, 1, 2}), bad); });
    // Works on a copy, because the changed id list would spoil the order checks on e below.
    CCurve_Edit twice = e;  // an id listed twice in the physical axes
    twice.m_gcInv_Conv[0].giPhysical_Axis = Ints({5, 3, 3, 1, 2});
    ReportOf([&] { twice.Set_Inv_PhyAxis_Offset(Ints({5, 3, 7, 1, 2}), off); });
    // One text for three refusals: a missing or repeated id raises the report without a box, and
    // only the value check shows one.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"gfPhy_Offset[1] 值异常"});

    EXPECT_EQ(e.Set_Inv_PhyAxis_ReOrder(Ints({1, 0, 2})), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"当前机械结构轴数量与输入数量不一致"});
    EXPECT_EQ(e.Set_Inv_PhyAxis_ReOrder(Ints({1, 0, 2, 4, 3})), 1);
    // The order swaps neighbouring pairs and is therefore its own inverse.
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].giPhy_OrderInv), std::vector<int>({1, 0, 2, 4, 3}));
}

TEST(CurveInvSetup, QuestionsAboutTheConfiguredChain) {
    CCurve_Edit e;
    zrtest::BoxCapture boxes;
    // Filled beforehand, so the test sees that the lists are emptied and not merely left alone.
    CMyArray<int> rot = Ints({9}), vec = Ints({9});
    EXPECT_EQ(e.Get_Inv_Param(rot, vec), 1);
    EXPECT_EQ(rot.GetSize() + vec.GetSize(), 0);
    CMyArray<double> arc;
    EXPECT_EQ(e.Get_Inv_Vector_Relation(arc), 0);
    EXPECT_EQ(e.Set_Inv_PhyAxis_ReOrder(Ints({0})), 0);
    // Get_Inv_Param adds no text, since a missing configuration is a normal answer there; the
    // other two functions refuse with a box.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({u"请先调用 Set_Inv_Param 配置相关参数 .", u"请先配置机械结构 Set_Inv"}));

    e.m_gcInv_Conv.Add(ConvB());
    EXPECT_EQ(e.Get_Inv_Param(rot, vec), 1);
    // The chain has three translations followed by two rotations, and its targets are a point and
    // then a vector.
    EXPECT_EQ(Std(rot), std::vector<int>({0, 0, 0, 1, 1}));
    EXPECT_EQ(Std(vec), std::vector<int>({0, 1}));
    EXPECT_EQ(e.Get_Inv_Vector_Relation(arc), 1);
    EXPECT_EQ(Std(arc), Std(coordconv_fixture::ChainB().CalAllAxisArc()));

    // A target kind that is neither plain point nor vector has no flag value, so the question
    // raises a report.
    e.m_gcInv_Conv[0].cConv_Org.m_gcOrgTarget[0].nType = C_CoordConv_Extend::kTargetPointWithCoord;
    ReportOf([&] { e.Get_Inv_Param(rot, vec); });

    StoredChain stored(7506, RotRotPointChain());
    EXPECT_EQ(e.Get_Stored_Inv_Param(7598, rot, vec), 0);
    // A record exists, so the stored chain replaces its base chain, including the target changed
    // above, and the flags describe the new chain.
    EXPECT_EQ(e.Get_Stored_Inv_Param(7506, rot, vec), 1);
    EXPECT_EQ(Std(rot), std::vector<int>({1, 1, 0, 0, 0}));
    EXPECT_EQ(Std(vec), std::vector<int>({0}));
}

TEST(CurveInvRange, LimitsGoToTheSlotOfTheirAxisId) {
    CCurve_Edit e;
    CCurve_Edit::C_Conv c;
    // The ids are all the limit function reads from the record, so no chain is needed.
    c.giPhysical_Axis = Ints({5, 3, 7});
    e.m_gcInv_Conv.Add(c);
    ASSERT_EQ(e.Curve_Set_Inv_Limit(Ints({3, 7, 5}), Doubles({-30, -70, -50}), Doubles({30, 70, 50})), 1);
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMin), std::vector<double>({-50, -30, -70}));
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMax), std::vector<double>({50, 30, 70}));
    ASSERT_EQ(e.Curve_Set_Inv_Limit(Ints({5, 3, 7}), Doubles({-1, -2, -3}), Doubles({1, 2, 3})), 1);
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMin), std::vector<double>({-1, -2, -3}));
    // Id 8 is not among the physical axes, so there is no slot for its limits.
    ReportOf([&] { e.Curve_Set_Inv_Limit(Ints({5, 3, 8}), Doubles({0, 0, 0}), Doubles({0, 0, 0})); });
}

TEST(CurveInvRange, CalibratedRangeInUserUnitsWithoutTheOffset) {
    CCurve_Edit e;
    e.m_gcInv_Conv.Add(ConvB());
    CMyArray<double> lo = Doubles({7}), hi = Doubles({8});
    // Without calibration data the call returns 0, and the preset 7 and 8 must survive it.
    EXPECT_EQ(e.Get_Inv_Axis_CalibRange(0, 0, lo, hi), 0);
    EXPECT_EQ(Std(lo), std::vector<double>({7}));
    EXPECT_EQ(Std(hi), std::vector<double>({8}));
    // Axis 1 has ratio 2 and offset 5.
    e.m_gcInv_Conv[0].cConv_Org.m_gfAxis_CalibMin = Doubles({-3, -1, -3, -0.5, -0.5});
    e.m_gcInv_Conv[0].cConv_Org.m_gfAxis_CalibMax = Doubles({3, 1, 3, 0.5, 0.5});
    EXPECT_EQ(e.Get_Inv_Axis_CalibRange(0, 0, lo, hi), 1);
    // Axis 1 goes from -1 to -2 by its ratio; had the offset been added, it would read 3.
    EXPECT_EQ(Std(lo), std::vector<double>({-3, -2, -3, -0.5, -0.5}));
    EXPECT_EQ(Std(hi), std::vector<double>({3, 2, 3, 0.5, 0.5}));
}
