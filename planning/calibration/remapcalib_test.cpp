/*
 * Checks the rigid remap search against answers known in advance: the identity, Eigen's
 * closed-form solution for random motions, a half turn and a target that cannot be reached
 * exactly. The tests go through Calibrate, which sets up a new planning state for each call, so
 * the runs do not influence each other. The last test pins which error each unusable input raises.
 */
#include "planning/calibration/remapcalib.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate.h"

namespace {

struct Remap {
    double R[9], T[3], dev;
    int iterations;
};

// The state is initialised anew here because the search draws from its generator; with a shared
// state a second call would continue the sequence and could end at slightly different values.
Remap Calibrate(const CEmxReal& A, const CEmxReal& B) {
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    Remap r{};
    CalibrationSpaceCoordnateRemap(&sd, A, B, r.R, r.T, r.dev, &r.iterations);
    return r;
}

CEmxReal FromEigen(const Eigen::Matrix3Xd& m) {
    CEmxReal c;
    // Eigen stores this matrix column by column by default, the layout CEmxReal uses too, so the
    // values go over without reordering.
    c.Assign(3, static_cast<int>(m.cols()), m.data());
    return c;
}

}  // namespace

TEST(SpaceRemapCalibration, SourceEqualToTargetGivesTheIdentityAfter1002Iterations) {
    const CEmxReal A(3, 4, {1, 2, 3, -1, 0.5, 2, 0, 0, 1, 4, -2, 0.25});
    const Remap r = Calibrate(A, A);
    EXPECT_EQ(r.iterations, 1002);
    // Entries 0, 4 and 8 form the diagonal of a column-major 3 x 3 matrix. The comparison is exact
    // because the search starts at the identity, which already fits perfectly.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r.R[k], k % 4 == 0 ? 1.0 : 0.0) << k;
    for (double t : r.T) EXPECT_EQ(t, 0.0);
    EXPECT_EQ(r.dev, 0.0);
}

TEST(SpaceRemapCalibration, SeededRigidMotionsMatchUmeyama) {
    std::mt19937 gen(5489);
    // Angles up to 1.5 stay below π/2, where the turns about x and z would act about the same axis
    // and the three angles would no longer be unique.
    std::uniform_real_distribution<double> ang(-1.5, 1.5), pos(-10, 10), noise(-1e-3, 1e-3);
    std::uniform_int_distribution<int> count(3, 200);
    int exact = 0, noisy = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int N = count(gen);
        Eigen::Matrix3Xd src(3, N);
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < 3; ++i) src(i, j) = pos(gen);
        // Same order of turns as the model: x first, z last.
        const Eigen::Matrix3d R = (Eigen::AngleAxisd(ang(gen), Eigen::Vector3d::UnitZ()) *
                                   Eigen::AngleAxisd(ang(gen), Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(ang(gen), Eigen::Vector3d::UnitX()))
                                      .toRotationMatrix();
        const Eigen::Vector3d T(pos(gen), pos(gen), pos(gen));
        Eigen::Matrix3Xd dst = (R * src).colwise() + T;
        // Odd trials get noise, so the 200 trials split into 100 exact and 100 noisy ones, the
        // counts expected at the end.
        const bool withNoise = trial % 2 == 1;
        if (withNoise)
            for (int j = 0; j < N; ++j)
                for (int i = 0; i < 3; ++i) dst(i, j) += noise(gen);
        const Remap r = Calibrate(FromEigen(src), FromEigen(dst));
        // The false switches scaling off, leaving the least-squares rigid motion to compare with.
        const Eigen::Matrix4d u = Eigen::umeyama(src, dst, false);
        Eigen::Matrix3d ours;
        for (int k = 0; k < 9; ++k) ours(k % 3, k / 3) = r.R[k];
        const Eigen::Vector3d ourT(r.T[0], r.T[1], r.T[2]);
        if (!withNoise) {
            EXPECT_LT(r.dev, 1e-9) << trial;
            EXPECT_LT((ours - u.topLeftCorner<3, 3>()).cwiseAbs().maxCoeff(), 1e-9) << trial;
            exact += r.dev < 1e-9;
        } else {
            // With noise the sums of squares are compared instead of the matrices: near the
            // minimum the sum changes only with the square of a parameter error, so it is the
            // sharper measure of having reached the optimum.
            const double oursSum = ((ours * src).colwise() + ourT - dst).squaredNorm();
            const double refSum = ((u.topLeftCorner<3, 3>() * src).colwise() + u.topRightCorner<3, 1>() - dst)
                                      .squaredNorm();
            EXPECT_LE(std::fabs(oursSum - refSum), 1e-9 * refSum) << trial;
            noisy += std::fabs(oursSum - refSum) <= 1e-9 * refSum;
        }
    }
    EXPECT_EQ(exact, 100);
    EXPECT_EQ(noisy, 100);
}

