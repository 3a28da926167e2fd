#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/casesolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "planning/scurve/casecommon.h"
#include "planning/scurve/reducedrank.h"
#include "planning/scurve/segtable.h"

namespace {

using StateFixture = PlanningStateFixture;

struct CaseResult {
    double table[25] = {};
    int size[2] = {-1, -1};
    double end[4] = {};
    int endSize[2] = {-1, -1};
    double T(int i) const { return table[i]; }  // durations lie first
    double Total() const {
        double s = 0;
        for (int i = 0; i < size[0]; ++i) s += table[i];
        return s;
    }
};

}  // namespace

TEST(CaseS000, RestToRestHasTheClosedFormAndTheWrongJerkSignHasNoSolution) {
    StateFixture f;
    CaseResult r;
    Run_2_Target_Pos3_S000(&f.sd, 1.0, 0, 0, 0, 4.0, 0, 0, r.table, r.size, r.end, r.endSize);
    ASSERT_EQ(r.size[0], 3);
    ASSERT_EQ(r.size[1], 5);
    const double T2 = std::cbrt(16.0);
    EXPECT_NEAR(r.T(1), T2, 1e-9);
    EXPECT_NEAR(r.T(0), T2 / 2, 1e-9);
    EXPECT_NEAR(r.T(2), T2 / 2, 1e-9);
    EXPECT_NEAR(r.end[0], 1.0, 0);
    EXPECT_NEAR(r.end[1], 0.0, 1e-9);
    EXPECT_NEAR(r.end[2], 0.0, 1e-9);
    EXPECT_NEAR(r.end[3], 4.0, 1e-9);
    CaseResult e;
    Run_2_Target_Pos3_S000(&f.sd, -1.0, 0, 0, 0, 4.0, 0, 0, e.table, e.size, e.end, e.endSize);
    EXPECT_EQ(e.size[0], 0);
    EXPECT_EQ(e.endSize[0], 0);
    EXPECT_EQ(e.table[0], 0.0);  // untouched
}

TEST(CaseS001, RestToRestExample) {
    StateFixture f;
    CaseResult r;
    const double pe = 3 + 2 * std::sqrt(2.0);
    Run_2_Target_Pos3_S001(&f.sd, 1.0, 0, 0, 0, -1.0, pe, 0, 0, r.table, r.size, r.end, r.endSize);
    ASSERT_EQ(r.size[0], 4);
    EXPECT_NEAR(r.T(0), std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(r.T(1), std::sqrt(2.0) + 1, 1e-9);
    EXPECT_NEAR(r.T(2), 1.0, 1e-9);
    EXPECT_NEAR(r.T(3), 1.0, 1e-9);
    EXPECT_NEAR(r.end[3], pe, 1e-9);
    CaseResult e;
    Run_2_Target_Pos3_S001(&f.sd, 1.0, 0, 0, 0, 1.0, pe, 0, 0, e.table, e.size, e.end, e.endSize);
    EXPECT_EQ(e.size[0], 0);
}

TEST(CaseS100, ExamplesOfTheRelativeRestAndGeneralForms) {
    StateFixture f;
    CaseResult r;
    Run_2_Target_Pos3_S100(&f.sd, 1.0, -1.0, 0.0, 1.0, 4.875, 1.75, r.table, r.size, r.end, r.endSize);
    ASSERT_EQ(r.size[0], 4);
    const double t1[4] = {1, 1, 1.5, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.T(i), t1[i], 1e-9) << i;
    EXPECT_NEAR(r.end[2], 1.75, 1e-9);
    EXPECT_NEAR(r.end[3], 4.875, 1e-9);
    CaseResult e;
    Run_2_Target_Pos3_S100(&f.sd, 1.0, -1.0, 0.0, -1.0, 4.875, 1.75, e.table, e.size, e.end, e.endSize);
    EXPECT_EQ(e.size[0], 0);

    CaseResult rr;
    Run_2_Target_Pos3_S100(&f.sd, 2, -2, 0, 0, 0, 1, 10, 0, 0, rr.table, rr.size, rr.end, rr.endSize);
    ASSERT_EQ(rr.size[0], 4);
    const double t2[4] = {0.5, 2.706033, 1.766103, 1.266103};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rr.T(i), t2[i], 1e-6) << i;
    EXPECT_NEAR(rr.Total(), 6.238239, 1e-6);
    EXPECT_NEAR(rr.end[0], 2.0, 0);
    EXPECT_NEAR(rr.end[3], 10.0, 1e-9);

    CaseResult g;
    Run_2_Target_Pos3_S100(&f.sd, 2, -2, 0.3, 0.5, 1, 1.5, 12, 0.2, 0.4, g.table, g.size, g.end, g.endSize);
    ASSERT_EQ(g.size[0], 4);
    const double t3[4] = {0.6, 1.359917, 2.025221, 1.375221};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.T(i), t3[i], 1e-6) << i;
    // Row 0 = {0.6, 1/3, 0.15, 0.5, 1}, column major.
    EXPECT_NEAR(g.table[4], 1.0 / 3, 1e-15);
    EXPECT_NEAR(g.table[8], 0.15, 1e-15);
    EXPECT_NEAR(g.table[12], 0.5, 0);
    EXPECT_NEAR(g.table[16], 1.0, 0);
    EXPECT_NEAR(g.end[1], 0.2, 1e-9);
    EXPECT_NEAR(g.end[2], 0.4, 1e-9);
    EXPECT_NEAR(g.end[3], 12, 1e-9);
}

