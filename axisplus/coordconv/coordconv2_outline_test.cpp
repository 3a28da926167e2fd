// The outline inverse: the direction test, the section-index cursor, and
// whole paths checked against the forward conversion and the pose-by-pose
// inverse.
#include <cmath>
#include <thread>

#include "axisplus/coordconv/coordconv2_testhelper.h"

using namespace coordconv2_test;

namespace {

using Param = Conv2::tInv_Outline2AxisPos2_Param;

// Runs the path inverse of C_CoordConv_2 on short hand-made paths and on a helix, and its two
// helper functions on tables of cases. The path tests load chain B and pass a Param that is both
// input and output, so expected values are looked up through the returned row indices and times
// rather than at fixed rows. HelixPath feeds both the accuracy test and the thread test, and
// SegmentDistance measures how far a converted row strays from the input path.
CMyArray<V3> Vs(std::vector<V3> v) {
    CMyArray<V3> out;
    for (const V3& x : v) out.Add(x);
    return out;
}

// A smooth path of chain B: the tool point on a helix, its vector turning
// slowly about z.
CMyArray<Target> HelixPath(int count) {
    CMyArray<Target> path;
    for (int i = 0; i < count; ++i) {
        // s runs from 0 to 1 with both ends included, so count must be at least 2. The path starts
        // at point (10, 0, 0) with the vector (0, 1, 0), which turns by 0.6 radians in all.
        const double s = i / double(count - 1);
        const double a = 0.6 * s;
        path.Add(MakeTarget({V3(-std::sin(a), std::cos(a), 0)},
                            {P3(10 * std::cos(2 * s), 10 * std::sin(2 * s), 5 * s)}));
    }
    return path;
}

double SegmentDistance(const P3& p, const P3& a, const P3& b) {
    const V3 ab = b - a;
    const double l2 = ab.GetSquaredLength();
    double t = l2 > 0 ? (p - a).DotProduct(ab) / l2 : 0.0;
    // Clamping keeps the nearest point on the segment: for a = (0, 0, 0), b = (2, 0, 0) and p =
    // (3, 0, 0), t is 6/4, cut to 1, and the distance is 1. A segment of no length has t = 0 and
    // measures to a.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const P3 q = a + ab * t;
    return std::sqrt((p - q).GetSquaredLength());
}

}  // namespace

// Two cases lie on either side of the 179.9 degree limit. The quarter turns show that only
// neighbours are compared, as the first and third vectors are opposite and still pass.
TEST(CoordConv2Outline, DirectionTest) {
    struct Case {
        const char* what;
        CMyArray<V3> vectors;
        int pass;
    } cases[] = {
        {"reversal", Vs({V3(0, 0, 1), V3(0, 0, -1)}), 0},
        {"quarter turns", Vs({V3(1, 0, 0), V3(0, 1, 0), V3(-1, 0, 0), V3(0, -1, 0)}), 1},
        {"179.8 degrees", Vs({V3(1, 0, 0), V3(std::cos(3.13810), std::sin(3.13810), 0)}), 1},
        {"179.95 degrees", Vs({V3(1, 0, 0), V3(std::cos(3.14072), std::sin(3.14072), 0)}), 0},
        {"lengths do not count", Vs({V3(0, 0, 5), V3(0, 0, -0.1)}), 0},
        {"zero vector: NaN passes", Vs({V3(1, 0, 0), V3(0, 0, 0)}), 1},
        {"one vector", Vs({V3(0, 0, 1)}), 1},
    };
    for (const Case& k : cases) EXPECT_EQ(Conv2::InvCheck_ZeroCrossing(k.vectors), k.pass) << k.what;

    // The outline inverse refuses a reversal before any controller work: a
    // chain without axes would otherwise raise the report.
    const Conv2 noAxes;
    Param p;
    p.gcTarget.Add(MakeTarget({V3(0, 0, 1)}, {}));
    p.gcTarget.Add(MakeTarget({V3(0, 0, -1)}, {}));
    // The reference has to match the poses in size, one vector and no point, or the size check
    // would stop the call before the direction test is reached.
    Target ref = MakeTarget({V3(0, 0, 1)}, {});
    p.pOrgTarget = &ref;
    EXPECT_EQ(noAxes.Inv_Outline2AxisPos2(p), 0);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(p.strMsg.GetBuffer(), p.strMsg.GetLength())), "输入的向量序列穿过零向量");
}

