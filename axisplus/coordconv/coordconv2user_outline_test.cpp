// The user axis layer's outline inverses, the batch coordinate mapping and
// the optic-centre correction of the tool target.
#include <cmath>
#include <random>

#include "axisplus/coordconv/coordconv2_calib_testhelper.h"
#include "axisplus/coordconv/coordconv2user_testhelper.h"
#include "axisplus/coordconv/pooldirt_testhelper.h"

using namespace coordconv2_test;

namespace {

using Param = C_CoordConv_2::tInv_Outline2AxisPos2_Param;

// Translations x and y, a rotation about z through the origin; tool point (1, 0, 0).
Chain TrTrRotChain() {
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddOrgTargetPoint(-1, P3(1, 0, 0));
    c.m_gfScaleK = A({1, 1, 1});
    return c;
}

// A user side that is not the identity: order, scale, zero and a frame.
void Customise(User& u) {
    const int n = u.Get_Axis_Count();
    CMyArray<int> order;
    CMyArray<double> scale, offset;
    for (int i = 0; i < n; ++i) {
        order.Add(n - 1 - i);
        // With five axes the scales are 0.5, -2, 0.5, -2, 0.5 and the offsets -4, -1, 2, 5, 8, so
        // a mapping step left out or done in the wrong order shows in the results.
        scale.Add(i % 2 ? -2.0 : 0.5);
        offset.Add(3.0 * i - 4);
    }
    u.Set_AxisScale(scale);
    u.Set_AxisOffset(offset);
    u.Set_AxisReOrder(order);
    u.Set_CoordOffset(V3(1, -2, 0.5));
}

}  // namespace

