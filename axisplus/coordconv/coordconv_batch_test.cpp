// The batch inverse conversion, its target rows and the axis angles.
#include <cmath>
#include <random>

#include "axisplus/coordconv/convertorcalls_testhelper.h"
#include "basekit/system/tracelog.h"
#include "testsupport/tracelogsince.h"

using namespace coordconv_test;

namespace {

using Pose = CMyArray<Entry>;
using Poses = CMyArray<Pose>;

// Reachable poses of chain B: the forward conversion of random positions
// (turns), the target vector of unit length.
Poses ReachablePoses(const Chain& c, int count, std::mt19937& rng) {
    // The two rotations are drawn in turns, since Conv_RotateUnitRound takes them so: at scale 1,
    // a tilt of 0.2 is 72 degrees and a turn of 0.5 is half a revolution.
    std::uniform_real_distribution<double> slide(-150, 150), turn(-0.5, 0.5), tilt(-0.2, 0.2);
    Poses poses;
    // The elements of a braced list are evaluated left to right, so the draws from rng keep a
    // fixed order; as plain function arguments their order would be unspecified.
    for (int i = 0; i < count; ++i)
        poses.Add(c.Conv_RotateUnitRound(A({slide(rng), slide(rng), slide(rng), turn(rng), tilt(rng)})));
    return poses;
}

}  // namespace

TEST(CoordConvBatch, EqualsTheSingleInversePoseByPoseWithOneUpload) {
    std::mt19937 rng(5489);
    const Chain c = ChainB();
    const Poses poses = ReachablePoses(c, 200, rng);
    // Turns, as the single inverse takes them; the batch wants radians, so the same start goes
    // through Unit2Arc there.
    const CMyArray<double> startTurns = A({10, -10, 5, 0.05, 0.02});
    DEZUvavevUzavurodu controller;
    CRecordingCalls calls(controller);
    CMyArray<CMyArray<double>> result;
    ASSERT_EQ(c.Inv0(calls, poses, c.Unit2Arc(startTurns), result), nullptr);
    // Inv0 loads the chain once and hands over all 200 rows in one conversion, so neither count
    // may grow with the number of poses.
    EXPECT_EQ(calls.Count("BeginSetSpaceCoordinatesConversion"), 1);
    EXPECT_EQ(calls.Count("ConvertSpaceCoordinatesToAxisPos"), 1);
    ASSERT_EQ(result.GetSize(), 200);
    for (int i = 0; i < 200; ++i) {
        CMyArray<double> single;
        // Each single solve starts from startTurns again, not from the previous solution, so no
        // pose depends on the one before it.
        ASSERT_EQ(c.Inv3_RotateUnitRound(controller, poses[i], startTurns, single), nullptr);
        const CMyArray<double> radians = c.Unit2Arc(single);
        ASSERT_EQ(result[i].GetSize(), 5);
        // The tolerance is relative above magnitude 1 and absolute below it: a slide of 150 may
        // differ by 1.5e-10, an angle of 0.3 by 1e-12.
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(result[i][k], radians[k], 1e-12 * std::max(1.0, std::fabs(radians[k]))) << i << "," << k;
    }
}

// A point-with-vector target solves as the same point and vector given as
// two targets: its rows and its upload agree with the convertor's layout.
TEST(CoordConvBatch, AFrameTargetSolvesLikeItsPointAndVector) {
    std::mt19937 rng(5489);
    const Chain split = ChainB();
    const Chain joined = WithFramedTarget(split, 4, V3(0, 1, 0));
    const Poses splitPoses = ReachablePoses(split, 20, rng);
    Poses joinedPoses;
    for (int i = 0; i < splitPoses.GetSize(); ++i) {
        // Starting from the chain's own target keeps its kind, which ConvTarget2Data compares
        // entry by entry; only the point and vector reach the rows.
        Entry j = joined.m_gcOrgTarget[0];
        j.cPoint = splitPoses[i][0].cPoint;
        j.cVector = splitPoses[i][1].cVector;
        Pose pose;
        pose.Add(j);
        joinedPoses.Add(pose);
    }
    DEZUvavevUzavurodu controller;
    CMyArray<CMyArray<double>> a, b;
    ASSERT_EQ(split.Inv0(controller, splitPoses, CMyArray<double>(), a), nullptr);
    ASSERT_EQ(joined.Inv0(controller, joinedPoses, CMyArray<double>(), b), nullptr);
    ASSERT_EQ(a.GetSize(), 20);
    ASSERT_EQ(b.GetSize(), 20);
    // Both chains yield the same six numbers per pose, vector before point, and start from zeros,
    // so the solutions are compared exactly, without a tolerance.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(V(a[i]), V(b[i])) << i;
}