// `indices` point into `sections`, while `rows` point into `times`. In the repeated case the
// indices 1, 1, 2 ask for times 2, 2, 3; the second search finds the cursor already on row 2 and
// stays there.
TEST(CoordConv2Outline, SectionCursor) {
    struct Case {
        const char* what;
        std::vector<double> times, sections;
        std::vector<int> indices, rows;
    } cases[] = {
        {"at a row", {0, 1, 2}, {1}, {0}, {1}},
        {"5e-7 before a row", {0, 1.0000005, 2}, {1}, {0}, {1}},
        {"row 5e-7 short", {0, 0.9999995, 1.5}, {1}, {0}, {1}},
        {"row well short", {0, 0.5, 1.5}, {1}, {0}, {2}},
        {"first and last row", {0, 1, 2}, {0, 2}, {0, 1}, {0, 2}},
        {"repeated index", {0, 1, 2, 3}, {0, 2, 3}, {1, 1, 2}, {2, 2, 3}},
        {"no indices", {0, 1}, {0, 1}, {}, {}},
    };
    for (const Case& k : cases) {
        const CMyArray<int> rows =
            Conv2::SectionRows(k.times.data(), int(k.times.size()), A(k.sections), I(k.indices));
        EXPECT_EQ(V(rows), k.rows) << k.what;
    }
    const std::vector<double> times = {0, 1, 2};
    ReportOf([&] { Conv2::SectionRows(times.data(), 3, A({0, 1, 2}), I({2, 1})); });  // decreasing
    ReportOf([&] { Conv2::SectionRows(times.data(), 3, A({0, 1, 2.5}), I({2})); });   // beyond the last row
}

// The outline service needs a tool vector: chain B, the vector held.
TEST(CoordConv2Outline, SectionTimesOnChainB) {
    const Conv2 a = Loaded(ChainB());
    Param p;
    // The tool point goes through (0, 0, 0), (1, 2, 0) and (2, 4, 0), so the first two axes are
    // expected to end at 2 and 4.
    for (int i = 0; i < 3; ++i) p.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(i, 2 * i, 0)}));
    p.gfSectionTime = A({0, 1, 2});
    p.gnSectionIndex = I({0, 2});
    ASSERT_EQ(a.Inv_Outline2AxisPos2(p), 1);
    EXPECT_EQ(p.pOrgTarget, &a.OrgTarget);
    ASSERT_EQ(p.gnSectionIndex.GetSize(), 2);
    ASSERT_EQ(p.gfSectionTime.GetSize(), p.cAxisPos.GetRowCount());
    // The indices now name outline rows, so they are used on the returned times; input indices 0
    // and 2 must lead to times 0 and 2.
    EXPECT_NEAR(p.gfSectionTime[p.gnSectionIndex[0]], 0.0, 1e-6);
    EXPECT_NEAR(p.gfSectionTime[p.gnSectionIndex[1]], 2.0, 1e-6);
    const double* last = p.cAxisPos(p.gnSectionIndex[1]);
    EXPECT_NEAR(last[0], 2, 1e-6);
    EXPECT_NEAR(last[1], 4, 1e-6);
    EXPECT_GT(p.cOutLineBuffer.GetLogicalBufferSize(), 0);

    // Without section times the line times of the rows come back.
    Param q;
    // The targets can be reused because the call leaves gcTarget unchanged, unlike the section
    // members.
    q.gcTarget = p.gcTarget;
    ASSERT_EQ(a.Inv_Outline2AxisPos2(q), 1);
    EXPECT_EQ(q.gfSectionTime.GetSize(), q.cAxisPos.GetRowCount());
    EXPECT_GE(q.cAxisPos.GetRowCount(), 2);
    // Indices need section times.
    Param r;
    r.gcTarget = p.gcTarget;
    r.gnSectionIndex = I({0});
    ReportOf([&] { a.Inv_Outline2AxisPos2(r); });
}

TEST(CoordConv2Outline, OutsideTheRangeLeavesTheResultsAlone) {
    const Conv2 a = Loaded(ChainB());
    Param p;
    // The points lie at x = 0, 3 and 6 with each axis held to -1..1, so the first pose fits and
    // the second does not.
    for (int i = 0; i < 3; ++i) p.gcTarget.Add(MakeTarget({V3(0, 1, 0)}, {P3(3 * i, 0, 0)}));
    p.cLimit.gfMinAxisPos = A({-1, -1, -1, -1, -1});
    p.cLimit.gfMaxAxisPos = A({1, 1, 1, 1, 1});
    p.gfSectionTime = A({0, 1, 2});
    p.gnSectionIndex = I({1});
    // Recognisable values are put into the result members first; with empty ones, a call that
    // cleared them would go unnoticed.
    p.cAxisPos.CreateMatrix(1, 1);
    p.cAxisPos(0, 0) = 7;
    p.cOutLineBuffer.SetBuffer("ab", 2);
    EXPECT_EQ(a.Inv_Outline2AxisPos2(p), 0);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(p.strMsg.GetBuffer(), p.strMsg.GetLength())),
              "输入的位置受限于输入轴限位 , 无解");
    EXPECT_EQ(p.cAxisPos.GetRowCount(), 1);
    EXPECT_EQ(p.cAxisPos(0, 0), 7);
    EXPECT_EQ(p.gfSectionTime, A({0, 1, 2}));
    EXPECT_EQ(p.gnSectionIndex, I({1}));
    EXPECT_EQ(p.cOutLineBuffer.GetLogicalBufferSize(), 2);

    // Pose by pose: the first pose without solution ends it.
    CMyArray<CMyArray<double>> out;
    SetMessageBoxCapture(true);
    EXPECT_EQ(a.Inv_Outline2AxisPos(nullptr, p.cLimit, p.gcTarget, out), 0);
    SetMessageBoxCapture(false);
    TakeCapturedMessageBoxes();
    // The list has its full size although the loop ended at the second pose, whose empty entry
    // marks the failure.
    EXPECT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[1].GetSize(), 0);
}

