// Loading the convertor-form chain and uploading it, compared with slots
// loaded by hand through the controller object's own calls.
#include <cfloat>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2_testhelper.h"

using namespace coordconv2_test;

namespace {

// The chain of a tLinerConv built by hand in `slot`, with its target pairs
// bound to the last axis and the given range.
void LoadByHand(DEZUvavevUzavurodu& c, int slot, const Conv2::tLinerConv& lc, const Target& t,
                std::vector<double> lo, std::vector<double> hi) {
    c.BeginSetSpaceCoordinatesConversion(slot);
    c.ResetOrgForwardPointAndOrgForwardVector(slot);
    for (int i = 0; i < lc.gnBeRotate.GetSize(); ++i) {
        CMyVector<3> v = lc.gcAxisVector[i];
        CMyPoint<3> p = lc.gcRotatePoint[i];
        if (lc.gnBeRotate[i] == 1)
            c.AddRotateConversionAxis(slot, p.m_Val, v.m_Val, 0);
        else
            c.AddTranslationConversionAxis(slot, v.m_Val, 0);
    }
    CMyArray<double> scale = lc.gfScaleK;
    c.SetConvertSpaceCoordinatesOutputScale(slot, scale.GetData(), scale.GetSize());
    c.ResetOrgTargetPointAndOrgTargetVector(slot);
    c.ResetOrgForwardPointAndOrgForwardVector(slot);
    for (int i = 0; i < t.Vector.GetSize(); ++i) {
        CMyVector<3> v = t.Vector[i];
        c.AddOrgTargetVector(slot, -1, v.m_Val, 0, -1, 1);
        c.AddOrgForwardVector(slot, -1, v.m_Val, 0);
    }
    for (int i = 0; i < t.Point.GetSize(); ++i) {
        CMyPoint<3> p = t.Point[i];
        c.AddOrgTargetPoint(slot, -1, p.m_Val, 0, -1, 1);
        c.AddOrgForwardPoint(slot, -1, p.m_Val, 0);
    }
    if (!lo.empty()) c.SetConvertSpaceCoordinateOutputRange(slot, lo.data(), hi.data(), static_cast<int>(lo.size()));
}

// What the uploads leave in `slot` of a fresh controller object.
std::vector<unsigned char> Uploaded(const Conv2& c, const Target& t, const Conv2::tLimit* limit) {
    DEZUvavevUzavurodu ctl;
    c.AddBuffer2Controller(ctl);
    c.AddTarget2Controller(ctl, t);
    if (limit != nullptr) c.AddLimit2Controller(ctl, *limit);
    return SlotBytesOf(ctl, c.m_iConversionSlot);
}

// The forward entries of `slot` seen through the forward conversion at the
// zero pose: vectors, then points.
std::vector<double> ForwardAtZero(DEZUvavevUzavurodu& c, int slot, int axes) {
    std::vector<double> zero(axes, 0.0);
    c.SetPositionPoints(0, zero.data(), axes, 1);
    c.ForwardTransform(slot, 0, 1);
    double* p = nullptr;
    int dem = 0, n = 0;
    c.GetPositionPoints(1, p, dem, n);
    return std::vector<double>(p, p + dem * n);
}

}  // namespace

