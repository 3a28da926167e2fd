// The conversion records: unit conversions, order, mechanical offset,
// kinematics, the user layer and the saved forms.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>

#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "testsupport/boxcapture.h"
#include "testsupport/scratchdir.h"

using namespace curve_test;
using Conv = CCurve_Edit::C_Conv;

namespace {

// times is how often the mechanical offset has been added to the working chain: with 2 the three
// points must read 2, 4 and 6 along x, y and z.
void ExpectPointsMoved(const Conv& c, double times) {
    // Rotary axes 3 and 4 carry (1,0,0) and (0,2,0); the point target (0,0,3).
    EXPECT_DOUBLE_EQ(c.cConv.m_gcConv[3].cPoint.m_Val[0], 1 * times);
    EXPECT_DOUBLE_EQ(c.cConv.m_gcConv[4].cPoint.m_Val[1], 2 * times);
    EXPECT_DOUBLE_EQ(c.cConv.m_gcOrgTarget[0].cPoint.m_Val[2], 3 * times);
    // The given chain has to stay without the offset, because a reload builds the working chain
    // from it and an offset left here would be counted again.
    EXPECT_DOUBLE_EQ(c.cConv_Org.m_gcOrgTarget[0].cPoint.m_Val[2], 0.0);
}

// The user layer built by hand from the record's given chain and the offset
// vectors (the last vector is the target point's offset).
void BuildUserLayer(const Conv& c, std::initializer_list<CMyVector<3>> offsets, C_CoordConv_2User& user) {
    CMyArray<CMyVector<3>> vectors;
    for (const CMyVector<3>& v : offsets) vectors.Add(v);
    user.Add(c.cConv_Org, vectors);
    user.Set_AxisScale(c.gfPhy_Ratio);
    user.Set_AxisOffset(c.gfPhy_Offset);
    user.Set_AxisReOrder(c.giPhy_Order);
    // The last vector goes in twice, once within the list for the chain and once as the target
    // offset, so offsets must hold at least one vector.
    user.Set_TargetPointOffset(vectors.GetEndData(), 0);
}

}  // namespace

// Each row is converted from user to unit positions and back with the same flag. Flag 1 takes the
// offset into account, flag 0 leaves it out.
TEST(CurveConv, UnitConversionsTable) {
    struct Case {
        const char* what;
        std::vector<double> ratio, offset;
        std::vector<int> order;
        std::vector<double> user;
        int flag;
        std::vector<double> unit;
    };
    // Scaling comes first and gathering second. In the last row (3-1)/1, 8/2 and 16/4 give 2, 4,
    // 4, and order {2, 0, 1} then picks entries 2, 0 and 1, which gives 4, 2, 4. The ratios are
    // powers of two, so the results are exact and can be compared with plain equality.
    const std::vector<Case> cases = {
        {"ratio and offset", {2}, {10}, {}, {30}, 1, {10}},
        {"ratio without offset", {2}, {10}, {}, {30}, 0, {15}},
        {"order gathers", {1, 1, 1}, {0, 0, 0}, {2, 0, 1}, {7, 8, 9}, 1, {9, 7, 8}},
        {"order with ratios", {1, 2, 4}, {1, 0, 0}, {2, 0, 1}, {3, 8, 16}, 1, {4, 2, 4}},
    };
    for (const Case& k : cases) {
        Conv c;
        // The array is sized for its count alone. InitOrder derives the identity from that count
        // when a row gives no order.
        c.giPhysical_Axis.SetArraySize(static_cast<int>(k.ratio.size()));
        c.gfPhy_Ratio = Doubles(k.ratio);
        c.gfPhy_Offset = Doubles(k.offset);
        c.giPhy_Order = Ints(k.order);
        // This has to follow the assignment of giPhy_Order, since the inverse order is derived
        // from it.
        c.InitOrder();
        const CMyArray<double> unit = c.UserAxisPos2Unit(Doubles(k.user), k.flag);
        EXPECT_EQ(Std(unit), k.unit) << k.what;
        EXPECT_EQ(Std(c.UnitAxisPos2User(unit, k.flag)), k.user) << k.what;
    }
    Conv c;
    c.giPhysical_Axis.SetArraySize(1);
    c.gfPhy_Ratio = Doubles({2});
    c.gfPhy_Offset = Doubles({10});
    // 15 * 2 + 10 = 40, the way back of the first table row's formula. InitOrder has not run on
    // this record, so one axis converts without it.
    EXPECT_EQ(Std(c.UnitAxisPos2User(Doubles({15}), 1)), (std::vector<double>{40}));
    // An empty user position comes back as an empty unit position, although the record has one
    // axis.
    EXPECT_EQ(c.UserAxisPos2Unit(CMyArray<double>(), 1).GetSize(), 0);
    EXPECT_EQ(ReportOf([&] { c.UnitAxisPos2User(CMyArray<double>(), 1); }), u"");
    EXPECT_EQ(ReportOf([&] { c.UserAxisPos2Unit(Doubles({1, 2}), 1); }), u"");
}