TEST(CoordConv2Outline, SmoothPathOfChainB) {
    const Conv2 b = Loaded(ChainB());
    const int count = 200;
    Param p;
    p.gcTarget = HelixPath(count);
    for (int i = 0; i < count; ++i) {
        p.gfSectionTime.Add(0.05 * i);
        // Each pose gets its own index, so that the row belonging to any pose can be found after
        // the call.
        p.gnSectionIndex.Add(i);
    }
    // Both inverses start from this same reference, which keeps their solutions comparable; its
    // first value equals the x of the first helix point.
    p.cLimit.gfRefAxisPos = A({10, 0, 0, 0, 0});
    ASSERT_EQ(b.Inv_Outline2AxisPos2(p), 1) << Utf16ToUtf8(std::u16string(p.strMsg.GetBuffer(), p.strMsg.GetLength()));
    const int rows = p.cAxisPos.GetRowCount();
    ASSERT_EQ(p.cAxisPos.GetColCount(), 5);
    ASSERT_EQ(p.gfSectionTime.GetSize(), rows);
    for (int l = 0; l < rows; ++l) {
        CMyArray<double> q;
        q.SetData(p.cAxisPos(l), 5);
        const Target t = b.Conv_RotateUnitRound(q, nullptr);
        double best = 1e300;
        int segment = 1;
        // Segment i joins poses i - 1 and i. The nearest one is remembered because the vector
        // check below needs the poses at its ends.
        for (int i = 1; i < count; ++i) {
            const double d = SegmentDistance(t.Point[0], p.gcTarget[i - 1].Point[0], p.gcTarget[i].Point[0]);
            if (d < best) {
                best = d;
                segment = i;
            }
        }
        // The bound is the position error given to the convertor, with 1e-9 added for rounding.
        EXPECT_LT(best, 0.01 + 1e-9) << "row " << l;
        // The tool vector stays between the vectors of that segment's ends,
        // within the arc error.
        const V3 a = p.gcTarget[segment - 1].Vector[0], b2 = p.gcTarget[segment].Vector[0];
        auto angle = [](const V3& x, const V3& y) {
            const double c = x.DotProduct(y) / std::sqrt(x.GetSquaredLength() * y.GetSquaredLength());
            // Rounding can push the cosine of parallel vectors just past 1, where acos would
            // return NaN.
            return std::acos(std::min(1.0, std::max(-1.0, c)));
        };
        const double span = angle(a, b2);
        // A vector on the arc between both ends has angles that add up to the span. Straying from
        // it by at most 0.001 lengthens each angle by no more than that, hence the factor 2.
        EXPECT_LT(angle(t.Vector[0], a) + angle(t.Vector[0], b2), span + 2 * 0.001) << "row " << l;
    }

    // Pose by pose, the same solutions at the input poses.
    CMyArray<CMyArray<double>> byPose;
    ASSERT_EQ(b.Inv_Outline2AxisPos(nullptr, p.cLimit, p.gcTarget, byPose), 1);
    ASSERT_EQ(p.gnSectionIndex.GetSize(), count);
    for (int i = 0; i < count; i += 13) {
        // gnSectionIndex[i] is the row of pose i by now, since outline rows need not coincide with
        // pose numbers.
        const double* row = p.cAxisPos(p.gnSectionIndex[i]);
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(row[j], byPose[i][j], 1e-6) << "pose " << i << " axis " << j;
    }
}

TEST(CoordConv2Outline, ThreadsShareOneChain) {
    const Conv2 b = Loaded(ChainB());
    auto run = [&b](Param& p) {
        p.gcTarget = HelixPath(40);
        p.cLimit.gfRefAxisPos = A({10, 0, 0, 0, 0});
        return b.Inv_Outline2AxisPos2(p);
    };
    // This result is computed before any thread starts and serves as the yardstick for all eight.
    Param reference;
    ASSERT_EQ(run(reference), 1);
    // Both vectors get their full size up front, so each thread writes to its own element and
    // nothing is moved meanwhile. ok holds int because the elements of a vector<bool> may share a
    // byte.
    std::vector<Param> results(8);
    std::vector<int> ok(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { ok[t] = run(results[t]); });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(ok[t], 1) << t;
        // The comparison is exact, down to the outline bytes: threads that share the chain must
        // not alter each other's results even in the last digit.
        EXPECT_EQ(results[t].cAxisPos == reference.cAxisPos, 1) << t;
        EXPECT_EQ(results[t].gfSectionTime, reference.gfSectionTime) << t;
        EXPECT_EQ(Bytes(results[t].cOutLineBuffer), Bytes(reference.cOutLineBuffer)) << t;
    }
}
