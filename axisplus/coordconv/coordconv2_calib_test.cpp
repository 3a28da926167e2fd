// Optic-centre calibration of the convertor-form chain (fit, seam of the
// search, cache and store) and the rigid transfer of targets.
#include <Eigen/Dense>

#include "axisplus/coordconv/coordconv2_calib_testhelper.h"

using namespace coordconv2_test;

namespace {

// Translations x, y, z and one rotation about z through the origin; tool
// point (1, 0, 0) and vector (0, 1, 0). sign -1 reverses the rotation axis.
Conv2 OneRotationChain(double sign) {
    // Axis order fixes the layout of every pose for this chain: values 0 to 2 are translations and
    // value 3 is the rotation, in turns.
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddTranslationAxis(V3(0, 0, 1));
    c.AddRotateAxis(V3(0, 0, sign), P3(0, 0, 0));
    c.AddOrgTargetPoint(-1, P3(1, 0, 0));
    c.AddOrgTargetVector(-1, V3(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1});
    return Loaded(c);
}

// Values stay within 0.4 of zero, so a rotation axis fed from here turns less than half a turn
// either way.
Poses SomePoses(int count, int dims, std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-0.4, 0.4);
    Poses p;
    for (int j = 0; j < count; ++j) {
        CMyArray<double> row;
        for (int k = 0; k < dims; ++k) row.Add(d(rng));
        p.Add(row);
    }
    return p;
}

}  // namespace

// Each pose places the tool point at mark - u * s and looks along u, so all lines of sight meet in
// the mark and the fit error is only rounding. Depth along the line is known only up to a common
// shift, hence the comparison with the depths less their mean: depths 2, 4 and 9 have mean 5 and
// give -3, -1 and 4, which sum to 0.
TEST_F(Conv2OpticCal, ExactPosesGiveTheMarkAndTheDepths) {
    std::mt19937 rng(5489);
    // The generator runs on between the two rounds, so the second set of poses differs from the
    // first and cannot be answered from the cache.
    for (const int count : {13, 4}) {
        SCOPED_TRACE(count);
        Conv2 c = Loaded(ChainC());
        const ExactPoses ex = MakeExactPoses(count, rng);
        ASSERT_EQ(ex.poses.GetSize(), count);
        Result r;
        ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
        EXPECT_TRUE(TakeBoxes().empty());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cTargetPoint[k], kMark[k], 1e-6);
        EXPECT_LT(r.fMaxAbsError, 1e-6);
        ASSERT_EQ(r.gfViewDistanceError.GetSize(), count);
        double mean = 0, sum = 0;
        for (double d : ex.depths) mean += d / count;
        for (int j = 0; j < count; ++j) {
            EXPECT_NEAR(r.gfViewDistanceError[j], ex.depths[j] - mean, 1e-6) << j;
            sum += r.gfViewDistanceError[j];
        }
        EXPECT_NEAR(sum, 0.0, 1e-9);
        // The corrected tool point moves along the tool vector (0, 1, 0) by the negative mean
        // depth, the part that the distance errors leave out.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cModifyOrgTargetPoint[k], V3(0, -mean, 0)[k], 1e-6);
        // The pose matrix is kept in radians.
        ASSERT_EQ(c.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), count);
        // Column 0 is a rotation, so 0.25 turns would be stored as pi / 2. Column 2 is a
        // translation and must come through unchanged, which is why it is compared exactly.
        EXPECT_NEAR(c.m_cMatx_ModifyTarget_OpticCenter(1, 0), ex.poses[1][0] * 2 * kPi, 1e-15);
        EXPECT_EQ(c.m_cMatx_ModifyTarget_OpticCenter(1, 2), ex.poses[1][2]);
        EXPECT_EQ(c.m_cResult_ModifyTarget_OpticCenter.cTargetPoint[2], r.cTargetPoint[2]);
    }
    // One search for each pose count; the counter is reset in SetUp and not between the rounds.
    EXPECT_EQ(g_searchCalls, 2);
}

