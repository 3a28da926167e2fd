#include "planning/kinematics/outline_inverse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/kinematics/chain_testhelper.h"
#include "planning/kinematics/forward.h"

namespace {

using Block = PlanningStateFixture;

const Eigen::Vector3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);

// A one-segment outline of straight sections: coordinate k goes from a[k] to b[k] over line time T.
CEmxReal Straight(std::vector<double> a, std::vector<double> b, double T) {
    const int d = static_cast<int>(a.size());
    CEmxReal o(1 + 6 * d, 1);
    o[0] = T;
    for (int k = 0; k < d; ++k) {
        o[6 * k + 5] = (b[k] - a[k]) / T;
        o[6 * k + 6] = a[k];
    }
    return o;
}

// A quarter circle of radius r in the x-y plane as one quintic segment per
// coordinate (Taylor polynomials of cos and sin in the angle t / r).
CEmxReal QuarterCircle(double r) {
    const double T = r * M_PI / 2;
    CEmxReal o(1 + 18, 1);
    o[0] = T;
    // x = r cos(t / r), y = r sin(t / r), highest power first.
    const double c[6] = {0, 1 / (24 * std::pow(r, 3)), 0, -1 / (2 * r), 0, r};
    const double s[6] = {1 / (120 * std::pow(r, 4)), 0, -1 / (6 * r * r), 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        o[1 + i] = c[i];
        o[7 + i] = s[i];
    }
    return o;
}

CSerialAxisConnectInvertTransformData Slides() {
    return Chain({{false, X, O}, {false, Y, O}, {false, Z, O}}, {{0, 0, 1}}, {3}, {{0, 0, 0}}, {3});
}

struct Out {
    CEmxReal par;
    int solved = -1;
    double fail = -2;
};

}  // namespace

TEST(OutlineInverse, StraightTargetOnSlidesTakesOnePass) {
    Block b;
    auto c = Slides();
    Out o;
    InvOutLineSerialTranslation(&b.sd, c, CEmxReal(1, 3), 0.01, 1e-6, Straight({0, 0, 1}, {0, 0, 1}, 5),
                                Straight({0, 0, 0}, {1, 2, 3}, 5), 0, o.par, o.solved, o.fail);
    EXPECT_EQ(o.solved, 1);
    EXPECT_EQ(o.fail, -1);
    EXPECT_EQ(o.par.Rows(), 19);
    EXPECT_EQ(o.par.Cols(), 1);
    // beReserveKeyPoint with a one-segment outline behaves alike.
    Out k;
    InvOutLineSerialTranslation(&b.sd, c, CEmxReal(1, 3), 0.01, 1e-6, Straight({0, 0, 1}, {0, 0, 1}, 5),
                                Straight({0, 0, 0}, {1, 2, 3}, 5), 1, k.par, k.solved, k.fail);
    EXPECT_TRUE(k.par.SameAs(o.par));
}

TEST(OutlineInverse, CurvedTargetIsFollowedWithinTolerances) {
    Block b;
    auto c = Chain({{true, Z, O}, {false, X, O}, {false, Y, O}}, {{1, 0, 0}}, {3}, {{0, 0, 0}}, {3});
    Out o;
    const CEmxReal pts = QuarterCircle(10);
    InvOutLineSerialTranslation(&b.sd, c, CEmxReal(1, 3), 0.01, 1e-3, Straight({1, 0, 0}, {1, 0, 0}, pts[0]), pts, 0,
                                o.par, o.solved, o.fail);
    ASSERT_EQ(o.solved, 1);
    EXPECT_GT(o.par.Cols(), 1);
    // Every check time of the result meets the tolerances.
    CEmxReal tv, tp;
    double t0 = 0;
    for (int k = 0; k < o.par.Cols(); ++k) {
        const double t1 = o.par.At(0, k);
        for (int i = 1; i <= 3; ++i) {
            const double t = t0 + i * (t1 - t0) / 4;
            CEmxReal axis, target;
            GetPositionFromLenPosList(o.par, {t}, axis);
            ForwardSeriesTransform(&b.sd, c, axis.Data(), 3, tv, tp);
            GetPositionFromLenPosList(pts, {t}, target);
            const double d = std::hypot(tp[0] - target[0], tp[1] - target[1], tp[2] - target[2]);
            EXPECT_LE(d, 1e-3) << t;
            EXPECT_LE(std::acos(std::clamp(tv[0], -1.0, 1.0)), 0.01) << t;
        }
        t0 = t1;
    }
}