TEST(CoordConv2UserOutline, LockedRotationAxesLeaveTheTranslationsAndAnUnreachablePointFails) {
    User u = LayerOf(TrTrRotChain());
    P3 point(2, 3, 0);
    // Starts with three values, so the size check below also shows that old contents are replaced
    // and not appended to.
    CMyArray<double> out = A({9, 9, 9});
    ASSERT_EQ(u.Inv_LockRotateAxis_1(A({0, 0, 0.125}), point, out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    // Rotation is counted in turns: 0.125 is 45 degrees and carries the tool point (1, 0, 0) to
    // (h, h, 0), h being about 0.7071. The translations must supply the rest, 2 - h = 1.2929 and 3
    // - h = 2.2929.
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(out[0], 2 - h, 1e-9);
    EXPECT_NEAR(out[1], 3 - h, 1e-9);
    // The answer reaches the point with the rotation where it was.
    const Target reached = u.Convert_Axis2Coord(A({out[0], out[1], 0.125}), nullptr, 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(reached.Point[0][k], point[k], 1e-9);

    // In user order: the rotation axis first, scaled.
    u.Set_AxisReOrder(I({1, 2, 0}));
    u.Set_AxisScale(A({4, 1, 1}));
    ASSERT_EQ(u.Inv_LockRotateAxis_1(A({0.5, 0, 0}), point, out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_NEAR(out[0], 2 - h, 1e-9);
    EXPECT_NEAR(out[1], 3 - h, 1e-9);

    // A reversed or finer user scale on a translation axis leaves its range
    // unlimited.
    for (const double s : {-1.0, 0.5}) {
        // s scales user axis 1, which drives x. The unit answer 1.2929 is therefore reported as
        // -1.2929 for -1 and as 0.6464 for 0.5.
        u.Set_AxisScale(A({4, s, 1}));
        ASSERT_EQ(u.Inv_LockRotateAxis_1(A({0.5, 0, 0}), point, out), 1) << s;
        ASSERT_EQ(out.GetSize(), 2);
        EXPECT_NEAR(out[0], (2 - h) * s, 1e-9) << s;
        EXPECT_NEAR(out[1], 3 - h, 1e-9) << s;
    }

    // No translation lifts the tool off z = 0: a failure with out empty.
    P3 above(2, 3, 5);
    // A leftover value, so that the empty result below proves the failure path clears out.
    out = A({9});
    EXPECT_EQ(u.Inv_LockRotateAxis_1(A({0.5, 0, 0}), above, out), 0);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(CoordConv2UserOutline, RowsSolvePoseByPoseAsSingleInverses) {
    User u = LayerOf(ChainB());
    C_CoordConv_2::tLimit limit;
    limit.gfRefAxisPos = A({0, 0, 0, 0, 0.2});
    CMyArray<CMyArray<double>> rows;
    // The direction is +z throughout while the point moves: row 2 asks for the point (1, -1, 0.5).
    for (int i = 0; i < 4; ++i) rows.Add(A({0, 0, 1, 0.5 * i, 1.0 - i, 0.25 * i}));
    CMyArray<int> unused, map = I({0, 1, 2, 3, 4, 5});
    CMyArray<CMyArray<double>> out;
    ASSERT_EQ(u.Inv_Outline2AxisPos(limit, rows, unused, map, out, 0), 1);
    ASSERT_EQ(out.GetSize(), 4);
    C_CoordConv_2::tLimit step = limit;
    for (int i = 0; i < 4; ++i) {
        const Target pose = MakeTarget({V3(0, 0, 1)}, {P3(rows[i][3], rows[i][4], rows[i][5])});
        const CMyArray<double> single = u.Inv_RotateUnitRound(pose, step, 1);
        ASSERT_EQ(single.GetSize(), 5);
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(out[i][k], single[k], 1e-12) << i;
        // Each solution becomes the reference of the next single solve. The list call has to chain
        // its poses in the same way to agree within 1e-12.
        step.gfRefAxisPos = single;
    }

    // -1 takes 0 for that component: the point's z.
    map = I({0, 1, 2, 3, 4, -1});
    ASSERT_EQ(u.Inv_Outline2AxisPos(limit, rows, unused, map, out, 0), 1);
    for (int i = 0; i < 4; ++i) {
        const Target reached = u.Convert_Axis2Coord(out[i], nullptr, 1);
        // The rows ask for z = 0.25 * i, so a zero here can only come from the -1 in the map.
        EXPECT_NEAR(reached.Point[0][2], 0.0, 1e-9);
        EXPECT_NEAR(reached.Point[0][1], rows[i][4], 1e-9);
    }

    // A pose the range excludes fails the whole list, with the box that
    // tells it is reachable beyond the range.
    C_CoordConv_2::tLimit narrow = limit;
    narrow.gfMinAxisPos = A({-10, -10, -10, -10, -10});
    narrow.gfMaxAxisPos = A({10, 10, 10, 10, 10});
    CMyArray<CMyArray<double>> far = rows;
    // Moves the third pose to x = 50, while each axis is limited to 10 either way; the other rows
    // stay as they were.
    far[2][3] = 50;
    SetMessageBoxCapture(true);
    // Empties the captured list first, so the count below belongs to this one call.
    TakeCapturedMessageBoxes();
    EXPECT_EQ(u.Inv_Outline2AxisPos(narrow, far, unused, map, out, 0), 0);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    SetMessageBoxCapture(false);
    // The same limits accept the unchanged rows, which ties the failure above to the one distant
    // pose.
    ASSERT_EQ(u.Inv_Outline2AxisPos(narrow, rows, unused, map, out, 0), 1);

    // Broken inputs.
    CMyArray<int> five = I({0, 1, 2, 3, 4});
    EXPECT_NE(ReportOf([&] { u.Inv_Outline2AxisPos(limit, rows, unused, five, out, 0); }), "<none>");
    // Rows have six values, so 5 is the last valid index and 6 must be reported.
    CMyArray<int> beyond = I({0, 1, 2, 3, 4, 6});
    EXPECT_NE(ReportOf([&] { u.Inv_Outline2AxisPos(limit, rows, unused, beyond, out, 0); }), "<none>");
    CMyArray<CMyArray<double>> zeroVector;
    zeroVector.Add(A({0, 0, 0, 0, 0, 1}));
    // The map would give the vector (0, 0, 1), but the length check looks at the row's own first
    // three zeros and reports.
    CMyArray<int> fromElsewhere = I({3, 4, 5, 3, 4, 5});
    EXPECT_NE(ReportOf([&] { u.Inv_Outline2AxisPos(limit, zeroVector, unused, fromElsewhere, out, 0); }), "<none>");
    EXPECT_NE(ReportOf([&] { u.Inv_Outline2AxisPos(limit, CMyArray<CMyArray<double>>(), unused, map, out, 0); }),
              "<none>");
}

TEST(CoordConv2UserOutline, TheOutlineInverseAnswersInUserAxesWithAnOptionalOutline) {
    User u = LayerOf(ChainB());
    Customise(u);
    Param p;
    // The path is the line y = 2x at z = 0.5, which the checks below can test on rows that lie
    // between the given targets too.
    for (int i = 0; i < 5; ++i) p.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(i, 2 * i, 0.5)}));
    p.gfSectionTime = A({0, 1, 2, 3, 4});
    // Copied before the first solve, because that call turns the targets and limits of p into unit
    // terms; a later copy would be converted twice.
    Param q = p;
    // Old bytes in the buffer show that a call without an outline empties it.
    p.cOutLineBuffer.SetBuffer("ab", 2);
    ASSERT_EQ(u.Inv_Outline2AxisPos2(p, 0), 1);
    EXPECT_EQ(p.cOutLineBuffer.GetLogicalBufferSize(), 0);
    EXPECT_EQ(p.pOrgTarget, &u.m_cTarget_User);
    // At least five: the solver may return more rows than targets, so later loops use the actual
    // row count.
    ASSERT_GE(p.cAxisPos.GetRowCount(), 5);
    ASSERT_EQ(p.cAxisPos.GetColCount(), 5);
    // Every row in user axes reaches the user path.
    for (int r = 0; r < p.cAxisPos.GetRowCount(); ++r) {
        CMyArray<double> row;
        row.SetData(p.cAxisPos(r), 5);
        const Target reached = u.Convert_Axis2Coord(row, nullptr, 1);
        EXPECT_NEAR(reached.Point[0][2], 0.5, 1e-6) << r;
        EXPECT_NEAR(reached.Point[0][1], 2 * reached.Point[0][0], 1e-5) << r;
    }

    // With the outline: loaded into a slot, it passes through the rows at their line times.
    ASSERT_EQ(u.Inv_Outline2AxisPos2(q, 1), 1);
    ASSERT_GT(q.cOutLineBuffer.GetLogicalBufferSize(), 0);
    DEZUvavevUzavurodu c;
    // Written from slot 0 and read into slot 3: the buffer is not tied to the slot it was saved
    // from.
    c.LoadOutLineSlotDataFromBuffer(q.cOutLineBuffer.GetBuffer(), 3);
    ASSERT_EQ(c.BeOutLineParameterAvalidate(3), 1);
    double* directions = nullptr;
    double* points = nullptr;
    double* lineTimes = nullptr;
    int dims = 0, count = 0;
    c.GetOutLineInformation(3, 0, 0.0, directions, points, lineTimes, dims, count, 0);
    ASSERT_EQ(dims, 5);
    ASSERT_EQ(count, q.cAxisPos.GetRowCount());
    for (int r = 0; r < count; ++r) {
        EXPECT_NEAR(lineTimes[r], q.gfSectionTime[r], 1e-9) << r;
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(points[r * dims + k], q.cAxisPos(r, k), 1e-12) << r;
    }

    // Out of range: empty results and the chain's reason.
    User narrow = LayerOf(ChainB());
    Param f;
    // The points lie at x = 5, 6 and 7, out of reach with each axis limited to 1 either way.
    for (int i = 0; i < 3; ++i) f.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(5 + i, 0, 0)}));
    f.cLimit.gfMinAxisPos = A({-1, -1, -1, -1, -1});
    f.cLimit.gfMaxAxisPos = A({1, 1, 1, 1, 1});
    f.cOutLineBuffer.SetBuffer("ab", 2);
    // A stale 2 x 2 result, so the zero counts below show that a failure clears earlier rows.
    f.cAxisPos.CreateMatrix(2, 2);
    EXPECT_EQ(narrow.Inv_Outline2AxisPos2(f, 1), 0);
    EXPECT_EQ(f.cAxisPos.GetRowCount(), 0);
    EXPECT_EQ(f.cAxisPos.GetColCount(), 0);
    EXPECT_EQ(f.cOutLineBuffer.GetLogicalBufferSize(), 0);
    EXPECT_GT(f.strMsg.GetLength(), 0);

    // A target of another size is a report.
    Param wrong;
    // One vector and two points make nine values where six are required.
    wrong.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(0, 0, 0), P3(1, 0, 0)}));
    EXPECT_NE(ReportOf([&] { u.Inv_Outline2AxisPos2(wrong, 0); }), "<none>");
}

