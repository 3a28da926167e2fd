// The chain's upload into conversion slot 0, compared with slots loaded by
// hand through the controller object's own calls.
#include <cfloat>

#include "axisplus/coordconv/convertorcalls_testhelper.h"

using namespace coordconv_test;

namespace {

// The call sequence of an upload, written out for one chain: axes, then per
// target its vector pair and/or point pair, then scale and range as given
// (already in radians).
void LoadByHand(DEZUvavevUzavurodu& c, const Chain& chain, std::vector<double> lo, std::vector<double> hi) {
    // Deliberately repeats the sequence without calling Add2Controller, so the expected slot does
    // not depend on the code under test. Nothing is checked here, so the chain must already have
    // resolved bindings and matching sizes.
    c.BeginSetSpaceCoordinatesConversion(0);
    c.ResetOrgForwardPointAndOrgForwardVector(0);
    for (int i = 0; i < chain.m_gcConv.GetSize(); ++i) {
        Entry e = chain.m_gcConv[i];
        if (e.nType == Chain::kRotateAxis)
            c.AddRotateConversionAxis(0, e.cPoint.m_Val, e.cVector.m_Val, 0);
        else
            c.AddTranslationConversionAxis(0, e.cVector.m_Val, 0);
    }
    for (int t = 0; t < chain.m_gcOrgTarget.GetSize(); ++t) {
        Entry e = chain.m_gcOrgTarget[t];
        // Names the kinds that carry a vector, where the upload excludes the one that does not. A
        // new target kind would need a decision in both places.
        if (e.nType == Chain::kTargetVector || e.nType == Chain::kTargetPointWithCoord) {
            c.AddOrgTargetVector(0, e.nBindAxis, e.cVector.m_Val, 0, -1, 1);
            c.AddOrgForwardVector(0, e.nBindAxis, e.cVector.m_Val, 0);
        }
        if (e.nType == Chain::kTargetPoint || e.nType == Chain::kTargetPointWithCoord) {
            c.AddOrgTargetPoint(0, e.nBindAxis, e.cPoint.m_Val, 0, -1, 1);
            c.AddOrgForwardPoint(0, e.nBindAxis, e.cPoint.m_Val, 0);
        }
    }
    CMyArray<double> scale = chain.m_gfScaleK;
    const int n = chain.GetAxisCount();
    c.SetConvertSpaceCoordinatesOutputScale(0, scale.GetData(), n);
    // Both vectors must hold n values, since only the count n is passed along with the pointers.
    c.SetConvertSpaceCoordinateOutputRange(0, lo.data(), hi.data(), n);
}

// A rotation, a translation and a target point with its vector (kind 4).
Chain FrameChain() {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(1, 2, 3));
    // Stored normalised, as (0, 0.7071, 0.7071), so the slot receives a direction that differs
    // from the one written here.
    c.AddTranslationAxis(V3(0, 1, 1));
    Entry e;
    e.nType = Chain::kTargetPointWithCoord;
    e.cPoint = P3(5, 0, 1);
    e.cVector = V3(0, 0, 1);
    e.gcCoordVector.Add(V3(1, 0, 0));
    // Added after both axes, so that it is bound to axis 1, the last one, as the convertor
    // demands.
    c.AddOrgTarget(e);
    // Two different factors, so that exchanged scales would change the slot.
    c.m_gfScaleK = A({2, 3});
    return c;
}

}  // namespace

TEST(CoordConvUpload, SlotEqualsTheHandLoadedSlot) {
    // The value loaded for an unlimited axis, for rotations and translations alike, because the
    // defaults are not converted to radians.
    const double u = DBL_MAX;
    // The given limits are in turns for rotations, the wanted ones in radians: -0.25 becomes minus
    // half pi, while -3 on a translation stays -3. The turns used are powers of two, so the
    // conversion adds no rounding that a comparison of bytes would notice.
    struct Case {
        const char* what;
        Chain chain;
        std::vector<double> lo, hi;          // given, in turns
        std::vector<double> wantLo, wantHi;  // loaded
    } cases[] = {
        {"A unlimited", ChainA(), {}, {}, {-u, -u, -u}, {u, u, u}},
        {"B rotation limits in radians",
         ChainB(),
         {-1, -2, -3, -0.5, -0.25},
         {1, 2, 3, 0.5, 0.25},
         {-1, -2, -3, -kPi, -kPi / 2},
         {1, 2, 3, kPi, kPi / 2}},
        {"C upper limits without lower ones", ChainC(), {}, {1, 1, 1, 1, 1}, {-u, -u, -u, -u, -u},
         {u, u, u, u, u}},
        {"a frame target: vector pair before point pair", FrameChain(), {-0.5, -7}, {0.5, 7}, {-kPi, -7}, {kPi, 7}},
    };
    for (const Case& k : cases) {
        // Fresh objects for each case, so that no slot content carries over from the row before.
        DEZUvavevUzavurodu uploaded, byHand;
        EXPECT_EQ(k.chain.Add2Controller(uploaded, A(k.lo), A(k.hi)), 1) << k.what;
        LoadByHand(byHand, k.chain, k.wantLo, k.wantHi);
        // Comparing the slot's bytes also covers values that no single check names, such as the
        // range and the scale.
        EXPECT_EQ(SlotBytes(uploaded), SlotBytes(byHand)) << k.what;
    }
}