// An empty order becomes the identity over the physical axes, while an order that is already set
// is kept and inverted.
TEST(CurveConv, InitOrderBuildsIdentityAndInverse) {
    Conv c;
    c.giPhysical_Axis = Ints({5, 6, 7});
    c.InitOrder();
    EXPECT_EQ(Std(c.giPhy_Order), (std::vector<int>{0, 1, 2}));
    c.giPhy_Order = Ints({2, 0, 1});
    // The inverse does not follow a changed order by itself, so InitOrder runs again. It satisfies
    // inv[order[i]] = i: order {2, 0, 1} puts 0 at index 2, 1 at index 0 and 2 at index 1, giving
    // {1, 2, 0}.
    c.InitOrder();
    EXPECT_EQ(Std(c.giPhy_OrderInv), (std::vector<int>{1, 2, 0}));
    // Two entries against three physical axes: the order no longer fits the axis count.
    c.giPhy_Order = Ints({1, 0});
    EXPECT_EQ(ReportOf([&] { c.InitOrder(); }), u"");
}

// Chain B takes nine values, three for each of its two rotary axes and three for the target point.
// The cases vary the count first and then spoil a value in a list of the right length.
TEST(CurveConv, MechanicalOffsetTakesExactlyItsValues) {
    EXPECT_NO_THROW(ConvB());
    Conv c = ConvB(false);
    // Eight values leave the target point's triple one short, and the call throws instead of
    // filling the gap.
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_THROW(c.Add_Conv_Offset(), CMy_Assert_Exception);
    c = ConvB(false);
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 0, 0, 3, 4});
    EXPECT_EQ(ReportOf([&] { c.Add_Conv_Offset(); }), u"");
    c = ConvB(false);
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, std::nan(""), 0, 0, 0, 3});
    EXPECT_EQ(ReportOf([&] { c.Add_Conv_Offset(); }), u"");
    c = ConvB(false);
    // 1e-310 is not zero but lies below the smallest normal double, about 2.2e-308, so it is a
    // subnormal value in a list of the right length.
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 0, 0, 1e-310});
    EXPECT_EQ(ReportOf([&] { c.Add_Conv_Offset(); }), u"");
    // Called directly twice, the offset is added twice.
    c = ConvB();
    ExpectPointsMoved(c, 1);
    // Nine values split into two axis vectors and one target vector.
    EXPECT_EQ(c.gcConv_Offset.GetSize(), 2);
    EXPECT_EQ(c.gcTarget_Offset.GetSize(), 1);
    // The call adds to whatever cConv holds and does not start again from cConv_Org. Code that
    // wants the offset in once must first set cConv to a chain without it.
    c.Add_Conv_Offset();
    ExpectPointsMoved(c, 2);
}