TEST(OutlineInverse, FailuresAndBadInput) {
    Block b;
    auto c = Slides();
    c.RotateArcOrBasisLenRange = CEmxReal(2, 3, {-1, 1, -1, 1, -1, 1});
    Out o;
    // A first sample that cannot be inverted.
    InvOutLineSerialTranslation(&b.sd, c, CEmxReal(1, 3), 0.01, 1e-6, Straight({0, 0, 1}, {0, 0, 1}, 5),
                                Straight({5, 0, 0}, {5, 1, 0}, 5), 0, o.par, o.solved, o.fail);
    EXPECT_EQ(o.solved, 0);
    EXPECT_EQ(o.fail, 0);
    EXPECT_TRUE(o.par.IsEmpty());
    auto free = Slides();
    const struct {
        const char* what;
        CEmxReal vec, pts;
        double maxArc, maxDist;
        int reserve;
    } cases[] = {
        {"end line times differ", Straight({0, 0, 1}, {0, 0, 1}, 5), Straight({0, 0, 0}, {1, 0, 0}, 4), 0.01, 1e-6, 0},
        {"NaN tolerance", Straight({0, 0, 1}, {0, 0, 1}, 5), Straight({0, 0, 0}, {1, 0, 0}, 5), 0.01, NAN, 0},
        {"negative tolerance", Straight({0, 0, 1}, {0, 0, 1}, 5), Straight({0, 0, 0}, {1, 0, 0}, 5), -1, 1e-6, 0},
        {"zero vector sample", Straight({0, 0, 0}, {0, 0, 1}, 5), Straight({0, 0, 0}, {1, 0, 0}, 5), 0.01, 1e-6, 0},
    };
    for (const auto& k : cases) {
        const std::string text = PlanningFailureText([&] {
            InvOutLineSerialTranslation(&b.sd, free, CEmxReal(1, 3), k.maxArc, k.maxDist, k.vec, k.pts, k.reserve,
                                        o.par, o.solved, o.fail);
        });
        EXPECT_TRUE(StartsWith(text, "Assertion failed.")) << k.what << ": " << text;
    }
    // beReserveKeyPoint with differing segment ends.
    CEmxReal twoSeg(19, 2), twoSegOther(19, 2);
    twoSeg.At(0, 0) = 2;
    twoSeg.At(0, 1) = 5;
    twoSegOther.At(0, 0) = 3;
    twoSegOther.At(0, 1) = 5;
    twoSeg.At(18, 0) = twoSeg.At(18, 1) = 1;  // z of the vector
    EXPECT_TRUE(RaisesReport([&] {
        InvOutLineSerialTranslation(&b.sd, free, CEmxReal(1, 3), 0.01, 1e-6, twoSeg, twoSegOther, 1, o.par, o.solved,
                                    o.fail);
    }));
}

// A tolerance that cannot be met ends at the refinement bound instead of
// hanging: here a bound of 2,000 samples (the 100,000 of the full form take
// minutes; kinematics_bench BM_OutlineInverseUnreachableTolerance runs them).
TEST(OutlineInverse, UnreachableToleranceEndsAtTheBound) {
    Block b;
    auto c = Chain({{true, Z, O}, {false, X, O}, {false, Y, O}}, {{1, 0, 0}}, {3}, {{0, 0, 0}}, {3});
    Out o;
    const CEmxReal pts = QuarterCircle(10);
    constexpr size_t kBound = 2000;
    InvOutLineSerialTranslationWithSampleBound(&b.sd, c, CEmxReal(1, 3), 0.01, 0,
                                               Straight({1, 0, 0}, {1, 0, 0}, pts[0]), pts, 0, kBound, o.par, o.solved,
                                               o.fail);
    EXPECT_EQ(o.solved, 0);
    EXPECT_GE(o.fail, 0);
    EXPECT_FALSE(o.par.IsEmpty());
    EXPECT_LT(static_cast<size_t>(o.par.Cols()), kBound);
}

TEST(OutlineInverse, TwoDimensionalExtensionFormFollowsAPlaneCircle) {
    Block b;
    auto c = Chain({{false, X, O}, {false, Y, O}, {true, Z, O}}, {{1, 0, 0}}, {3}, {{0, 0, 0}}, {3});
    Out o;
    const CEmxReal pts = QuarterCircle(10);
    InvOutLineSerialTranslation(&b.sd, c, Straight({1, 0, 0}, {1, 0, 0}, pts[0]), pts, o.par, o.solved, o.fail);
    ASSERT_EQ(o.solved, 1);
    EXPECT_EQ(o.fail, -1);
    CEmxReal tv, tp, axis, target;
    for (double t = 0; t <= pts[0]; t += pts[0] / 37) {
        GetPositionFromLenPosList(o.par, {t}, axis);
        ForwardSeriesTransform(&b.sd, c, axis.Data(), 3, tv, tp);
        GetPositionFromLenPosList(pts, {t}, target);
        // Between check times the fit stays close to the circle too.
        EXPECT_LT(std::hypot(tp[0] - target[0], tp[1] - target[1], tp[2] - target[2]), 0.01) << t;
    }
}

// Two vectors carried by different connections are orthonormalised apart:
// perpendicular targets of one group would otherwise be bent towards each other.
TEST(OutlineInverse, VectorsOnDifferentConnectionsFormSeparateGroups) {
    Block b;
    // Vector 1 carried by both connections (K = 2), vectors 2 and 3 by the
    // base only: groups {1} and {2, 3}. Grouping 1 with 2 would bend the
    // targets (they are not perpendicular) so no input could meet them.
    auto c = Chain({{true, Z, O}, {true, X, O}}, {{1, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {2, 1, 1}, {}, {});
    // Targets: vector 1 turned by 0.5 about z; vector 2 additionally tilted by 0.3 about the turned x.
    CEmxReal tv, tp;
    ForwardSeriesTransform(&b.sd, c, CEmxReal(1, 2, {0.5, 0.3}).Data(), 2, tv, tp);
    const double T = 2;
    std::vector<double> a(tv.Data(), tv.Data() + 9);
    Out o;
    InvOutLineSerialTranslation(&b.sd, c, CEmxReal(1, 2), 1e-3, 1, Straight(a, a, T), CEmxReal(1, 1, {T}), 0, o.par,
                                o.solved, o.fail);
    ASSERT_EQ(o.solved, 1);
    CEmxReal axis;
    GetPositionFromLenPosList(o.par, {T / 2}, axis);
    EXPECT_NEAR(axis[0], 0.5, 1e-5);
    EXPECT_NEAR(axis[1], 0.3, 1e-5);
}