TEST(CoordConv2UserOutline, TheBatchMappingEqualsTheSingleMapping) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> d(-10, 10);
    User u = LayerOf(ChainB());
    const CMatrix m = FrameAboutZ(0.7, V3(4, -3, 12));
    u.m_cConvMatx_Unit2User = m;
    // The frame was written straight into the member, so the user-to-unit matrix used below has to
    // be rebuilt from it first.
    u.Update_UserConv(0);
    CMyArray<Target> targets;
    for (int i = 0; i < 10000; ++i)
        targets.Add(MakeTarget({V3(d(rng), d(rng), d(rng))}, {P3(d(rng), d(rng), d(rng))}));
    CMyArray<Target> batch = targets;
    User::User2Unit_CoordArray(u.m_cConvMatx_User2Unit, batch);
    for (int i = 0; i < targets.GetSize(); ++i) {
        Target one = targets[i];
        u.User2Unit_Coord(one);
        ExpectSameTarget(batch[i], one, 1e-12);
        // Stops at the first mismatch; one wrong matrix would otherwise report thousands of
        // targets.
        if (::testing::Test::HasFailure()) break;
    }

    CMyArray<Target> same = targets;
    User::User2Unit_CoordArray(CMatrix::eye(4), same);
    // Tolerance 0: with the identity the origin maps to exact zeros, so subtracting it must not
    // change a single bit of the value.
    for (int i = 0; i < 100; ++i) ExpectSameTarget(same[i], targets[i], 0);

    CMatrix shift = CMatrix::eye(4);
    // Row 3 holds the translation, because points are rows multiplied from the left.
    shift(3, 0) = 1;
    shift(3, 2) = -2;
    CMyArray<Target> moved = targets;
    User::User2Unit_CoordArray(shift, moved);
    for (int i = 0; i < 100; ++i) {
        const Target& t = targets[i];
        ExpectSameTarget(moved[i], MakeTarget({t.Vector[0]}, {P3(t.Point[0] + V3(1, 0, -2))}), 1e-13);
    }

    CMyArray<Target> uneven;
    uneven.Add(MakeTarget({V3(0, 0, 1)}, {P3(0, 0, 0), P3(1, 1, 1)}));
    // The first target sets the layout at one vector and two points, so this one lacks its second
    // point and the read must be reported.
    uneven.Add(MakeTarget({V3(0, 0, 1)}, {P3(0, 0, 0)}));
    EXPECT_NE(ReportOf([&] { User::User2Unit_CoordArray(CMatrix::eye(4), uneven); }), "<none>");
}