TEST(CurveConv, TableRestoreAddsTheOffsetOnce) {
    const Conv src = ConvB();
    CMyArray<char> bytes;
    // src stays const as the reference for the comparisons, so the save runs on a copy.
    Conv copy = src;
    ASSERT_EQ(copy.SaveTableBin(bytes), 1);
    {
        Conv empty;
        ASSERT_EQ(empty.LoadTableBin(bytes, 1), 1);
        // Zero moves would mean that the load left the offset out, two that it added it to a chain
        // which already had it.
        ExpectPointsMoved(empty, 1);
        EXPECT_TRUE(empty.cConv_Org.m_gcConv == src.cConv_Org.m_gcConv);
    }
    {
        // A record holding another chain takes the file's chain.
        Conv other;
        other.cConv_Org = coordconv_fixture::ChainC();
        other.cConv = other.cConv_Org;
        // A leftover in the old working chain. If the load added the offset to that chain, z would
        // end at 53 instead of 3.
        other.cConv.m_gcOrgTarget[0].cPoint.m_Val[2] = 50;
        ASSERT_EQ(other.LoadTableBin(bytes, 1), 1);
        EXPECT_TRUE(other.cConv_Org.m_gcConv == src.cConv_Org.m_gcConv);
        ExpectPointsMoved(other, 1);
    }
}

// A load that is refused must leave no partial result, neither in the chains nor in the ratios or
// the offset. Both saved forms are checked with the same spoiled records.
TEST(CurveConv, ARefusedTableFileOrStructureLeavesTheRecord) {
    struct Case {
        const char* what;
        void (*spoil)(Conv&);
    };
    // The first case drops the ninth value. The second keeps the count and puts 1e21 into the y
    // value of the second rotary axis.
    const Case cases[] = {
        {"mechanical offset too short", [](Conv& c) { c.gfMechine_Offset.SetArraySize(8); }},
        {"mechanical offset invalid", [](Conv& c) { c.gfMechine_Offset[4] = 1e21; }},
    };
    zrtest::ScratchDir dir("curve_conv");
    const std::u16string good = Utf8ToUtf16(dir / "good.tab"), bad = Utf8ToUtf16(dir / "bad.tab");
    ASSERT_EQ(ConvB().SaveTableFile(good.c_str()), 1);
    Conv held;
    held.cConv_Org = coordconv_fixture::ChainC();
    held.cConv = held.cConv_Org;
    // Ratios of 3 mark the held record, so that values taken over from a refused file would show.
    held.gfPhy_Ratio = Doubles({3, 3, 3});
    auto expectHeld = [&](const Conv& c, const char* what, const char* form) {
        EXPECT_TRUE(c.cConv_Org == held.cConv_Org) << what << " " << form;
        EXPECT_TRUE(c.cConv == held.cConv) << what << " " << form;
        EXPECT_EQ(c.gfPhy_Ratio, held.gfPhy_Ratio) << what << " " << form;
        // The held record has no mechanical offset, so any size other than 0 means that the
        // refused one was left behind.
        EXPECT_EQ(c.gfMechine_Offset.GetSize(), 0) << what << " " << form;
    };
    for (const Case& k : cases) {
        Conv src = ConvB();
        k.spoil(src);
        // Saving does not check the offset, so the spoiled record reaches the file and it is the
        // load that has to refuse it.
        ASSERT_EQ(src.SaveTableFile(bad.c_str()), 1) << k.what;
        Conv fromFile = held;
        EXPECT_EQ(fromFile.LoadTableFile(bad.c_str(), 1), 0) << k.what;
        expectHeld(fromFile, k.what, "table file");

        CStructSerializeMethod_Json json;
        CBuffer out;
        ASSERT_EQ(json.Serialize(src, out), 1) << k.what;
        // A fresh copy of held, so that anything the table load changed cannot influence this
        // check.
        Conv fromJson = held;
        EXPECT_EQ(json.DeSerialize(fromJson, out), 0) << k.what;
        expectHeld(fromJson, k.what, "structure");
    }
    // The sound file still loads, with the offset added once.
    Conv fromFile = held;
    ASSERT_EQ(fromFile.LoadTableFile(good.c_str(), 1), 1);
    ExpectPointsMoved(fromFile, 1);
    // A missing file returns 0 like a refused one, and the record keeps what the good file gave
    // it: one move, neither reset nor added again.
    EXPECT_EQ(fromFile.LoadTableFile(Utf8ToUtf16(dir / "missing.tab").c_str(), 1), 0);
    ExpectPointsMoved(fromFile, 1);
}