TEST(CaseS101, ExamplesOfTheRestAndGeneralForms) {
    StateFixture f;
    CaseResult r;
    Run_2_Target_Pos3_S101(&f.sd, 2, -2, 0, 0, 0, 1, -1, 10, 0, 0, r.table, r.size, r.end, r.endSize);
    ASSERT_EQ(r.size[0], 5);
    const double t1[5] = {0.5, 2.422144, 1, 2.422144, 0.5};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(r.T(i), t1[i], 1e-6) << i;
    EXPECT_NEAR(r.Total(), 6.844289, 1e-6);
    double cand[2];
    GetT4CandidatesOfS101(&f.sd, 2, -2, 0, 0, 0, 1, -1, 10, 0, 0, cand);
    EXPECT_NEAR(std::min(cand[0], cand[1]), -3.922144, 1e-6);
    EXPECT_NEAR(std::max(cand[0], cand[1]), 2.422144, 1e-6);

    CaseResult g;
    Run_2_Target_Pos3_S101(&f.sd, 2, -2, 0.3, 0.5, 1, 1.5, -1.2, 12, 0.2, 0.4, g.table, g.size, g.end, g.endSize);
    ASSERT_EQ(g.size[0], 5);
    const double t2[5] = {0.6, 1.188123, 1.35, 1.895571, 0.7};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(g.T(i), t2[i], 1e-6) << i;
    EXPECT_NEAR(g.end[3], 12, 1e-9);
}

// A duration that does not depend on the free one (the first of S100 and
// S101, the plateau change of S101, the last of S001) and breaks the duration
// rule leaves the case without a solution; the state's generator still moves
// as a root search moves it (the next draw equals the one after a solved case).
TEST(CaseSolvers, AFixedDurationBelowTheRuleGivesNoSolutionAndDrawsTheRootTable) {
    StateFixture solved;
    CaseResult ok;
    Run_2_Target_Pos3_S100(&solved.sd, 2, -2, 0.3, 0.5, 1, 1.5, 12, 0.2, 0.4, ok.table, ok.size, ok.end, ok.endSize);
    ASSERT_EQ(ok.size[0], 4);
    const double after = PlanningRand(solved.st.get());
    struct Case {
        const char* name;
        int shape;  // 1: S001, 2: S100, 3: S101
        double J1, J3, a0, A1, A2, a1;
    };
    const Case cases[] = {
        {"S100 first duration (AM - a0) / J1 < 0", 2, 2, -2, 0.3, -1.5, 0, 0.2},
        {"S101 first duration", 3, -2, 2, 0.3, 1.5, -1.2, 0.2},
        {"S101 plateau change (DM - AM) / J3 < 0", 3, 2, 2, 0.3, 1.5, -1.2, 0.2},
        {"S101 last duration (DM - a1) / J3 < 0", 3, 2, -2, 0.3, 1.5, -1.2, -1.5},
        {"S001 last duration (a1 - A2) / J1 < 0", 1, 2, 0, 0.3, 0, 1.0, 0.2},
    };
    for (const Case& c : cases) {
        StateFixture f;
        CaseResult r;
        switch (c.shape) {
            case 1: Run_2_Target_Pos3_S001(&f.sd, c.J1, c.a0, 0.5, 1, c.A2, 12, c.a1, 0.4, r.table, r.size, r.end, r.endSize); break;
            case 2: Run_2_Target_Pos3_S100(&f.sd, c.J1, c.J3, c.a0, 0.5, 1, c.A1, 12, c.a1, 0.4, r.table, r.size, r.end, r.endSize); break;
            default:
                Run_2_Target_Pos3_S101(&f.sd, c.J1, c.J3, c.a0, 0.5, 1, c.A1, c.A2, 12, c.a1, 0.4, r.table, r.size, r.end,
                                       r.endSize);
                break;
        }
        EXPECT_EQ(r.size[0], 0) << c.name;
        EXPECT_EQ(r.size[1], 0) << c.name;
        EXPECT_EQ(r.endSize[0], 0) << c.name;
        EXPECT_EQ(r.table[0], 0.0) << c.name;  // untouched
        EXPECT_EQ(f.st->rootTableFilled, 1) << c.name;
        EXPECT_EQ(PlanningRand(f.st.get()), after) << c.name;
    }
}