TEST(CoordConvUpload, CallSequenceOfAFrameTarget) {
    DEZUvavevUzavurodu c;
    CRecordingCalls calls(c);
    // One target of kind 4 is enough to show both pairs, with the vector pair first; the empty
    // limits still lead to a range call.
    FrameChain().Add2Controller(calls, CMyArray<double>(), CMyArray<double>());
    EXPECT_EQ(calls.log, (std::vector<std::string>{
                             "BeginSetSpaceCoordinatesConversion", "ResetOrgForwardPointAndOrgForwardVector",
                             "AddRotateConversionAxis", "AddTranslationConversionAxis", "AddOrgTargetVector",
                             "AddOrgForwardVector", "AddOrgTargetPoint", "AddOrgForwardPoint",
                             "SetConvertSpaceCoordinatesOutputScale", "SetConvertSpaceCoordinateOutputRange"}));
}

// AxisLink's convertor cannot hold a chain without axes, so the counts are
// read from the calls.
TEST(CoordConvUpload, AnEmptyChainPassesZeroCounts) {
    // Built without a controller object, so the calls are only recorded.
    CRecordingCalls calls;
    // The single upper limit does not match zero axes, but it is never checked, because empty
    // lower limits replace both arrays.
    EXPECT_EQ(Chain().Add2Controller(calls, CMyArray<double>(), A({1})), 1);
    // An ASSERT, since the lines below index up to entry 3. The four calls are begin, reset, scale
    // and range.
    ASSERT_EQ(calls.log.size(), 4u);
    EXPECT_EQ(calls.log[0], "BeginSetSpaceCoordinatesConversion");
    // The count is the last argument, so the text from the last comma on has to be a zero.
    EXPECT_EQ(calls.args[2].substr(calls.args[2].rfind(',')), ",0");  // scale count
    EXPECT_EQ(calls.args[3].substr(calls.args[3].rfind(',')), ",0");  // range count
}

TEST(CoordConvUpload, ASecondUploadReplacesTheFirst) {
    DEZUvavevUzavurodu twice, once;
    // Chain B comes first because it is the larger one: five axes, two targets and finite limits
    // against three axes, one target and none. Leftovers of any of these would make the bytes
    // differ from a slot loaded once.
    ChainB().Add2Controller(twice, A({-1, -1, -1, -1, -1}), A({1, 1, 1, 1, 1}));
    ChainA().Add2Controller(twice, CMyArray<double>(), CMyArray<double>());
    ChainA().Add2Controller(once, CMyArray<double>(), CMyArray<double>());
    EXPECT_EQ(SlotBytes(twice), SlotBytes(once));
}

TEST(CoordConvUpload, BrokenPreconditionsAreReportedBeforeAnyCall) {
    Chain boundLow = ChainB();
    // Overwrites the binding that the builder had resolved, since a chain built in the usual way
    // would not hold -1 here.
    boundLow.m_gcOrgTarget[1].nBindAxis = -1;
    Chain boundHigh = ChainB();
    // Chain B's axes are numbered 0 to 4, so 5 is the first index out of range.
    boundHigh.m_gcOrgTarget[0].nBindAxis = 5;
    Chain badAxis = ChainA();
    badAxis.m_gcConv[2].nType = Chain::kTargetPoint;
    Chain badTarget = ChainA();
    badTarget.m_gcOrgTarget[0].nType = Chain::kRotateAxis;
    Chain shortScale = ChainA();
    // Leaves two factors for three axes.
    shortScale.m_gfScaleK.DelEndData();
    // Every row breaks a single rule. The last two give non-empty lower limits, because empty ones
    // would skip the size checks altogether.
    struct Case {
        const char* what;
        Chain chain;
        std::vector<double> lo, hi;
    } cases[] = {
        {"target bound to -1", boundLow, {}, {}},
        {"target bound to n", boundHigh, {}, {}},
        {"an axis of a target's kind", badAxis, {}, {}},
        {"a target of an axis's kind", badTarget, {}, {}},
        {"scale factors short", shortScale, {}, {}},
        {"lower limits short", ChainA(), {1, 2}, {1, 2, 3}},
        {"upper limits short", ChainA(), {1, 2, 3}, {1, 2}},
    };
    for (const Case& k : cases) {
        DEZUvavevUzavurodu c;
        CRecordingCalls calls(c);
        EXPECT_EQ(ReportOf([&] { k.chain.Add2Controller(calls, A(k.lo), A(k.hi)); }), "") << k.what;
        // The log has to stay empty, which shows that the checks precede even the call that opens
        // the slot.
        EXPECT_TRUE(calls.log.empty()) << k.what;
    }
}

TEST(CoordConvUpload, TheConvertorRefusesATargetOffTheLastAxis) {
    Chain c = ChainA();
    // The target was bound to axis 2, which goes away here, so it is rebound below. Axis 0 lies
    // within 0 .. 1 and passes the upload's own check, but the convertor accepts only the last
    // axis, 1.
    c.m_gcConv.DelEndData();
    c.m_gfScaleK.DelEndData();
    c.m_gcOrgTarget[0].nBindAxis = 0;  // two axes, bound to the first
    DEZUvavevUzavurodu controller;
    // The report comes from the convertor in the middle of the sequence, after both axes were
    // added. ReportOf returns its first line only, and that is the text compared here.
    EXPECT_EQ(ReportOf([&] { c.Add2Controller(controller, CMyArray<double>(), CMyArray<double>()); }),
              "执行 AddOrgTargetPoint 错误, 当前的 beConformBindEndAxis = 1 ,这表示 iBindSeriesConnectAxis "
              "必须绑定到最后一个逻辑轴, 当前的逻辑轴的数目为 2, 因此 iBindSeriesConnectAxis 必须为 1, "
              "如果不知逻辑轴的数目, 可以设置 iBindSeriesConnectAxis = -1 以表示绑定最后一个轴");
}