TEST(CoordConvBatch, APoseWithoutSolutionIsReportedAndTracedWithTheResultKept) {
    std::mt19937 rng(5489);
    Chain c = ChainA();
    c.m_gcConv.DelEndData();  // x and y only: z = 0 is all it reaches
    // The scale factors run parallel to the axes, so the list must shrink with them.
    c.m_gfScaleK.DelEndData();
    // The remaining axes are 0 and 1; binding to 1 lets both move the target.
    c.m_gcOrgTarget[0].nBindAxis = 1;
    Poses poses;
    for (int i = 0; i < 4; ++i) poses.Add(c.Conv(A({1.0 * i, 2.0})));
    // Lifts the third pose out of the reachable plane; its zero-based index 2 is the number
    // expected in the message below.
    poses[2][0].cPoint[2] = 7;
    CMyArray<CMyArray<double>> result;
    // A marker row: Inv0 assigns result only after the whole batch has solved, so 42 must survive
    // the failure.
    result.Add(A({42}));
    DEZUvavevUzavurodu controller;
    const WCHAR* text = c.Inv0(controller, poses, CMyArray<double>(), result);
    ASSERT_NE(text, nullptr);
    // The text lives in the controller's message buffer until its next failed conversion, so it is
    // turned into a string of the test's own.
    const std::string utf8 = Utf16ToUtf8(std::u16string(text));
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(utf8.rfind("调用 ConvertSpaceCoordinatesToAxisPos 错误 :iConversionSlot 0 中的 第 2 个点", 0), 0u);
    ASSERT_EQ(result.GetSize(), 1);
    EXPECT_EQ(V(result[0]), std::vector<double>{42});
    const std::string log = zrtest::TraceLogText(TraceLogPath());
    // Only the first line of the message is searched for; without a newline, substr takes the
    // whole text.
    EXPECT_NE(log.find(utf8.substr(0, utf8.find('\n'))), std::string::npos);
    EXPECT_NE(log.find("C_CoordConv_Extend::Inv0"), std::string::npos);
}

TEST(CoordConvBatch, NoPoseGivesAnEmptyResultWithoutTouchingTheConvertor) {
    const Chain c = ChainB();
    CRecordingCalls calls;  // forwards nowhere
    CMyArray<CMyArray<double>> result;
    // A leftover row shows that an empty batch clears the result, whereas a failed one keeps it.
    result.Add(A({1, 2}));
    EXPECT_EQ(c.Inv0(calls, Poses(), CMyArray<double>(), result), nullptr);
    EXPECT_EQ(result.GetSize(), 0);
    EXPECT_TRUE(calls.log.empty());
    // The start values are still checked first.
    EXPECT_EQ(ReportOf([&] { c.Inv0(calls, Poses(), A({1, 2}), result); }), "");

    // A real controller object agrees.
    DEZUvavevUzavurodu controller;
    // The earlier call emptied result, so it needs a row again for the clearing to show.
    result.Add(A({3}));
    EXPECT_EQ(c.Inv0(controller, Poses(), CMyArray<double>(), result), nullptr);
    EXPECT_EQ(result.GetSize(), 0);
}