// The candidate procedure when no candidate can end near the target: the
// first candidate is still returned, refined as every candidate is; a first
// candidate that the rule rejects leaves no solution, even when a later one
// could be refined. The residual pulls every duration towards 2 (the
// refinement stops 0.001 short of its entry value).
TEST(CaseSolvers, UnreachableTargetReturnsTheFirstCandidateRefined) {
    auto residual = [](const double* t, const void*, double* F, double* M) {
        for (int i = 0; i < 3; ++i) {
            F[i] = t[i] - 2.0;
            for (int k = 0; k < 3; ++k) M[i + 3 * k] = i == k ? 1.0 : 0.0;
        }
    };
    const double jerks[3] = {1.0, -1.0, 1.0};
    const int ruleOrder[3] = {0, 1, 2};
    auto same = [](double v, double* t) {
        for (int i = 0; i < 3; ++i) t[i] = v;
        return scurve_case::DurationRule(t[0]);
    };
    const double p1 = 100.0;  // beyond reach of durations near 0.5 or 0.7 from rest
    auto bound = [&](const double* t, double* F, double* M) { residual(t, nullptr, F, M); };
    const double candidates[2] = {0.7, 0.5};
    CaseResult r;
    scurve_case::SolveCandidates<3, 2>(candidates, same, ruleOrder, bound, jerks, 0, 0, 0, p1, r.table, r.size,
                                       r.end, r.endSize);
    ASSERT_EQ(r.size[0], 3);
    double expected[3] = {0.5, 0.5, 0.5};
    RefineDurations(3, expected, residual, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.T(i), expected[i]) << i;
    EXPECT_NEAR(r.T(0), 0.501, 1e-12);
    EXPECT_GT(std::fabs(r.end[3] - p1), 99.0);

    const double rejectedFirst[2] = {-1.0, 0.5};
    CaseResult n;
    scurve_case::SolveCandidates<3, 2>(rejectedFirst, same, ruleOrder, bound, jerks, 0, 0, 0, p1, n.table, n.size,
                                       n.end, n.endSize);
    EXPECT_EQ(n.size[0], 0);
    EXPECT_EQ(n.table[0], 0.0);  // untouched
}