TEST_F(Conv2OpticCal, ThreePosesShowTheBoxAndBrokenPosesAreReports) {
    std::mt19937 rng(5489);
    Conv2 c = Loaded(ChainC());
    const ExactPoses ex = MakeExactPoses(3, rng);
    Result r;
    // Marker values that show which fields a refused call leaves alone: the target point keeps
    // them, while the error becomes NaN.
    r.cTargetPoint = P3(7, 8, 9);
    EXPECT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"输入姿态数量应大于 4 ."});
    EXPECT_TRUE(std::isnan(r.fMaxAbsError));
    EXPECT_EQ(r.cTargetPoint[0], 7);
    // The count is refused before any search, and nothing enters the cache.
    EXPECT_EQ(g_searchCalls, 0);
    EXPECT_EQ(coordconv2_optic::Cache().chains.GetSize(), 0);

    Poses shortPose = ex.poses;
    // With this row there are four poses, enough for a fit, so the row's length is what gets
    // reported.
    shortPose.Add(A({0, 0, 0, 0}));  // four values on a five-axis chain
    Poses allShort;
    // These rows agree with each other in length, so the report has to come from comparing them
    // with the chain's axis count.
    for (int j = 0; j < 5; ++j) allShort.Add(A({0, 0, 0, 0}));
    Poses empty;
    empty.Add(CMyArray<double>());
    for (const Poses& p : {Poses(), shortPose, allShort, empty})
        EXPECT_NE(ReportOf([&] { c.CalTargetPoint_OpticCenter(p, V3(0, 1, 0), r); }), "<none>");
}

// Depths that spread only a few times the fit's error are too shallow: the
// box shows the numbers and the result keeps the first fit.
TEST_F(Conv2OpticCal, ADepthSpreadOfLessThanTenErrorsShowsTheDepthBox) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> unit(-1, 1);
    CMyArray<CMyArray<Entry>> targets;
    for (int j = 0; j < 8; ++j) {
        V3 u;
        // Draws again while the vector is short, so that Norm never divides by a length near zero.
        do u = V3(unit(rng), unit(rng), unit(rng));
        while (u.GetSquaredLength() < 0.1);
        u.Norm();
        // Depths alternate between 5.01 and 4.99, which puts each one 0.01 from the mean of 5.
        const double s = 5 + (j % 2 ? 0.01 : -0.01);                          // a spread of 0.01
        // The lines of sight miss the mark by up to 0.002 in each coordinate and no longer share
        // one point. This gives the fit an error to weigh the spread against; with exact poses the
        // ratio would be huge and no box would appear.
        const V3 miss(0.002 * unit(rng), 0.002 * unit(rng), 0.002 * unit(rng));  // aimed off the mark
        CMyArray<Entry> pose;
        pose.Add(PointEntry(P3(kMark + miss + u * -s)));
        pose.Add(VectorEntry(u));
        targets.Add(pose);
    }
    DEZUvavevUzavurodu controller;
    Poses radians, poses;
    ASSERT_EQ(ChainC().Inv0(controller, targets, CMyArray<double>(), radians), nullptr);
    for (int j = 0; j < radians.GetSize(); ++j) {
        CMyArray<double> p = radians[j];
        // Inv0 answers in radians, but the calibration takes axis units, where the two rotation
        // axes count in turns.
        p[0] /= 2 * kPi;
        p[1] /= 2 * kPi;
        poses.Add(p);
    }
    Conv2 c = Loaded(ChainC());
    Result r;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(poses, V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 1);
    double spread = 0;
    for (int j = 0; j < r.gfViewDistanceError.GetSize(); ++j)
        spread = std::max(spread, std::fabs(r.gfViewDistanceError[j]));
    // The deciding ratio, rebuilt from the returned result: a spread of 0.01 with an error of
    // 0.002 would give 5, which is below ten.
    const double ratio = spread / r.fMaxAbsError;
    // Both bounds guard the test itself: the random data has to land in the shallow range, or the
    // box below would prove nothing.
    ASSERT_GT(ratio, 1.0);
    ASSERT_LE(ratio, 10.0);
    // Built from the returned numbers, so the figures shown in the box must be those of the
    // result.
    CMyStringW expected(u"景深不足 .\n\n景深 ");
    expected << spread << u"\n定位误差 " << r.fMaxAbsError << u"\n比 " << ratio;
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Utf16ToUtf8(expected.GetBuffer())});
}

TEST_F(Conv2OpticCal, AVectorTurnedByTheSearchKeepsTheFirstFitAndCachesIt) {
    std::mt19937 rng(5489);
    Conv2 c = Loaded(ChainC());
    const ExactPoses ex = MakeExactPoses(8, rng);
    // Has to be set before the call, because the scripted search reads it when it runs. A turn of
    // 21 degrees is enough for the searched vector to be rejected.
    g_turnDegrees = 21;
    Result r;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"修正向量异常 , 1182 ."});
    EXPECT_EQ(g_searchCalls, 1);
    // The first fit's direction, not the turned one.
    EXPECT_EQ(r.cModifyOrgTargetVector[0], 0.0);
    EXPECT_EQ(r.cModifyOrgTargetVector[1], 1.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cTargetPoint[k], kMark[k], 1e-6);
    // The box does not keep the result out of the cache, and the cached chain holds the first
    // fit's direction as well.
    ASSERT_EQ(coordconv2_optic::Cache().chains.GetSize(), 1);
    EXPECT_EQ(coordconv2_optic::Cache().chains[0].m_cResult_ModifyTarget_OpticCenter.cModifyOrgTargetVector[1], 1.0);
    // The first chain's cache is another one.
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 0);
}

