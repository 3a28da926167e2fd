/*
 * Checks the single and batch solves on a six-axis arm, using poses that its own forward transform
 * can produce. Most checks either put the solved inputs back through the forward transform and
 * bound the largest error, or demand bit-equal results where two calls must do the same work. The
 * helpers at the top cut a pose column into its vector and point and supply the defaults, so each
 * test states just what it varies. The tests cover held inputs, defaults and refusals, clamping,
 * reseeding, and solves running on several threads.
 */
#include "planning/kinematics/weighted.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"
#include <omp.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/kinematics/arm_testhelper.h"
#include "planning/search/threadstate.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The single solve accepts a start of one row only, hence the 1 x n shape.
CEmxReal RowOf(std::vector<double> v) {
    CEmxReal r(1, static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) r[static_cast<int>(i)] = v[i];
    return r;
}

// Row 0 begins the pose's target vector and row 3 its target point.
CEmxReal Part(const CEmxReal& poses, int col, int row0) {
    CEmxReal p(3, 1);
    for (int r = 0; r < 3; ++r) p[r] = poses.At(row0 + r, col);
    return p;
}

// Largest unweighted residual of the arm at q against pose col.
double Residual(const CSerialAxisConnectInvertTransformData& arm, const CEmxReal& q, const CEmxReal& poses, int col) {
    CEmxReal tv, tp;
    ForwardSeriesTransform(&PlanningThreadStateGet().Block, arm, q.Data(), q.Numel(), tv, tp);
    double e = 0;
    // Fits a chain with one vector and one point: rows 0 to 2 are compared with the vector, rows 3
    // to 5 with the point.
    for (int r = 0; r < 3; ++r) {
        e = std::fmax(e, std::fabs(tv[r] - poses.At(r, col)));
        e = std::fmax(e, std::fabs(tp[r] - poses.At(3 + r, col)));
    }
    return e;
}

// Sets the OpenMP thread count for a scope and puts the old one back on leaving it, so a test does
// not change the count for those after it.
struct Threads {
    explicit Threads(int n) : old(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(old); }
    int old;
};

// Built on first use and shared by the tests. A test that needs another range or tool point
// changes its own copy.
const CSerialAxisConnectInvertTransformData& Arm() {
    static const CSerialAxisConnectInvertTransformData arm = SixAxisArm();
    return arm;
}

CEmxReal Solve(const CEmxReal& poses, int col, const CEmxReal& start, const CEmxReal& tr = CEmxReal(),
               const CEmxReal& trw = CEmxReal(), const CEmxReal& tvw = CEmxReal(), const CEmxReal& tpw = CEmxReal()) {
    return InvSerialTranslationWithWeight(Arm(), start, Part(poses, col, 0), Part(poses, col, 3), tr, trw, tvw, tpw);
}

}  // namespace

TEST(WeightedInverse, WeightsOfTenThousandOrNaNHoldAnInput) {
    std::vector<std::vector<double>> q;
    const CEmxReal poses = ArmPoses(Arm(), 1, 7, 0.8, &q);
    const CEmxReal start = RowOf({0, 0, 0, 0, 0, 0});
    // The target of input 1 is the pose's own value, so every case can meet
    // the pose; a free input ends near it, a held one exactly on it.
    const CEmxReal target = RowOf({q[0][0], 0, 0, 0, 0, 0});
    // The cases sit on both sides of the limit: 10000 itself holds, 9999.999 does not, and NaN
    // holds because it does not compare as less than the limit.
    struct Case {
        double weight;
        bool held;
    } cases[] = {{10000, true}, {9999.999, false}, {kNaN, true}, {1e6, true}};
    for (const Case& k : cases) {
        // The other five inputs have weight 0, so their targets of 0 do not pull them away from
        // the pose.
        const CEmxReal w = RowOf({k.weight, 0, 0, 0, 0, 0});
        const CEmxReal r = Solve(poses, 0, start, target, w);
        // Exact equality is right for a held input, since its target is copied into the result and
        // never computed. A free one is found by the search and only comes close.
        if (k.held) EXPECT_EQ(r[0], q[0][0]) << k.weight;
        else EXPECT_NE(r[0], q[0][0]) << k.weight;
        EXPECT_LT(Residual(Arm(), r, poses, 0), 1e-5) << k.weight;
    }
}