TEST(CoordConv2Load, FromTheExtendedChain) {
    CMyArray<V3> offsets;
    offsets.Add(V3(0, 0, 5));
    const Chain chain = TrRotRotChain();  // empty scale list
    const Conv2::tLinerConv lc = Conv2::ToLinerConv(chain, offsets);
    EXPECT_EQ(lc.gnBeRotate, I({0, 1, 1}));
    ASSERT_EQ(lc.gcRotatePoint.GetSize(), 3);
    EXPECT_EQ(lc.gcRotatePoint[1], P3(1, 0, 5));  // only the first rotation axis moves
    EXPECT_EQ(lc.gcRotatePoint[2], P3(0, 0, 0));
    EXPECT_EQ(lc.gfScaleK, A({1, 1, 1}));
    EXPECT_EQ(lc.gcOrgTargetPoint.GetSize(), 1);
    EXPECT_EQ(lc.gcOrgTargetVector.GetSize(), 1);

    Conv2 c;
    c.m_nStationID = 9;
    c.gcTargetPointOffset.Add(V3(1, 1, 1));
    c.Add(chain, offsets);
    EXPECT_EQ(c.bRotateAxis, I({0, 1, 1}));
    EXPECT_EQ(c.m_nStationID, 0);
    EXPECT_EQ(c.gcTargetPointOffset.GetSize(), 1);  // offsets are not the loader's
    EXPECT_EQ(c.OrgTarget.BeSame(MakeTarget({V3(0, 0, 1)}, {P3(0, 2, 0)})), 1);

    // The slot after the upload is the hand-built one with scales of 1.0.
    c.gcTargetPointOffset.SetArraySize(0);
    DEZUvavevUzavurodu byHand;
    LoadByHand(byHand, 0, lc, c.OrgTarget, {}, {});
    EXPECT_EQ(Uploaded(c, c.OrgTarget, nullptr), SlotBytesOf(byHand, 0));

    // A kind-4 target gives one point and one vector; extra offsets are ignored.
    Chain frame = TrRotRotChain();
    frame.m_gcOrgTarget.SetArraySize(0);
    CMyArray<V3> coord;
    coord.Add(V3(1, 0, 0));
    frame.AddOrgTargetPointWithCoord(-1, P3(3, 4, 5), coord);
    frame.m_gcOrgTarget[0].cVector = V3(0, 1, 0);
    offsets.Add(V3(0, 1, 0));
    offsets.Add(V3(7, 7, 7));
    const Conv2::tLinerConv lf = Conv2::ToLinerConv(frame, offsets);
    EXPECT_EQ(lf.gcOrgTargetPoint.GetSize(), 1);
    EXPECT_EQ(lf.gcOrgTargetPoint[0], P3(3, 4, 5));
    ASSERT_EQ(lf.gcOrgTargetVector.GetSize(), 1);
    EXPECT_EQ(lf.gcOrgTargetVector[0], V3(0, 1, 0));
    EXPECT_EQ(lf.gcRotatePoint[2], P3(0, 1, 0));
}

TEST(CoordConv2Load, RefusedInputsChangeNothing) {
    const Conv2 before = Loaded(TrRotRotChain());
    auto expectUnchanged = [&](const Conv2& c, const char* what) {
        EXPECT_EQ(Bytes(c.ConvBuffer), Bytes(before.ConvBuffer)) << what;
        EXPECT_EQ(c.bRotateAxis, before.bRotateAxis) << what;
        EXPECT_EQ(c.OrgTarget.BeSame(before.OrgTarget), 1) << what;
    };
    {
        Chain bound = ChainB();
        bound.m_gcOrgTarget[0].nBindAxis = 3;  // not the last axis
        Conv2 c = before;
        ReportOf([&] { c.Add(bound, CMyArray<V3>()); });
        expectUnchanged(c, "target bound to another axis");
    }
    {
        Chain scales = ChainB();
        scales.m_gfScaleK = A({1, 1});
        Conv2 c = before;
        ReportOf([&] { c.Add(scales, CMyArray<V3>()); });
        expectUnchanged(c, "scale count");
    }
    const Conv2::tLinerConv good = Conv2::ToLinerConv(ChainB(), CMyArray<V3>());
    struct Case {
        const char* what;
        void (*spoil)(Conv2::tLinerConv&);
    } cases[] = {
        {"axis vectors", [](Conv2::tLinerConv& l) { l.gcAxisVector.DelEndData(); }},
        {"rotation points", [](Conv2::tLinerConv& l) { l.gcRotatePoint.DelEndData(); }},
        {"scales", [](Conv2::tLinerConv& l) { l.gfScaleK.Add(1.0); }},
        {"kind 2", [](Conv2::tLinerConv& l) { l.gnBeRotate[4] = 2; }},
        // The convertor refuses a direction it cannot normalise.
        {"zero direction", [](Conv2::tLinerConv& l) { l.gcAxisVector[3] = V3(0, 0, 0); }},
    };
    for (const Case& k : cases) {
        Conv2::tLinerConv l = good;
        k.spoil(l);
        Conv2 c = before;
        c.m_nStationID = 6;
        ReportOf([&] { c.Add(l); });
        expectUnchanged(c, k.what);
        EXPECT_EQ(c.m_nStationID, 6) << k.what;
    }
}

TEST(CoordConv2Upload, RefusedUploads) {
    DEZUvavevUzavurodu ctl;
    const Conv2 empty;
    ReportOf([&] { empty.AddBuffer2Controller(ctl); });
    Conv2 noBytes = Loaded(ChainB());
    noBytes.ConvBuffer.SetBuffer(nullptr, 0);
    ReportOf([&] { noBytes.AddBuffer2Controller(ctl); });

    Conv2 c = Loaded(ChainB());
    c.gcTargetPointOffset.Add(V3(0, 0, 5));
    c.AddBuffer2Controller(ctl);
    const std::vector<unsigned char> loaded = SlotBytesOf(ctl, 0);
    ReportOf([&] { c.AddTarget2Controller(ctl, MakeTarget({V3(0, 1, 0)}, {P3(1, 2, 3), P3(4, 5, 6)})); });
    EXPECT_EQ(SlotBytesOf(ctl, 0), loaded);  // refused before the slot is emptied
    c.gcTargetPointOffset.SetArraySize(0);
    ReportOf([&] { c.AddTarget2Controller(ctl, MakeTarget({V3(0, 1, 0)}, {})); });  // fewer points than OrgTarget
    Conv2::tLimit limit;
    limit.gfMaxAxisPos = A({1, 2});
    ReportOf([&] { c.AddLimit2Controller(ctl, limit); });
}