// The same procedure with the residual in two parts (value, then the
// Jacobian from what the value kept) gives the same table bit for bit, and a
// candidate that the bound on the move's reach defers at its entry point
// needs no Jacobian there; one that reaches that far is tested on its
// derivatives, so its entry Jacobian is worked out.
TEST(CaseSolvers, SplitResidualGivesTheSameTableAndSkipsTheJacobianOfADeferredEntry) {
    auto value = [](const double* t, double* F) {
        for (int i = 0; i < 3; ++i) F[i] = t[i] * t[i] - 2.0 * t[(i + 1) % 3];
    };
    auto jacobian = [](const double* t, double* M) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) M[i + 3 * k] = (i == k ? 2.0 * t[i] : 0.0) - (k == (i + 1) % 3 ? 2.0 : 0.0);
    };
    int values = 0, jacobians = 0;
    struct Split {
        decltype(value)& v;
        decltype(jacobian)& j;
        int* values;
        int* jacobians;
        struct State {
            double t[3];
        };
        void Value(const double* t, double* F, State& s) const {
            ++*values;
            std::copy(t, t + 3, s.t);
            v(t, F);
        }
        void Jacobian(const State& s, double* M) const {
            ++*jacobians;
            j(s.t, M);
        }
    };
    auto whole = [&](const double* t, double* F, double* M) {
        value(t, F);
        jacobian(t, M);
    };
    const double jerks[3] = {1.0, -1.0, 1.0};
    const int ruleOrder[3] = {0, 1, 2};
    auto same = [](double v, double* t) {
        for (int i = 0; i < 3; ++i) t[i] = v;
        return scurve_case::DurationRule(t[0]);
    };
    const double candidates[2] = {1.3, 0.9};
    const struct {
        double p1;
        int entryJacobians;  // of the two candidates' entry points
    } cases[] = {{100.0, 0}, {0.5, 2}};
    for (const auto& c : cases) {
        CaseResult a, b;
        scurve_case::SolveCandidates<3, 2>(candidates, same, ruleOrder, whole, jerks, 0, 0, 0, c.p1, a.table, a.size,
                                           a.end, a.endSize);
        values = jacobians = 0;
        scurve_case::SolveCandidates<3, 2>(candidates, same, ruleOrder, Split{value, jacobian, &values, &jacobians},
                                           jerks, 0, 0, 0, c.p1, b.table, b.size, b.end, b.endSize);
        ASSERT_EQ(a.size[0], 3) << c.p1;
        ASSERT_EQ(b.size[0], 3) << c.p1;
        EXPECT_EQ(std::memcmp(a.table, b.table, sizeof a.table), 0) << c.p1;
        EXPECT_EQ(std::memcmp(a.end, b.end, sizeof a.end), 0) << c.p1;
        // The two entry points, then the refinements take value and Jacobian together.
        EXPECT_EQ(jacobians, values - 2 + c.entryJacobians) << c.p1;
    }
}

// A target that some durations of the refinement's box reach (each within
// 0.001 of its entry value, at least 1e-15) is never declared out of reach,
// neither by the bound on the whole move's reach nor by the one from the
// entry point's end position and its derivatives (durations up to 100 and
// jerks up to 1e4, where the second one's curvature term matters).
TEST(CaseSolvers, ReachBoundsHoldForEveryDurationOfTheBox) {
    std::mt19937 gen(5489);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    int declaredMissed = 0, declaredMissedNear = 0, onlyNear = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        const double J = std::pow(10.0, uni(-1, 4));
        const double jerks[4] = {J, -J, 0.0, J};
        const double longest = trial % 3 == 2 ? 2.0 : 0.0;
        double t[4];
        for (int i = 0; i < 4; ++i) t[i] = trial % 3 == 1 ? 1e-15 : std::pow(10.0, uni(-6, longest));
        const double a0 = uni(-1, 1), v0 = uni(-1, 1), p0 = uni(-1e3, 1e3);
        const scurve_case::Chain e = scurve_case::EvaluateChain(4, jerks, t, a0, v0, p0);
        auto nearMiss = [&](double p1) {
            return scurve_case::EndMissesTargetNearEntry<4>(t, jerks, a0, v0, p0, p1, e.pE - p1, e.dP, 1);
        };
        // Random points of the box and its corners, where the end moves most.
        for (int sample = 0; sample < 6; ++sample) {
            double moved[4];
            for (int i = 0; i < 4; ++i) {
                const double step = sample < 2 ? uni(-0.001, 0.001) : ((sample >> (i % 2)) & 1 ? 0.001 : -0.001);
                moved[i] = std::max(1e-15, t[i] + (i >= 2 && sample >= 4 ? -step : step));
            }
            const double reached = scurve_case::FillCaseTable(4, moved, jerks, a0, v0, p0, nullptr, nullptr);
            for (double p1 : {reached, reached + 1e-5, reached - 1e-5}) {
                ASSERT_FALSE(scurve_case::EndMissesTargetEverywhere<4>(t, jerks, a0, v0, p0, p1)) << "trial " << trial;
                ASSERT_FALSE(nearMiss(p1)) << "trial " << trial << " sample " << sample;
            }
        }
        const double far = e.pE + 1.0;
        const bool everywhere = scurve_case::EndMissesTargetEverywhere<4>(t, jerks, a0, v0, p0, far);
        declaredMissed += everywhere;
        declaredMissedNear += nearMiss(far);
        onlyNear += nearMiss(far) && !everywhere;
    }
    // Neither bound is so loose that it never declares a miss, and the second
    // declares misses the first cannot (long moves with large jerks).
    EXPECT_GT(declaredMissed, 1000);
    EXPECT_GT(declaredMissedNear, 1000);
    EXPECT_GT(onlyNear, 500);
}

