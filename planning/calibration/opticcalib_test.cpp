/*
 * Checks the optic calibration from the inside out: first the flattening of the three parts, then
 * the objective on its own, then the whole search. Rig supplies a chain and eight poses for which
 * the right answer is known, and DataFor turns a candidate optic into the record the objective
 * reads. The search test starts near that answer and runs twice, to check accuracy and exact
 * repetition.
 */
#include "planning/calibration/opticcalib.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/kinematics/chain_testhelper.h"
#include "planning/search/threadstate.h"

namespace {

CEmxReal Col3(double x, double y, double z) { return CEmxReal(3, 1, {x, y, z}); }

// Two rotary axes through U and a slide along the line of sight: every pose
// keeps U on the line through P along V.
struct Rig {
    Eigen::Vector3d U{1, 2, 0.5}, V, P;
    CSerialAxisConnectData chain;
    CEmxReal poses;
    Rig() {
        V = Eigen::Vector3d(0.3, -0.2, 1).normalized();
        // The centre lies 2 units before U on the line. Any other point of that line gives the
        // same distances, so the search test compares direction and fixed point with the rig but
        // not the centre.
        P = U - 2 * V;
        const CSerialAxisConnectInvertTransformData c =
            Chain({{true, {0, 0, 1}, U}, {true, {1, 0, 0}, U}, {false, V, {0, 0, 0}}}, {}, {}, {}, {});
        chain = c;
        // A fixed seed gives every Rig the same eight poses, which the repeated runs rely on.
        std::mt19937 gen(5489);
        std::uniform_real_distribution<double> a(-1, 1), s(-0.5, 0.5);
        poses = CEmxReal(3, 8);
        for (int i = 0; i < 8; ++i) {
            poses.At(0, i) = a(gen);
            poses.At(1, i) = a(gen);
            poses.At(2, i) = s(gen);
        }
    }
};

// The flattening is called for the pack data it fills; X is dropped because the tests pass their
// own x to the objective.
OpticUserData DataFor(const Rig& rig, const CEmxReal& v, const CEmxReal& p, const CEmxReal& u, const CEmxReal& poses) {
    OpticUserData d;
    CEmxReal X;
    CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(v, p, u, X, d.pack);
    // Assigns the base part alone, so the user vector and point fields of td are set separately
    // below.
    static_cast<CSerialAxisConnectData&>(d.td) = rig.chain;
    d.td.OrgUserVectors = v;
    d.td.OrgUserVectorsK = CEmxReal(1, 1, {3});
    d.td.iSeriesOrgUserVectorsGroup = CEmxReal(1, 1, {1});
    d.td.OrgUserPoints = p;
    d.td.OrgUserPointsK = CEmxReal(1, 1, {3});
    d.td.iSeriesOrgUserPointsGroup = CEmxReal(1, 1, {1});
    d.RotateArcOrBasisLenOfOpticCenterList = poses;
    return d;
}

}  // namespace

TEST(OpticCalibration, FlatCodeHoldsTheThreePartsInOrderAndUnpacksExactly) {
    CEmxReal X;
    OpticPackData pack;
    CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(Col3(1, 2, 3), Col3(4, 5, 6), Col3(7, 8, 9), X, pack);
    ASSERT_EQ(X.Rows(), 9);
    ASSERT_EQ(X.Cols(), 1);
    // The inputs count from 1 to 9, so a swapped part or element shows up as a wrong number.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(X[k], k + 1);
    EXPECT_EQ(pack.TotalCount, 9);
    ASSERT_EQ(pack.iSection_2_PackData.size(), 3u);
    EXPECT_EQ(pack.iSection_2_PackData[1].Size[0], 3);
    EXPECT_EQ(pack.iSection_2_PackData[1].Count, 3);
    CEmxReal v, p, u;
    CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(pack, X, v, p, u);
    EXPECT_TRUE(v.SameAs(Col3(1, 2, 3)));
    EXPECT_TRUE(p.SameAs(Col3(4, 5, 6)));
    EXPECT_TRUE(u.SameAs(Col3(7, 8, 9)));
    // A flat code that is not consumed exactly is refused.
    CEmxReal longer(10, 1);
    // rfind with position 0 yields 0 only when the text begins with the given words, so the rest
    // of the message stays free. Here 9 of 10 values are consumed and one is left.
    EXPECT_EQ(PlanningFailureText([&] { CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(pack, longer, v, p, u); })
                  .rfind("Assertion failed.", 0),
              0u);
    // One element short: refused at the part that runs past it, before it is read.
    EXPECT_EQ(PlanningFailureText([&] { CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(pack, CEmxReal(8, 1), v, p, u); })
                  .rfind("Index exceeds array dimensions. Index value 9 exceeds valid range [1-8]", 0),
              0u);
}