// The saved structure can carry the working chain with the offset already in it, so reading it
// back must not add the offset on top.
TEST(CurveConv, SerializerRestoreAddsTheOffsetOnce) {
    CStructSerializeMethod_Json json;
    Conv src = ConvB();
    CBuffer out;
    ASSERT_EQ(json.Serialize(src, out), 1);
    Conv back;
    ASSERT_NE(json.DeSerialize(back, out), 0);
    ExpectPointsMoved(back, 1);
    EXPECT_TRUE(back.cConv_Org == src.cConv_Org);
    EXPECT_EQ(back.gcConv_Offset.GetSize(), 2);
    EXPECT_EQ(back.gcTarget_Offset.GetSize(), 1);
    // A saved working chain holding a target correction is kept as read.
    Conv corrected = ConvB();
    // The correction goes into x while the mechanical offset moves the target in z, so the two can
    // be checked separately after the restore.
    corrected.cConv.m_gcOrgTarget[0].cPoint.m_Val[0] = 0.25;
    CBuffer out2;
    ASSERT_EQ(json.Serialize(corrected, out2), 1);
    // The receiving record already has its offset added and x at 0, so the read must replace its
    // working chain and not add to it.
    Conv back2 = ConvB();
    ASSERT_NE(json.DeSerialize(back2, out2), 0);
    EXPECT_DOUBLE_EQ(back2.cConv.m_gcOrgTarget[0].cPoint.m_Val[0], 0.25);
    ExpectPointsMoved(back2, 1);
}

// When the structure holds no working chain, the restore has to build one from the lists and the
// mechanical offset.
TEST(CurveConv, SerializerRestoreWithoutWorkingChainAddsTheOffsetOnce) {
    // A structure with the lists but without "变换1"/"变换2".
    struct Lists : public CStructSerialize_Base {
        Conv c = ConvB();
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
            // The structure is packed under the name of C_Conv and not of Lists, because it is
            // read back into a C_Conv below.
            if (m.PrePack_Struct("CCurve_Edit::C_Conv::PackStruct2Serializer") != 1) return;
            // Both lists come from the given chain, which does not contain the offset, so the one
            // move expected below has to come from the restore itself.
            CMyArray<CCurve_Edit::tConv_AutoSave2Table> a = CCurve_Edit::tConv_AutoSave2Table::FromList(c.cConv_Org.m_gcConv);
            CMyArray<CCurve_Edit::tConv_AutoSave2Table> t =
                CCurve_Edit::tConv_AutoSave2Table::FromList(c.cConv_Org.m_gcOrgTarget);
            m.Pack_Var(u"物理轴", c.giPhysical_Axis);
            m.Pack_Var(u"物理轴比例", c.gfPhy_Ratio);
            m.Pack_Var(u"物理轴偏移", c.gfPhy_Offset);
            m.Pack_Var(u"机械偏移", c.gfMechine_Offset);
            m.Pack_Var(u"变换序列", a, u"变换序列");
            m.Pack_Var(u"变换目标", t, u"变换目标");
            m.PostPack_Struct(nullptr);
        }
    } lists;
    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_EQ(json.Serialize(lists, out), 1);
    // The second pass reads into a record that already holds chain C, to show that the result is
    // built from the saved lists and not from the chain found there.
    for (bool bHolding : {false, true}) {
        Conv back;
        if (bHolding) {
            back.cConv_Org = coordconv_fixture::ChainC();
            back.cConv = back.cConv_Org;
        }
        ASSERT_NE(json.DeSerialize(back, out), 0) << bHolding;
        EXPECT_TRUE(back.cConv_Org.m_gcConv == lists.c.cConv_Org.m_gcConv) << bHolding;
        ExpectPointsMoved(back, 1);
    }
}