// Rank-deficient systems: a right-hand side in the range is met exactly; one
// outside a rank-1 matrix's range leaves what its projection leaves.
TEST(ReducedRankSolve, RankDeficientSystems) {
    // A = 3 u v' + w z' (rank 2, 3 x 3), b = A [1, 2, -1].
    const double u[3] = {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}, v[3] = {0.6, 0, 0.8};
    const double w[3] = {0, 0, 1}, z[3] = {1, -1, 0};
    double A[9], b[3] = {0, 0, 0}, x[3], err;
    const double xt[3] = {1, 2, -1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) A[i + 3 * j] = 3 * u[i] * v[j] + w[i] * z[j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i] += A[i + 3 * j] * xt[j];
    SolveReducedRank3x3(A, b, x, &err);
    EXPECT_LE(err, 1e-14);
    for (int i = 0; i < 3; ++i) {
        double r = -b[i];
        for (int j = 0; j < 3; ++j) r += A[i + 3 * j] * x[j];
        EXPECT_NEAR(r, 0.0, 1e-14) << i;
    }
    // Rank 1, 5 x 5: A = a c', b with a part outside span(a).
    const double a[5] = {1, 2, 0, -1, 3}, c[5] = {0.5, -1, 2, 0, 1};
    double A5[25], b5[5] = {1, 0, 2, 1, -1}, x5[5];
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) A5[i + 5 * j] = a[i] * c[j];
    SolveReducedRank5x5(A5, b5, x5, &err);
    double aa = 0, ab = 0;
    for (int i = 0; i < 5; ++i) aa += a[i] * a[i], ab += a[i] * b5[i];
    double left = 0;
    for (int i = 0; i < 5; ++i) left = std::max(left, std::fabs(b5[i] - a[i] * ab / aa));
    EXPECT_NEAR(err, left, 1e-13);
    // A regular 4 x 4 system is solved outright.
    const double R[16] = {4, 1, 0, 2, 1, 5, 1, 0, 0, 1, 6, 1, 2, 0, 1, 7};
    const double b4[4] = {1, 2, 3, 4};
    double x4[4];
    SolveReducedRank4x4(R, b4, x4, &err);
    EXPECT_LE(err, 1e-14);
}

TEST(ReducedRankSolve, EdgeCases) {
    double x[3], err;
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double zero[3] = {0, 0, 0};
    SolveReducedRank3x3(I, zero, x, &err);
    EXPECT_EQ(err, 0.0);
    for (double v : x) EXPECT_EQ(v, 0.0);
    const double b[3] = {1, -2, 3};
    SolveReducedRank3x3(I, b, x, &err);
    EXPECT_LE(err, 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], b[i], 1e-15);
    const double Z[9] = {1, 2, 3, 0, 0, 0, 4, 1, 0};  // one zero column
    SolveReducedRank3x3(Z, b, x, &err);
    EXPECT_TRUE(std::isfinite(err));
    for (double v : x) EXPECT_TRUE(std::isfinite(v));
    const double N[9] = {1, NAN, 0, 0, 1, 0, 0, 0, 1};
    SolveReducedRank3x3(N, b, x, &err);
    EXPECT_EQ(err, INFINITY);
    for (double v : x) EXPECT_EQ(v, 0.0);
}