TEST(OpticCalibration, DirectionLengthPenaltyAndPoselessObjective) {
    const Rig rig;
    struct Case {
        double length, penalty;
    } cases[] = {{3, 10000}, {0.25, 625}, {2, 0}, {0.5, 0}, {1, 0}};
    // Length 3 is 1 above the upper limit: 10000·1² = 10000. Length 0.25 is 0.25 below the lower
    // one: 10000·0.0625 = 625. The limits 2 and 0.5 themselves cost nothing.
    for (const Case& k : cases) {
        const CEmxReal v = Col3(0, 0, k.length), p = Col3(0, 0, 0), u = Col3(0, 0, 5);
        const OpticUserData d = DataFor(rig, v, p, u, CEmxReal(3, 0));
        const double x[9] = {0, 0, k.length, 0, 0, 0, 0, 0, 5};
        std::vector<double> y;
        CalibrationInvSerialTranslation_GetYFun(x, 9, d, y);
        ASSERT_EQ(y.size(), 1u);  // no poses: the penalty alone
        EXPECT_DOUBLE_EQ(y[0], k.penalty) << k.length;
    }
    // With the true optic every distance is 0.
    const CEmxReal v = Col3(rig.V[0], rig.V[1], rig.V[2]), p = Col3(rig.P[0], rig.P[1], rig.P[2]),
                   u = Col3(rig.U[0], rig.U[1], rig.U[2]);
    const OpticUserData d = DataFor(rig, v, p, u, rig.poses);
    const double x[9] = {rig.V[0], rig.V[1], rig.V[2], rig.P[0], rig.P[1], rig.P[2], rig.U[0], rig.U[1], rig.U[2]};
    std::vector<double> y;
    CalibrationInvSerialTranslation_GetYFun(x, 9, d, y);
    // Eight poses and the penalty, which is 0 because V has unit length. The entries are squared,
    // so 1e-24 stands for a distance of 1e-12.
    ASSERT_EQ(y.size(), 9u);
    for (double e : y) EXPECT_LT(e, 1e-24);
}

TEST(OpticCalibration, FindsTheCommonPointOfTheLinesOfSightAndRepeats) {
    const Rig rig;
    const int32_t limit = 50;
    auto run = [&] {
        testing::internal::CaptureStderr();
        // Empty names keep state files out, so the second run cannot start from the first one's
        // result. Without a time limit the outcome does not depend on the machine's speed.
        const OpticCalibrationResult r = CalibrationInvSerialTranslation_OpticUserData(
            rig.chain, Col3(0.35, -0.1, 0.9), Col3(rig.P[0] + 0.1, rig.P[1] - 0.1, rig.P[2] + 0.05),
            Col3(rig.U[0] + 0.2, rig.U[1] + 0.1, rig.U[2] - 0.1), rig.poses, &limit, u"", u"", nullptr);
        // Ends the capture; googletest allows one stderr capture at a time, so the second run
        // needs this one closed.
        testing::internal::GetCapturedStderr();
        return r;
    };
    const OpticCalibrationResult a = run();
    EXPECT_LT(a.MaxAbsError, 1e-6) << a.MainLoopCount;
    const Eigen::Vector3d V(a.OpticCenterUserVectors[0], a.OpticCenterUserVectors[1], a.OpticCenterUserVectors[2]);
    EXPECT_NEAR(V.norm(), 1.0, 1e-15);
    // V and -V describe the same line, hence the absolute value of the cosine.
    EXPECT_NEAR(std::fabs(V.dot(rig.V)), 1.0, 1e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.UserPointsOfOpticCenter[k], rig.U[k], 1e-5);
    const OpticCalibrationResult b = run();
    for (int k = 0; k < 3; ++k) {
        // Compared without tolerance: the second run has to reach the very same values, not merely
        // close ones.
        EXPECT_EQ(a.OpticCenterUserVectors[k], b.OpticCenterUserVectors[k]);
        EXPECT_EQ(a.OpticCenterUserPoints[k], b.OpticCenterUserPoints[k]);
        EXPECT_EQ(a.UserPointsOfOpticCenter[k], b.UserPointsOfOpticCenter[k]);
    }
    EXPECT_EQ(a.MaxAbsError, b.MaxAbsError);
    EXPECT_EQ(a.MainLoopCount, b.MainLoopCount);
}