TEST(CurveConv, OlderTableLayoutLoads) {
    // Build a table of the older layout: axis and target lists under
    // "变换1" and "变换2".
    struct Old : public CAutoSave2Table {
        Conv c = ConvB();
        void IteratorAutoSave2Table(tDataBase& db) override {
            CMyArray<CCurve_Edit::tConv_AutoSave2Table> a = CCurve_Edit::tConv_AutoSave2Table::FromList(c.cConv_Org.m_gcConv);
            CMyArray<CCurve_Edit::tConv_AutoSave2Table> t =
                CCurve_Edit::tConv_AutoSave2Table::FromList(c.cConv_Org.m_gcOrgTarget);
            Append(db, u"物理轴", c.giPhysical_Axis);
            Append(db, u"物理轴比例", c.gfPhy_Ratio);
            Append(db, u"物理轴偏移", c.gfPhy_Offset);
            Append(db, u"机械偏移", c.gfMechine_Offset);
            // The lists are again those of the given chain without the offset, so the load has to
            // add it.
            Append(db, u"变换1", a);
            Append(db, u"变换2", t);
        }
    } old;
    CMyArray<char> bytes;
    ASSERT_EQ(old.SaveTableBin(bytes), 1);
    Conv back;
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_TRUE(back.cConv_Org.m_gcConv == old.c.cConv_Org.m_gcConv);
    EXPECT_TRUE(back.cConv_Org.m_gcOrgTarget == old.c.cConv_Org.m_gcOrgTarget);
    ExpectPointsMoved(back, 1);
}

// A pose is turned into tool point and direction and solved back. The fixed seed repeats the same
// engine sequence on each run.
TEST(CurveConv, Axis2CoordAndCoord2AxisRoundTrip) {
    Conv c = ConvB(false);
    std::mt19937 rng(73);
    std::uniform_real_distribution<double> lin(-50, 50), rot(-0.4, 0.4);
    for (int i = 0; i < 500; ++i) {
        CMyArray<double> pose = Doubles({lin(rng), lin(rng), lin(rng), rot(rng), rot(rng)});
        CMyArray<CMyVector<3>> vectors;
        CMyPoint<3> point;
        ASSERT_EQ(c.Axis2Coord(pose, vectors, point), 1);
        ASSERT_EQ(vectors.GetSize(), 1);
        CMyArray<double> start = pose;
        // Starting 0.01 away on each axis forces the solver to move, since returning the start
        // would miss the 1e-8 tolerance. It stays close to the pose because inverse kinematics can
        // have further solutions, and a distant start could end in one of them.
        for (int k = 0; k < start.GetSize(); ++k) start[k] += 0.01;
        CMyArray<double> result;
        ASSERT_EQ(c.Coord2Axis(start, vectors, point, result), 1) << i;
        ASSERT_EQ(result.GetSize(), 5);
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(result[k], pose[k], 1e-8) << i << " axis " << k;
    }
}

TEST(CurveConv, Axis2CoordKeepsTheLastPointAndAnEmptyVectorList) {
    Conv c;
    c.giPhysical_Axis = Ints({0, 1, 2});
    c.gfPhy_Ratio = Doubles({1, 1, 1});
    c.gfPhy_Offset = Doubles({0, 0, 0});
    // The working chain is set and cConv_Org is left alone: Axis2Coord answers from cConv.
    c.cConv = coordconv_fixture::ChainA();
    // The appended point is the one reported. Its z of 7 plus the third axis at 3 gives the 10
    // expected below.
    c.cConv.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 7));
    c.gfPhy_LimitMin = Doubles({-1, -2, -3});
    c.gfPhy_LimitMax = Doubles({1, 2, 3});
    c.InitOrder();
    CMyArray<CMyVector<3>> vectors;
    // A value put in beforehand shows that the call empties the list when the chain has no
    // direction target.
    vectors.Add(CMyVector<3>(1, 1, 1));
    CMyPoint<3> point;
    ASSERT_EQ(c.Axis2Coord(Doubles({1, 2, 3}), vectors, point), 1);
    EXPECT_EQ(vectors.GetSize(), 0);
    EXPECT_DOUBLE_EQ(point.m_Val[2], 10.0);
    // By the time Axis2Coord returns, the user limits have reached the working chain. Ratio 1 and
    // offset 0 leave the numbers as they were.
    EXPECT_EQ(Std(c.cConv.m_gfMin_Pos), (std::vector<double>{-1, -2, -3}));
    EXPECT_EQ(Std(c.cConv.m_gfMax_Pos), (std::vector<double>{1, 2, 3}));
}