TEST(BoundedNewtonRefinement, StaysWithinTheWindowAndReturnsTheBestPoint) {
    // The S100 general example, durations 0.01 too long on t3 and t4: the
    // steps stop at the window edges.
    double t[4] = {0.6, 1.359917, 2.025221 + 0.01, 1.375221 + 0.01};
    const double t0[4] = {t[0], t[1], t[2], t[3]};
    NewtonSolveSegmentTimes_S100(&t[0], &t[1], &t[2], &t[3], 2, -2, 0.3, 0.5, 1, 1.5, 12, 0.2, 0.4);
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::fabs(t[i] - t0[i]), 0.001 + 1e-15) << i;
    // A residual that pulls every duration to 2 from either side: the steps
    // stop 0.001 from the entry values, above and below.
    auto toTwo = [](const double* x, const void*, double* F, double* M) {
        for (int i = 0; i < 3; ++i) {
            F[i] = x[i] - 2.0;
            for (int k = 0; k < 3; ++k) M[i + 3 * k] = i == k ? 1.0 : 0.0;
        }
    };
    // (the last ones 0.0015 away: one step would land beyond the window)
    double fromBelow[3] = {0.5, 1.0, 1.9985}, fromAbove[3] = {3.0, 2.5, 2.0015};
    RefineDurations(3, fromBelow, toTwo, nullptr);
    RefineDurations(3, fromAbove, toTwo, nullptr);
    const double below[3] = {0.501, 1.001, 1.9995}, above[3] = {2.999, 2.499, 2.0005};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(fromBelow[i], below[i], 1e-12) << i;
        EXPECT_NEAR(fromAbove[i], above[i], 1e-12) << i;
    }
    // Exact durations come back unchanged (up to the last digits).
    StateFixture f;
    CaseResult g;
    Run_2_Target_Pos3_S100(&f.sd, 2, -2, 0.3, 0.5, 1, 1.5, 12, 0.2, 0.4, g.table, g.size, g.end, g.endSize);
    double e[4] = {g.T(0), g.T(1), g.T(2), g.T(3)};
    NewtonSolveSegmentTimes_S100(&e[0], &e[1], &e[2], &e[3], 2, -2, 0.3, 0.5, 1, 1.5, 12, 0.2, 0.4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(e[i], g.T(i), 1e-12);
}

// The refinement's repeat test compares points bit for bit: points that
// differ in one bit of one coordinate (the signs of zero included) are new,
// an earlier point is found however many others share its table, and a
// residual that cycles through three points ends the loop on its first repeat.
TEST(BoundedNewtonRefinement, RepeatTestFindsEarlierPointsBitForBit) {
    SeenPoints<3, 60> seen;
    const double a[3] = {1.0, 0.0, 2.0}, b[3] = {1.0, -0.0, 2.0};
    EXPECT_FALSE(seen.SeenOrAdd(a));
    EXPECT_FALSE(seen.SeenOrAdd(b));
    const double c[3] = {1.0, 0.0, std::nextafter(2.0, 3.0)};
    EXPECT_FALSE(seen.SeenOrAdd(c));
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> small(0, 3);
    double points[56][3];
    for (auto& p : points) {
        // Few distinct values, so that many points share a hash's low bits.
        for (double& v : p) v = small(gen) * 0.25;
        p[0] = static_cast<double>(&p - points);
        EXPECT_FALSE(seen.SeenOrAdd(p));
    }
    for (const auto& p : points) EXPECT_TRUE(seen.SeenOrAdd(p));
    EXPECT_TRUE(seen.SeenOrAdd(a));
    EXPECT_TRUE(seen.SeenOrAdd(b));
    EXPECT_TRUE(seen.SeenOrAdd(c));

    // A residual whose steps cycle x[0] through 0 -> 0.001 -> -0.001 -> 0
    // inside the 0.001 window (exact binary steps, an identity Jacobian up to
    // a power of two): three passes, then the repeat of 0 ends the loop on the
    // best point, 0.001, where the residual is scaled down.
    int calls = 0;
    auto cycling = [&calls](const double* t, double* F, double* M) {
        ++calls;
        const double next = t[0] == 0.0 ? 0.001 : t[0] == 0.001 ? -0.001 : 0.0;
        const double scale = t[0] == 0.001 ? 0.25 : 1.0;
        for (int i = 0; i < 9; ++i) M[i] = i % 4 == 0 ? 1.0 : 0.0;
        M[0] = scale;
        F[0] = scale * (t[0] - next);
        F[1] = F[2] = 0.0;
    };
    double x[3] = {0.0, 5.0, 6.0};
    RefineDurationsWith<3>(x, cycling);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(x[0], 0.001);
    EXPECT_EQ(x[1], 5.0);
    EXPECT_EQ(x[2], 6.0);
}