TEST(CoordConv2Upload, TargetOffsetsAndRange) {
    // (rotary, linear) with the tool point (1, 2, 3) and the vector (0, 0, 1).
    Conv2::tLinerConv lc;
    lc.gnBeRotate = I({1, 0});
    lc.gcAxisVector.Add(V3(0, 0, 1));
    lc.gcAxisVector.Add(V3(1, 0, 0));
    lc.gcRotatePoint.Add(P3(0, 0, 0));
    lc.gcRotatePoint.Add(P3(0, 0, 0));
    lc.gfScaleK = A({1, 2});
    lc.gcOrgTargetVector.Add(V3(0, 0, 1));
    lc.gcOrgTargetPoint.Add(P3(1, 2, 3));
    Conv2 c;
    c.m_iConversionSlot = 3;
    c.Add(lc);

    EXPECT_EQ(c.Unit2Arc(A({0.5, 10})), A({3.141592653589793, 10}));
    CMyArray<double> back = A({3.141592653589793, 10});
    c.Arc2Unit(back);
    EXPECT_EQ(back, A({0.5, 10}));
    EXPECT_EQ(c.Unit2Arc(CMyArray<double>()).GetSize(), 0);
    CMyArray<double> none;
    ReportOf([&] { c.Arc2Unit(none); });
    ReportOf([&] { c.Unit2Arc(A({1})); });

    const double u = DBL_MAX;
    struct Case {
        const char* what;
        std::vector<double> lo, hi, wantLo, wantHi;
    } cases[] = {
        {"unlimited", {}, {}, {-u, -u}, {u, u}},
        {"upper only", {}, {0.25, 100}, {-u, -u}, {1.5707963267948966, 100}},
        {"lower only", {-0.5, -1}, {}, {-3.141592653589793, -1}, {u, u}},
    };
    const Target t = c.OrgTarget;
    for (const Case& k : cases) {
        Conv2::tLimit limit;
        limit.gfMinAxisPos = A(k.lo);
        limit.gfMaxAxisPos = A(k.hi);
        DEZUvavevUzavurodu byHand;
        LoadByHand(byHand, 3, lc, t, k.wantLo, k.wantHi);
        EXPECT_EQ(Uploaded(c, t, &limit), SlotBytesOf(byHand, 3)) << k.what;
    }

    // The offset goes to the loaded copy only.
    c.gcTargetPointOffset.Add(V3(0, 0, 5));
    Target given = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)});
    DEZUvavevUzavurodu ctl;
    c.AddBuffer2Controller(ctl);
    c.AddTarget2Controller(ctl, given);
    EXPECT_EQ(given.Point[0], P3(1, 2, 3));
    EXPECT_EQ(ForwardAtZero(ctl, 3, 2), (std::vector<double>{0, 0, 1, 1, 2, 8}));
    DEZUvavevUzavurodu byHand;
    LoadByHand(byHand, 3, lc, MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 8)}), {}, {});
    EXPECT_EQ(SlotBytesOf(ctl, 3), SlotBytesOf(byHand, 3));

    // Without offsets a target of one vector and two points loads the
    // vector and the first point, replacing what the slot held.
    c.gcTargetPointOffset.SetArraySize(0);
    c.AddTarget2Controller(ctl, MakeTarget({V3(0, 1, 0)}, {P3(4, 5, 6), P3(7, 8, 9)}));
    EXPECT_EQ(ForwardAtZero(ctl, 3, 2), (std::vector<double>{0, 1, 0, 4, 5, 6}));
}

// Every load borrows from the pool and gives the object back, the refused
// ones included.
TEST(CoordConv2Load, GivesTheBorrowedControllerBack) {
    Conv2 c;
    c.Add(ChainB(), CMyArray<V3>());
    const int used = cVovoziVuzodoverPool().GetUsedPoolDataCount();
    c.Add(ChainC(), CMyArray<V3>());
    Conv2::tLinerConv bad = Conv2::ToLinerConv(ChainB(), CMyArray<V3>());
    bad.gcAxisVector[0] = V3(0, 0, 0);
    ReportOf([&] { c.Add(bad); });
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), used);
}