class Conv2UserOpticCorrection : public Conv2OpticCal {};

TEST_F(Conv2UserOpticCorrection, ACalibrationMovesTheToolAndTheFrameAndAFailureChangesNothing) {
    std::mt19937 rng(5489);
    User u = LayerOf(ChainC());
    // Set before the calibration, so the test can see that the new tool point receives this offset
    // exactly once.
    u.Set_TargetPointOffset(V3(0, 0, 0.25), 0);
    const ExactPoses ex = MakeExactPoses(8, rng);

    // Three poses fail: nothing of the layer changes.
    Poses three;
    for (int j = 0; j < 3; ++j) three.Add(ex.poses[j]);
    // A full copy of the layer, taken before the failing call, to compare against afterwards.
    const User before = u;
    Result failed;
    EXPECT_EQ(u.ModifyTargetPoint_OpticCenter(three, V3(0, 1, 0), failed), 0);
    TakeBoxes();
    ExpectSameTarget(u.m_cTarget_User, before.m_cTarget_User, 0);
    EXPECT_EQ(u.m_cConvMatx_Unit2User == before.m_cConvMatx_Unit2User, 1);
    // The chain had no recorded poses before the call, so the three failed ones must not remain.
    EXPECT_EQ(u.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 0);

    Result r;
    ASSERT_EQ(u.ModifyTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
    ASSERT_EQ(u.m_cTarget_User.Point.GetSize(), 1);
    const P3 tool = u.m_cTarget_User.Point[0];
    // The old tool point is replaced, not added to: only the negated result plus the 0.25 offset
    // in z may be left.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(tool[k], -r.cModifyOrgTargetPoint[k] + V3(0, 0, 0.25)[k], 1e-12);
    // The calibrated target is the user origin.
    Target mark = MakeTarget({}, {r.cTargetPoint});
    u.Unit2User_Coord(mark);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mark.Point[0][k], 0.0, 1e-12);
    // The expected frame is a translation alone, compared exactly, so a leftover rotation or an
    // earlier offset would show.
    CMatrix pure = CMatrix::eye(4);
    for (int k = 0; k < 3; ++k) pure(3, k) = -r.cTargetPoint[k];
    EXPECT_EQ(u.m_cConvMatx_Unit2User == pure, 1);

    // The user offsets do not enter the calibration: the same poses with
    // offsets set are the cached calibration.
    User shifted = LayerOf(ChainC());
    shifted.Set_AxisOffset(A({10, 20, 30, 40, 50}));
    const int calls = g_searchCalls;
    Result again;
    ASSERT_EQ(shifted.ModifyTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), again), 1);
    // An unchanged count means no new search ran: the poses reached the chain equal to the earlier
    // ones despite the offsets of 10 to 50.
    EXPECT_EQ(g_searchCalls, calls);
    EXPECT_EQ(again.cTargetPoint[0], r.cTargetPoint[0]);
}

TEST(CoordConv2UserOutline, TheSavedOutlineDoesNotDependOnThePooledObjectsHistory) {
    User u = LayerOf(ChainB());
    Param p;
    for (int i = 0; i < 5; ++i) p.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(i, 2 * i, 0.5)}));
    p.gfSectionTime = A({0, 1, 2, 3, 4});
    // Taken before either solve, so both calls start from the same user values.
    Param q = p;
    ASSERT_EQ(u.Inv_Outline2AxisPos2(p, 1), 1);
    // Leaves other contents in the pooled controllers between the two calls. Without the slot
    // being cleared, they could end up in the second buffer.
    pooldirt_test::DirtyPool(8);
    ASSERT_EQ(u.Inv_Outline2AxisPos2(q, 1), 1);
    // Compares whole buffers, so leftovers in parts that the point and time checks do not read
    // would be found too.
    EXPECT_EQ(Bytes(p.cOutLineBuffer), Bytes(q.cOutLineBuffer));
}