TEST(SpaceRemapCalibration, AnglesStayInsideTheirBoundsAndResultsRepeat) {
    // A half turn about z: the angle the search ends at lies within ±(π + 0.1).
    const CEmxReal A(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const CEmxReal B(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, 1});
    const Remap r1 = Calibrate(A, B), r2 = Calibrate(A, B);
    EXPECT_LT(r1.dev, 1e-9);
    const double angle = std::atan2(r1.R[1], r1.R[0]);
    EXPECT_LE(std::fabs(angle), 3.241592653589793);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r1.R[k], r2.R[k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r1.T[k], r2.T[k]);
    EXPECT_EQ(r1.iterations, r2.iterations);
}

// A target no rigid motion reaches: the deviation reported is the largest
// of the remaining differences, not any other one.
TEST(SpaceRemapCalibration, MaxDeviationIsTheLargestRemainingDifference) {
    // The source origin and the last point are 1 apart, their targets about 1.2, so no rigid
    // motion can match both.
    const CEmxReal A(3, 4, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    const CEmxReal B(3, 4, {0.1, 0, 0, 1, 0.02, 0, 0, 1, -0.05, 0.01, 0, 1.2});
    const Remap r = Calibrate(A, B);
    double largest = 0, smallest = 1e300;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) {
            // The model is written out again here, so the check does not lean on
            // SpaceRemapGenCurY.
            const double y = r.R[i] * A.At(0, j) + r.R[i + 3] * A.At(1, j) + r.R[i + 6] * A.At(2, j) + r.T[i];
            largest = std::fmax(largest, std::fabs(y - B.At(i, j)));
            smallest = std::fmin(smallest, std::fabs(y - B.At(i, j)));
        }
    // Makes sure the differences are spread out; if they were nearly equal, reporting the wrong
    // one would go unnoticed.
    ASSERT_GT(largest, 2 * smallest + 1e-3);
    EXPECT_NEAR(r.dev, largest, 1e-9 * (1 + largest));
}

TEST(SpaceRemapCalibration, TargetOfAnotherSizeOrNoPointsIsARunTimeError) {
    const CEmxReal A(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(RaisesReport([&] { Calibrate(A, CEmxReal(3, 3)); }));
    EXPECT_TRUE(RaisesReport([&] { Calibrate(CEmxReal(3, 0), CEmxReal(3, 0)); }));
    // Each refusal with its own error, before the search starts.
    const struct {
        CEmxReal A, B;
        const char* text;
    } cases[] = {
        {CEmxReal(2, 3, {1, 2, 3, 4, 5, 6}), CEmxReal(3, 2), "Size mismatch error on dimension 1: expected 3, but actual size is 2."},
        {A, CEmxReal(3, 3), "Size mismatch error on dimension 1: expected 6, but actual size is 9."},
        {CEmxReal(3, 0), CEmxReal(3, 0), "If the working dimension of MAX or MIN is variable in length"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(RaisesReport([&] { Calibrate(c.A, c.B); }, &text));
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
}