TEST(CurveConv, AxisIDMapNeedsVirtualIds) {
    const Conv c = ConvB();
    zrtest::BoxCapture boxes;
    // Two ids are enough for a map with an entry for each of the five axes.
    EXPECT_EQ(Std(c.AxisIDMap(Ints({101, 100}))), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(boxes.Texts().empty());
    // Id 101 is absent here. That gives an empty map and one message box, without an exception.
    EXPECT_EQ(c.AxisIDMap(Ints({100, 3})).GetSize(), 0);
    const auto shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"CCurve_Edit::C_Conv::AxisIDMap 输入轴 ID 欠缺 .");
}

// CheckEqualize returns 1 on agreement and throws on a difference, so a caller gets no 0 to test
// for.
TEST(CurveConv, CheckEqualizeAgainstUserLayerAndCopy) {
    Conv c = ConvB();
    C_CoordConv_2User user;
    c.To_CoordConv_2User(user);
    EXPECT_EQ(c.CheckEqualize(user), 1);
    Conv copy = c;
    EXPECT_EQ(c.CheckEqualize(copy), 1);
    // Turning the direction of a single axis in the working chain is enough to count as a
    // difference.
    copy.cConv.m_gcConv[0].cVector = CMyVector<3>(0, 1, 0);
    EXPECT_THROW(c.CheckEqualize(copy), CMy_Assert_Exception);
}

TEST(CurveConv, UserLayerFollowsATargetCorrection) {
    Conv c = ConvB();
    c.cConv.m_gcOrgTarget[0].cPoint.m_Val[0] += 0.5;  // a correction writes the working chain only
    // Built from the given chain plus the offsets, the user layer would miss it.
    {
        C_CoordConv_2User stale;
        // These are the nine mechanical offset values in groups of three. The layer starts from
        // cConv_Org, so its target lacks the 0.5 in x that the working chain has.
        BuildUserLayer(c, {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 2, 0), CMyVector<3>(0, 0, 3)}, stale);
        EXPECT_THROW(c.CheckEqualize(stale), CMy_Assert_Exception);
    }
    C_CoordConv_2User user;
    // The record's own construction has to take the correction from the working chain, or this
    // check would throw as the one above does.
    c.To_CoordConv_2User(user);
    EXPECT_EQ(c.CheckEqualize(user), 1);
    // Without a correction the record's own construction agrees as well.
    Conv plain = ConvB();
    C_CoordConv_2User same;
    plain.To_CoordConv_2User(same);
    EXPECT_EQ(plain.CheckEqualize(same), 1);
}

// Seven mechanical-offset values: the user layer takes two vectors and leaves
// the seventh value unused, and raises no report (the working chain cannot be
// rebuilt from a count that does not fit the chain).
TEST(CurveConv, UserLayerLeavesValuesLeftOverAtTheEndUnused) {
    Conv c = ConvB(false);
    // In groups of three this reads (1,0,0), (0,2,0) and a lone 7, which cannot form a third
    // vector.
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 7});
    C_CoordConv_2User user;
    ASSERT_NO_THROW(c.To_CoordConv_2User(user));

    C_CoordConv_2User built;
    // The expected layer gets the two complete vectors. The last of them, (0,2,0), therefore also
    // serves as the target offset.
    BuildUserLayer(c, {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 2, 0)}, built);
    // The zero pose compares the bare offsets. The second pose moves all five axes, so that an
    // offset on a rotary axis would show through the rotation too.
    for (const std::vector<double>& pose : {std::vector<double>{0, 0, 0, 0, 0}, {10, -3, 4, 0.3, -0.2}}) {
        const C_CoordConv_2::tTarget a = user.Convert_Axis2Coord(Doubles(pose), nullptr, 1);
        const C_CoordConv_2::tTarget b = built.Convert_Axis2Coord(Doubles(pose), nullptr, 1);
        ASSERT_EQ(a.Point.GetSize(), b.Point.GetSize());
        ASSERT_GE(a.Point.GetSize(), 1);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(a.Point.GetEndData().m_Val[k], b.Point.GetEndData().m_Val[k]);
    }
}