// Seeded problems built from a known solution of each case's shape: the free
// durations are drawn, the plateaus and the end state computed from them. The
// solver must reach the target with non-negative durations in no more time.
TEST(CaseSolvers, SeededProblemsWithAKnownSolution) {
    std::mt19937 gen(5489);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    StateFixture f;
    int solved[4] = {}, total = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int shape = trial % 4;  // S000, S001, S100, S101
        const double J1 = (uni(0, 1) < 0.5 ? -1 : 1) * std::pow(10.0, uni(-1, 2));
        const double J3 = (uni(0, 1) < 0.5 ? -1 : 1) * std::pow(10.0, uni(-1, 2));
        const double a0 = uni(-1, 1), v0 = uni(-2, 2), p0 = uni(-10, 10);
        double t[5];
        for (double& x : t) x = uni(0.05, 2.0);
        double jerk[5];
        int n;
        switch (shape) {
            case 0: n = 3, jerk[0] = J1, jerk[1] = -J1, jerk[2] = J1; break;
            case 1: n = 4, jerk[0] = J1, jerk[1] = -J1, jerk[2] = 0, jerk[3] = J1; break;
            case 2: n = 4, jerk[0] = J1, jerk[1] = 0, jerk[2] = J3, jerk[3] = -J3; break;
            default: n = 5, jerk[0] = J1, jerk[1] = 0, jerk[2] = J3, jerk[3] = 0, jerk[4] = -J3; break;
        }
        SegState s{a0, v0, p0};
        double rows[25];
        double plateau1 = 0, plateau2 = 0;
        for (int i = 0; i < n; ++i) {
            SegAppendRow(rows + 5 * i, t[i], jerk[i], &s);
            if (i == (shape == 1 ? 1 : 0)) plateau1 = s.a;
            if (shape == 3 && i == 2) plateau2 = s.a;
        }
        double known = 0;
        for (int i = 0; i < n; ++i) known += t[i];
        CaseResult r;
        switch (shape) {
            case 0: Run_2_Target_Pos3_S000(&f.sd, J1, a0, v0, p0, s.p, s.a, s.v, r.table, r.size, r.end, r.endSize); break;
            case 1: Run_2_Target_Pos3_S001(&f.sd, J1, a0, v0, p0, plateau1, s.p, s.a, s.v, r.table, r.size, r.end, r.endSize); break;
            case 2: Run_2_Target_Pos3_S100(&f.sd, J1, J3, a0, v0, p0, plateau1, s.p, s.a, s.v, r.table, r.size, r.end, r.endSize); break;
            default:
                Run_2_Target_Pos3_S101(&f.sd, J1, J3, a0, v0, p0, plateau1, plateau2, s.p, s.a, s.v, r.table, r.size, r.end,
                                       r.endSize);
                break;
        }
        ++total;
        ASSERT_EQ(r.size[0], n) << "trial " << trial << " shape " << shape;
        for (int i = 0; i < n; ++i) ASSERT_GE(r.T(i), 0.0) << "trial " << trial;
        ASSERT_NEAR(r.end[3], s.p, 1e-5) << "trial " << trial << " shape " << shape;
        ASSERT_LE(r.Total(), known * (1 + 1e-9)) << "trial " << trial << " shape " << shape;
        ++solved[shape];
    }
    EXPECT_EQ(solved[0] + solved[1] + solved[2] + solved[3], total);
}

TEST(CaseSolvers, DurationRuleRaisesSmallNegativesAndRejectsLargerOnes) {
    struct Case {
        double in;
        bool kept;
        double out;
    };
    const Case cases[] = {{-5e-6, true, 1e-15}, {-2e-5, false, 0}, {0.0, true, 1e-15}, {1e-16, true, 1e-15},
                          {0.5, true, 0.5},     {-1e-5, true, 1e-15}};
    for (const Case& c : cases) {
        double t = c.in;
        EXPECT_EQ(scurve_case::DurationRule(t), c.kept) << c.in;
        if (c.kept) {
            EXPECT_EQ(t, c.out) << c.in;
        }
    }
    double n = NAN;
    EXPECT_TRUE(scurve_case::DurationRule(n));
    EXPECT_TRUE(std::isnan(n));
}