TEST_F(Conv2OpticCal, TheCacheAnswersEqualChainsAndPosesAcrossRestarts) {
    std::mt19937 rng(5489);
    Conv2 c = Loaded(ChainC());
    const ExactPoses ex = MakeExactPoses(6, rng);
    Result first;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), first), 1);
    ASSERT_EQ(g_searchCalls, 1);

    // A separate object with equal content: the cache matches chains and poses by value, so the
    // search count stays at 1.
    Conv2 again = Loaded(ChainC());
    Result hit;
    ASSERT_EQ(again.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), hit), 1);
    EXPECT_EQ(g_searchCalls, 1);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(hit.cTargetPoint[0], first.cTargetPoint[0]);
    EXPECT_EQ(hit.fMaxAbsError, first.fMaxAbsError);
    // A hit fills only the caller's result; the chain's own member still holds its initial NaN.
    EXPECT_TRUE(std::isnan(again.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError));

    // Memory is emptied but the file stays, so an unchanged search count now means that the result
    // was read from the store.
    Restart();
    Conv2 later = Loaded(ChainC());
    Result stored;
    ASSERT_EQ(later.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), stored), 1);
    EXPECT_EQ(g_searchCalls, 1);
    EXPECT_EQ(stored.cTargetPoint[1], first.cTargetPoint[1]);
    EXPECT_EQ(stored.gfViewDistanceError.GetSize(), 6);
}

TEST_F(Conv2OpticCal, BeSameConvTellsChainsApart) {
    const Conv2 c = Loaded(ChainC());
    Chain moved = ChainC();
    // Only the tool point differs here; the axes equal those of chain C.
    moved.m_gcOrgTarget[0].cPoint = P3(0, 0, 0.5);
    struct Case {
        const char* name;
        Conv2 other;
        int same;
    };
    const Case cases[] = {
        {"equal", Loaded(ChainC()), 1},
        {"other axis count", Loaded(ChainA()), 0},
        {"other tool point", Loaded(moved), 0},
        {"rotation reversed", OneRotationChain(-1), 0},
    };
    for (const Case& k : cases) EXPECT_EQ(c.BeSameConv(k.other), k.same) << k.name;
    // Half a turn alone cannot tell the reversed rotation axis.
    EXPECT_EQ(OneRotationChain(1).BeSameConv(OneRotationChain(-1)), 0);
    // Half a turn about +z or -z takes the tool point (1, 0, 0) to (-1, 0, 0) alike. A quarter
    // turn separates them: (0, 1, 0) against (0, -1, 0).
    const CMyArray<double> half = A({0, 0, 0, 0.5});
    EXPECT_EQ(OneRotationChain(1).Conv_RotateUnitRound(half, nullptr).BeSame(
                  OneRotationChain(-1).Conv_RotateUnitRound(half, nullptr)),
              1);
}

TEST_F(Conv2OpticCal, AReversedRotationAxisComputesItsOwnResult) {
    std::mt19937 rng(7);
    // Both chains get the same poses, so the rotation's sense is all that can keep their cache
    // entries apart.
    const Poses poses = SomePoses(6, 4, rng);
    Conv2 forward = OneRotationChain(1);
    Result a;
    ASSERT_EQ(forward.CalTargetPoint_OpticCenter(poses, V3(0.3, 1, 0.5), a), 1);
    Conv2 reversed = OneRotationChain(-1);
    Result b;
    ASSERT_EQ(reversed.CalTargetPoint_OpticCenter(poses, V3(0.3, 1, 0.5), b), 1);
    // A second search and a second entry show that the reversed chain was not handed the forward
    // chain's result.
    EXPECT_EQ(g_searchCalls, 2);
    EXPECT_EQ(coordconv2_optic::Cache().chains.GetSize(), 2);
    // What the reversed chain computes alone.
    coordconv2_optic::ResetCacheForTest();
    CAutoSaveVar2File::ResetForTest();
    // A new file as well as an empty cache: with the old store, the result could be read back
    // instead of computed.
    CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(m_dir + "/alone.dat").c_str());
    Result alone;
    ASSERT_EQ(OneRotationChain(-1).CalTargetPoint_OpticCenter(poses, V3(0.3, 1, 0.5), alone), 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.cTargetPoint[k], alone.cTargetPoint[k], 1e-12);
    // The two results must really differ, otherwise the comparison above would also pass after a
    // mix-up.
    EXPECT_GT((a.cTargetPoint - b.cTargetPoint).GetLength(), 1e-3);
}