TEST(WeightedInverse, EmptyTargetsAndWeightsMeanFreeUnpulledInputsAndUnitWeights) {
    const CEmxReal poses = ArmPoses(Arm(), 3, 11, 0.6);
    const CEmxReal start = RowOf({0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        const CEmxReal r = Solve(poses, i, start);
        EXPECT_LT(Residual(Arm(), r, poses, i), 1e-5) << i;
        CEmxReal ones(3, 1, {1, 1, 1});
        const CEmxReal explicitOnes = Solve(poses, i, start, CEmxReal(), CEmxReal(), ones, ones);
        // Empty weights are replaced by ones before the search starts, so both calls run on the
        // same numbers and must agree bit for bit.
        EXPECT_TRUE(r.SameAs(explicitOnes));
    }
    // Targets without weights, or the reverse, are refused.
    EXPECT_EQ(PlanningFailureText([&] { Solve(poses, 0, start, CEmxReal(), RowOf({1, 1, 1, 1, 1, 1})); })
                  .rfind("Assertion failed.", 0),
              0u);
    // Three targets do not fit six inputs.
    EXPECT_TRUE(RaisesReport([&] { Solve(poses, 0, start, RowOf({1, 1, 1}), RowOf({1, 1, 1})); }));
    // This start has the right six elements but two rows, which the solve refuses.
    EXPECT_TRUE(RaisesReport([&] { Solve(poses, 0, CEmxReal(2, 3)); }));
}

TEST(WeightedInverse, StartIsClampedIntoTheUnwidenedRange) {
    // Targets made at input 1 = 0.5; the start 2 is clamped to 0.5 and
    // already meets them, so the search ends in its first step.
    CSerialAxisConnectInvertTransformData arm = Arm();
    arm.RotateArcOrBasisLenRange = CEmxReal(2, 6);
    for (int j = 0; j < 6; ++j) {
        arm.RotateArcOrBasisLenRange.At(0, j) = -0.5;
        arm.RotateArcOrBasisLenRange.At(1, j) = 0.5;
    }
    CEmxReal tv, tp;
    // Input 5 sits on the lower limit, so its start of -7 below tests clamping from that side, as
    // the start of 2 for input 1 does from above.
    const double q[6] = {0.5, 0.1, -0.2, 0.3, -0.5, 0.2};
    ForwardSeriesTransform(&PlanningThreadStateGet().Block, arm, q, 6, tv, tp);
    const CEmxReal r =
        InvSerialTranslationWithWeight(arm, RowOf({2, 0.1, -0.2, 0.3, -7, 0.2}), tv, tp, CEmxReal(), CEmxReal(), CEmxReal(), CEmxReal());
    // Equality also shows which range is used: clamping to the widened one would give 0.50001 for
    // input 1.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(r[j], q[j]) << j;
}

TEST(WeightedInverse, SamePoseGivesTheSameResultWhateverRanBefore) {
    const CEmxReal poses = ArmPoses(Arm(), 2, 13, 0.7);
    const CEmxReal start = RowOf({0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
    const CEmxReal first = Solve(poses, 0, start);
    // Another solve, a different seed and one draw leave the thread's generator in a changed
    // state. The next solve must reseed it, or its result could differ from the first.
    Solve(poses, 1, start);
    PlanningThreadReseed(999);
    PlanningThreadRand();
    EXPECT_TRUE(Solve(poses, 0, start).SameAs(first));
}

TEST(WeightedInverse, EveryInputHeldReturnsTheTargets) {
    const CEmxReal poses = ArmPoses(Arm(), 1, 5, 0.5);
    const CEmxReal target = RowOf({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    // With all six inputs held the solve returns before any search. The targets need not reach the
    // pose, so no residual is checked.
    const CEmxReal r = Solve(poses, 0, RowOf({0, 0, 0, 0, 0, 0}), target, RowOf({1e4, 1e4, 1e4, 1e4, 1e4, 1e4}));
    EXPECT_TRUE(r.SameAs(target));
}

TEST(WeightedInverse, ConstraintGroupChainFailsAtTheFirstEvaluation) {
    // A second tool point tied to the first by a constraint group.
    CSerialAxisConnectInvertTransformData arm = Arm();
    arm.OrgUserPoints = CEmxReal(3, 2, {0.2, 0.1, 2.9, 0.2, 0.1, 2.9});
    arm.OrgUserPointsK = RowOf({6, 6});
    arm.iSeriesOrgUserPointsGroup = RowOf({1, 1});
    arm.iConstraintGroupOfOrgUserPoints = RowOf({0, 1});
    const CEmxReal poses = ArmPoses(Arm(), 1, 5, 0.5);
    CEmxReal points(3, 2);
    // Two target columns match the chain's two points, so the argument checks pass. Those would
    // report a failed assertion, whereas the text expected below is that of a size mismatch.
    for (int r = 0; r < 3; ++r) points.At(r, 0) = points.At(r, 1) = poses.At(3 + r, 0);
    const std::string text = PlanningFailureText([&] {
        InvSerialTranslationWithWeight(arm, RowOf({0, 0, 0, 0, 0, 0}), Part(poses, 0, 0), points, CEmxReal(), CEmxReal(), CEmxReal(), CEmxReal());
    });
    EXPECT_EQ(text.rfind("Size mismatch error on dimension 1", 0), 0u) << text;
}

TEST(WeightedInverseBatch, ColumnsEqualTheSingleSolvesWithAnyThreadCount) {
    const int n = 6;
    const CEmxReal poses = ArmPoses(Arm(), n, 17, 0.8);
    const CEmxReal start = RowOf({0, 0, 0, 0, 0, 0});
    // The target values and their weights stay 0 here, the same as the explicit zero rows given to
    // the single solves below.
    CEmxReal weights(6, n), tr(6, n), trw(6, n);
    for (int i = 0; i < weights.Numel(); ++i) weights[i] = 1;
    std::vector<CEmxReal> singles;
    for (int i = 0; i < n; ++i) {
        CEmxReal col(6, 1), zero(6, 1);
        singles.push_back(Solve(poses, i, start, RowOf({0, 0, 0, 0, 0, 0}), RowOf({0, 0, 0, 0, 0, 0})));
    }
    // Eight threads are more than the six poses, so that case covers threads left without work.
    for (int threads : {1, 2, 8}) {
        Threads t(threads);
        // A seed of its own gives the caller's generator a state to recognise. The solves reseed
        // the generator they use, so finding this state again afterwards shows that the batch
        // restored it.
        PlanningThreadReseed(31);
        const PlanningGenerator before = PlanningThreadStateGet().State.generator;
        const CEmxReal r = InvSerialTranslationWithWeight_Batch_Internal(Arm(), start, poses, weights, tr, trw,
                                                                         CEmxReal(1, 1, {1}), CEmxReal(1, 1, {1}));
        ASSERT_EQ(r.Rows(), 6);
        ASSERT_EQ(r.Cols(), n);
        // Compared exactly: each solve reseeds first, so neither the thread nor the order of the
        // poses may change a bit.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 6; ++k) EXPECT_EQ(r.At(k, i), singles[i][k]) << threads << " " << i;
        EXPECT_EQ(PlanningThreadStateGet().State.generator, before);  // the caller's state is handed back
    }
    // One pose: on the caller, equal to its single solve.
    CEmxReal one(6, 1), w1(6, 1, {1, 1, 1, 1, 1, 1}), z(6, 1);
    for (int k = 0; k < 6; ++k) one[k] = poses.At(k, 2);
    const CEmxReal r1 =
        InvSerialTranslationWithWeight_Batch_Internal(Arm(), start, one, w1, z, z, CEmxReal(1, 1, {1}), CEmxReal(1, 1, {1}));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r1[k], singles[2][k]);
    // No pose: 6 x 0.
    const CEmxReal r0 = InvSerialTranslationWithWeight_Batch_Internal(
        Arm(), start, CEmxReal(6, 0), CEmxReal(6, 0), CEmxReal(6, 0), CEmxReal(6, 0), CEmxReal(1, 1, {1}),
        CEmxReal(1, 1, {1}));
    EXPECT_EQ(r0.Rows(), 6);
    EXPECT_EQ(r0.Cols(), 0);
    // One row too many: refused.
    EXPECT_EQ(PlanningFailureText([&] {
                  // One vector and one point need 6 rows, and these have 7. All column counts are
                  // 1, so only the row check can refuse the call.
                  InvSerialTranslationWithWeight_Batch_Internal(Arm(), start, CEmxReal(7, 1), CEmxReal(7, 1), z, z,
                                                                CEmxReal(1, 1, {1}), CEmxReal(1, 1, {1}));
              }).rfind("Assertion failed.", 0),
              0u);
}

TEST(WeightedInverse, SolvesOnEightApplicationThreadsGiveTheOneThreadAnswers) {
    // The solves evaluate the forward transform on their thread's holders,
    // also inside the loops each solve starts: eight application threads at
    // once must each get what one thread alone gets.
    const int n = 4;
    const CEmxReal poses = ArmPoses(Arm(), n, 23, 0.6);
    const CEmxReal start = RowOf({0.1, 0, 0.1, 0, 0.1, 0});
    std::vector<CEmxReal> alone;
    // The reference answers are finished before any other thread starts.
    for (int i = 0; i < n; ++i) alone.push_back(Solve(poses, i, start));
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int j = 0; j < 6 * n; ++j) {
                // The offset makes neighbouring threads work on different poses: thread 0 starts
                // with pose 0, thread 5 with pose 5 % 4 = 1. Each thread solves every pose six
                // times.
                const int i = (j + t) % n;
                try {
                    if (!Solve(poses, i, start).SameAs(alone[i])) wrong++;
                } catch (...) {
                    failed++;
                }
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

TEST(WeightedInverseProperty, ReachablePosesOfASixAxisArmAreMet) {
    const int n = 500;
    const CEmxReal poses = ArmPoses(Arm(), n, 5489, 1.0);
    CEmxReal weights(6, n), tr(6, n), trw(6, n);
    for (int i = 0; i < weights.Numel(); ++i) weights[i] = 1;
    const CEmxReal start = RowOf({0, 0, 0, 0, 0, 0});
    const CEmxReal r = InvSerialTranslationWithWeight_Batch_Internal(Arm(), start, poses, weights, tr, trw,
                                                                     CEmxReal(1, 1, {1}), CEmxReal(1, 1, {1}));
    int met = 0;
    for (int i = 0; i < n; ++i) {
        // The column is copied into a row of six inputs for the forward transform, which judges
        // the pose independently of the search's own stop test.
        CEmxReal q(1, 6);
        for (int k = 0; k < 6; ++k) q[k] = r.At(k, i);
        met += Residual(Arm(), q, poses, i) < 1e-5;
    }
    // Five of the 500 poses may miss, because one search from the zero start need not reach every
    // pose.
    EXPECT_GE(met, 495) << met << " of " << n;
}