// A case solver takes the first entry of the stable ascending order of its
// totals (not-a-number last) with one scan: the same index as the sort, for
// ties, signed zeros, infinities and not-a-number in every position. The
// order itself is the one of a stable sort, also for lists already ascending
// (kept as they are without sorting).
TEST(CaseSolvers, FirstInAscendingOrderIsTheFirstEntryOfTheStableOrder) {
    auto stableOrder = [](const double* v, int n) {
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            if (std::isnan(v[y])) return !std::isnan(v[x]);
            return !std::isnan(v[x]) && v[x] < v[y];
        });
        return order;
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::vector<std::vector<double>> cases = {
        {1.0}, {nan}, {nan, nan, nan}, {2.0, 1.0, 1.0, 3.0}, {nan, 5.0, nan, 5.0}, {0.0, -0.0},
        {-0.0, 0.0},   {inf, inf},    {inf, nan, 7.0},      {-inf, nan, -inf}};
    for (const auto& v : cases) {
        int order[8];
        const int n = static_cast<int>(v.size());
        scurve_case::StableAscendingOrder(v.data(), n, order);
        EXPECT_EQ(std::vector<int>(order, order + n), stableOrder(v.data(), n)) << v[0];
        EXPECT_EQ(scurve_case::FirstInAscendingOrder(v.data(), n), order[0]) << v[0];
    }
    // Seeded lists of four drawn from a few values, so that ties and
    // not-a-number meet in every arrangement.
    const double pool[] = {nan, inf, 0.0, -0.0, 1.5, 1.5, -2.0};
    std::mt19937 gen(5489u);
    std::uniform_int_distribution<int> pick(0, 6);
    for (int trial = 0; trial < 2000; ++trial) {
        double v[4];
        for (double& x : v) x = pool[pick(gen)];
        // Every other list without not-a-number sorted first, so that the
        // ascending ones (with tied and signed zeros) are tried too.
        if (trial % 2 == 1 && std::none_of(v, v + 4, [](double x) { return std::isnan(x); })) std::sort(v, v + 4);
        int order[4];
        scurve_case::StableAscendingOrder(v, 4, order);
        ASSERT_EQ(std::vector<int>(order, order + 4), stableOrder(v, 4)) << "trial " << trial;
        ASSERT_EQ(scurve_case::FirstInAscendingOrder(v, 4), order[0]) << "trial " << trial;
    }
}

// The test that lets a case skip its quartic: it may only claim that no free
// duration x passes the rule (x + K and a x^2 + b x + c, each rejected below
// -1e-5, x raised to at least 1e-15) when that holds for every x. A few cases
// at the edges, then seeded random parabolas checked on a dense grid.
TEST(CaseSolvers, HopelessDurationTestClaimsOnlyCasesWithoutAnyPassingDuration) {
    const double nan = std::nan("");
    struct Case {
        double K, a, b, c;
        bool hopeless;
    } cases[] = {
        {-1.0, -1.0, 0.0, -1.0, true},           // -x^2 - 1 everywhere below the rule
        {-1.0, 1.0, 0.0, -1.0, false},           // an upward parabola passes for large x
        {0.0, -1.0, 0.0, -1e-5 + 1e-12, false},  // its top, at x = 1e-15, just passes
        {-1.0, -1.0, 2.0, -2.0, true},           // top -1 at x = 1
        {-1.0, -1.0, 2.0, -0.5, false},          // top +0.5 at x = 1
        {-3.0, -1.0, 2.0, 2.0, true},            // top at x = 1 but x >= 3 - 1e-5 only: q(3) = -1
        {-3.0, -1.0, 2.0, 5.0, false},           // q(3) = 2 passes
        {0.0, -1.0, -1.0, 0.0, false},           // q(0) = 0 passes at x = 1e-15
        {-1.0, 0.0, 1.0, -5.0, false},           // a straight rise passes for large x
        {-1.0, -1.0, 0.0, 1.0 - 2.5e-5, false},  // passes only for x just below 1 (x + K >= -1e-5)
        {nan, -1.0, 0.0, -1.0, false},
        {-1.0, -1.0, 0.0, nan, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(scurve_case::NoDurationPassesRule(k.K, std::fabs(k.K), k.a, k.b, k.c, std::fabs(k.c)), k.hopeless)
            << k.K << " " << k.a << " " << k.b << " " << k.c;

    std::mt19937 gen(5489u);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    int claimed = 0;
    for (int n = 0; n < 20000; ++n) {
        const double K = u(gen), a = -std::pow(10.0, u(gen)), b = u(gen) * 3.0, c = u(gen);
        if (!scurve_case::NoDurationPassesRule(K, std::fabs(K), a, b, c, std::fabs(c))) continue;
        ++claimed;
        for (int i = 0; i <= 4000; ++i) {
            const double x = i == 0 ? 1e-15 : 1e-3 * i;
            const bool passes = x + K >= -1e-5 && (a * x + b) * x + c >= -1e-5;
            ASSERT_FALSE(passes) << "x " << x << " K " << K << " a " << a << " b " << b << " c " << c;
        }
    }
    EXPECT_GT(claimed, 1000);  // the random parabolas do exercise the claim
}