TEST(CoordConvBatch, RowsOfThePoses) {
    // Vectors come before points whatever the list order: for kinds 2, 3 the row starts with entry
    // 1's vector (8, 9, 10), then entry 0's point (1, 2, 3). Kind 4 adds to both groups and counts
    // 6 towards the width, so kinds 4, 2 give 9.
    struct Case {
        const char* what;
        std::vector<int> kinds;
        int width;
        std::vector<double> row;  // entry t carries point (t, t, t) + (1, 2, 3) and vector (t, t, t) + (7, 8, 9)
    } cases[] = {
        {"kinds 4, 2", {4, 2}, 9, {7, 8, 9, 1, 2, 3, 2, 3, 4}},
        {"kinds 2, 3", {2, 3}, 6, {8, 9, 10, 1, 2, 3}},
        {"kinds 3, 4, 2", {3, 4, 2}, 12, {7, 8, 9, 8, 9, 10, 2, 3, 4, 3, 4, 5}},
    };
    for (const Case& k : cases) {
        Chain c;
        c.AddTranslationAxis(V3(1, 0, 0));
        Pose pose;
        for (int t = 0; t < static_cast<int>(k.kinds.size()); ++t) {
            Entry e;
            e.nType = k.kinds[t];
            e.nBindAxis = 0;
            // Point and vector are both filled whatever the kind, so a value taken from the field
            // a kind does not use would show in the row.
            e.cPoint = P3(t + 1, t + 2, t + 3);
            e.cVector = V3(t + 7, t + 8, t + 9);
            c.AddOrgTarget(e);
            pose.Add(e);
        }
        Poses poses;
        poses.Add(pose);
        // The second copy shows that rows follow each other without a gap while the width stays
        // that of one pose.
        poses.Add(pose);
        CMyArray<double> rows;
        int width = 0;
        c.ConvTarget2Data(poses, rows, width);
        EXPECT_EQ(width, k.width) << k.what;
        std::vector<double> twice = k.row;
        twice.insert(twice.end(), k.row.begin(), k.row.end());
        EXPECT_EQ(V(rows), twice) << k.what;

        Poses wrongKind = poses;
        // Swaps in 2 or 3, whichever differs from the chain's kind; it is still a valid target
        // kind, so only the comparison with the chain can object.
        wrongKind[1][0].nType = k.kinds[0] == 2 ? 3 : 2;
        EXPECT_EQ(ReportOf([&] { c.ConvTarget2Data(wrongKind, rows, width); }), "") << k.what;
        Poses wrongCount = poses;
        wrongCount[0].DelEndData();
        EXPECT_EQ(ReportOf([&] { c.ConvTarget2Data(wrongCount, rows, width); }), "") << k.what;
    }
    Chain badTarget;
    badTarget.AddTranslationAxis(V3(1, 0, 0));
    badTarget.AddOrgTargetPoint(0, P3(0, 0, 0));
    // Kind 1 is a rotation axis, not a target. The chain's kinds are checked before the loop over
    // poses, so an empty batch is enough to reach that check.
    badTarget.m_gcOrgTarget[0].nType = 1;
    CMyArray<double> rows;
    int width = 0;
    EXPECT_EQ(ReportOf([&] { badTarget.ConvTarget2Data(Poses(), rows, width); }), "");
}

TEST(CoordConvBatch, AnglesBetweenAxes) {
    auto arcs = [](std::vector<std::vector<double>> dirs) {
        Chain c;
        // Adding an axis normalises its direction, so the lengths given here do not affect the
        // angles.
        for (auto& d : dirs) c.AddTranslationAxis(V3(d[0], d[1], d[2]));
        return V(c.CalAllAxisArc());
    };
    const std::vector<double> xyz = arcs({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_EQ(xyz.size(), 3u);
    for (double a : xyz) EXPECT_DOUBLE_EQ(a, kPi / 2);
    // Fewer than two axes form no pair, so the list is empty.
    EXPECT_TRUE(arcs({{1, 0, 0}}).empty());
    EXPECT_TRUE(arcs({}).empty());
    EXPECT_EQ(arcs({{0, 2, 0}, {0, 1, 0}}), std::vector<double>{0});
    EXPECT_EQ(arcs({{0, 0, 1}, {0, 0, -1}}), std::vector<double>{kPi});
    // Slanted parallel axes: their unit vectors' dot product rounds past 1
    // (1 + 2^-52 for (1, 1, 1)), which is still the angle 0, not NaN.
    EXPECT_EQ(arcs({{1, 1, 1}, {1, 1, 1}}), std::vector<double>{0});
    // The opposite case: a dot product just below -1 is clamped to -1, so acos gives exactly pi.
    EXPECT_EQ(arcs({{1, 1, 1}, {-1, -1, -1}}), std::vector<double>{kPi});
    // Pair order (0,1), (0,2), (1,2).
    const std::vector<double> mixed = arcs({{1, 0, 0}, {1, 1, 0}, {-1, 0, 0}});
    ASSERT_EQ(mixed.size(), 3u);
    // The dot product is 1/sqrt(2), about 0.7071, for pair (0,1) and its negative for (1,2), hence
    // pi/4 and 3 pi/4; the root is rounded, so a small tolerance is allowed.
    EXPECT_NEAR(mixed[0], kPi / 4, 1e-15);
    EXPECT_NEAR(mixed[1], kPi, 1e-15);
    EXPECT_NEAR(mixed[2], 3 * kPi / 4, 1e-15);
}