TEST_F(Conv2OpticCal, TheTwentySecondResultDropsTheOldest) {
    std::mt19937 rng(5489);
    Conv2 c = Loaded(ChainC());
    const ExactPoses ex = MakeExactPoses(5, rng);
    auto variant = [&](int i) {
        Poses p = ex.poses;
        // A shift of 0.001 in one translation is enough to make a new key; variant 0 is the
        // unshifted set.
        p[0][2] += 0.001 * i;
        return p;
    };
    Result r;
    // After 22 results the cache holds variants 1 to 21, and variant 0, the oldest, is gone.
    for (int i = 0; i < 22; ++i) ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(i), V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 22);
    EXPECT_EQ(coordconv2_optic::Cache().chains.GetSize(), 21);
    Restart();
    // Asked before variant 0, because recomputing that one pushes another entry out of the full
    // cache. The steady count shows that the store kept variant 1.
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(1), V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 22);
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(0), V3(0, 1, 0), r), 1);
    // Variant 0 was dropped from the store too, so it needs a new search, and the size stays at
    // 21.
    EXPECT_EQ(g_searchCalls, 23);
    EXPECT_EQ(coordconv2_optic::Cache().chains.GetSize(), 21);
}

TEST(Conv2TargetTransfer, PointsMoveRigidlyAndVectorsFollowTheSecondFrame) {
    const Conv2 c = Loaded(ChainB());
    const CMyArray<double> a = A({0.3, -1, 2, 0.1, 0.2});
    const CMyArray<double> b = A({-2, 0.5, 1, -0.35, 0.05});

    P3 same(1, 2, 3);
    // With equal poses the way into the first frame and out of the second cancel, so a point stays
    // where it is.
    c.TargetTransfer(a, a, same);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(same[k], P3(1, 2, 3)[k], 1e-12);

    // The forward frames at both poses, composed with Eigen.
    const Target frameTarget = MakeTarget({V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)}, {P3(0, 0, 0)});
    auto frameAt = [&](const CMyArray<double>& pos, Eigen::Matrix3d& r, Eigen::Vector3d& o) {
        // Works on a copy, so the target of the chain under test is not replaced.
        Conv2 f(c);
        f.OrgTarget = frameTarget;
        const Target t = f.Conv_RotateUnitRound(pos, nullptr);
        for (int k = 0; k < 3; ++k) {
            const V3 v = t.Vector[k].GetNormVector();
            // The images of the three unit vectors are the columns of the rotation, and the image
            // of the origin is the translation.
            r.col(k) = Eigen::Vector3d(v[0], v[1], v[2]);
        }
        o = Eigen::Vector3d(t.Point[0][0], t.Point[0][1], t.Point[0][2]);
    };
    Eigen::Matrix3d ra, rb;
    Eigen::Vector3d oa, ob;
    frameAt(a, ra, oa);
    frameAt(b, rb, ob);

    Target t = MakeTarget({V3(0, 0, 2)}, {P3(1, 2, 3), P3(-4, 0.5, 7)});
    const double before = (t.Point[0] - t.Point[1]).GetLength();
    // The transfer overwrites its argument, so the input is kept for the expected values.
    const Target given = t;
    c.TargetTransfer2(a, b, t);
    EXPECT_NEAR((t.Point[0] - t.Point[1]).GetLength(), before, 1e-9);
    for (int p = 0; p < 2; ++p) {
        const Eigen::Vector3d q(given.Point[p][0], given.Point[p][1], given.Point[p][2]);
        // A point is taken into the frame at pose a by the transposed rotation, then out again
        // through the frame at pose b.
        const Eigen::Vector3d want = ob + rb * ra.transpose() * (q - oa);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.Point[p][k], want[k], 1e-9) << p;
    }
    // Vectors are read as already given in the tool frame: only the second rotation applies,
    // without undoing the first. The input length of 2 shows that they are not normalised.
    const Eigen::Vector3d vWant = rb * Eigen::Vector3d(0, 0, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.Vector[0][k], vWant[k], 1e-12);
}
