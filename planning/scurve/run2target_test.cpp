#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/run2target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/scurve/moveproblems_testhelper.h"
#include "planning/scurve/segtable.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/testseed.h"

using scurve_problems::MoveClass;
using scurve_problems::MoveProblem;

namespace {

using StateFixture = PlanningStateFixture;

struct Plan {
    double P[35] = {};
    int n = -1;
    Run2TargetDiagnostics diag;
};

Plan PlanMove(ArcInterSpaceFrom3PointStackData* sd, const MoveProblem& m, bool reject) {
    Plan r;
    Run2TargetPos3_SCurve(sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1, m.D, reject, r.P, &r.n, &r.diag);
    return r;
}

}  // namespace

// A target at infinity gives an infinite cruise: such a table is handed on
// as it is (no end correction, no end-state check), for either direction and
// both forms of the call. Its rows before the cruise stay finite.
TEST(Run2TargetPos3_SCurve, InfiniteTargetIsHandedOnAsAnInfiniteCruise) {
    StateFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    for (double p1 : {inf, -inf}) {
        for (bool reject : {false, true}) {
            Plan r;
            ASSERT_NO_THROW(r = PlanMove(&f.sd, {MoveClass::kMovingToRest, 2, 1, 3, 1, 0.1, 0.2, 0, p1, 0, 0}, reject))
                << p1 << " " << reject;
            EXPECT_EQ(r.diag.stage, 2);
            ASSERT_GE(r.n, 3);
            int cruise = -1;
            for (int i = 0; i < r.n && cruise < 0; ++i)
                if (std::isinf(r.P[5 * i])) cruise = i;
            ASSERT_GE(cruise, 1) << p1 << " " << reject;
            EXPECT_EQ(r.P[5 * cruise + 3], p1 > 0 ? 3.0 : -3.0);
            for (int i = 0; i < 5 * cruise; ++i) EXPECT_TRUE(std::isfinite(r.P[i])) << i;
        }
    }
}

TEST(Run2TargetPos3_SCurve, StageSelection) {
    StateFixture f;
    // Both ends at rest, A = D, no travel: one zero row.
    Plan r = PlanMove(&f.sd, {MoveClass::kRestToRest, 1, 1, 1, 1, 0, 0, 4, 4, 0, 0}, true);
    EXPECT_EQ(r.n, 1);
    EXPECT_EQ(r.diag.stage, 1);
    EXPECT_EQ(r.P[4], 4.0);
    // A != D: not stage 1.
    r = PlanMove(&f.sd, {MoveClass::kRestToRest, 1, 1, 1, 2, 0, 0, 0, 50, 0, 0}, true);
    EXPECT_NE(r.diag.stage, 1);
    // Boundary values just below 1e-8 still take stage 1.
    r = PlanMove(&f.sd, {MoveClass::kRestToRest, 1, 1, 1, 1, 9e-9, -9e-9, 0, 50, 9e-9, -9e-9}, true);
    EXPECT_EQ(r.diag.stage, 1);
    // Each of them at 1e-8 (the bound is strict) leaves stage 1.
    for (int which = 0; which < 4; ++which) {
        MoveProblem m{MoveClass::kRestToRest, 1, 1, 1, 1, 0, 0, 0, 50, 0, 0};
        double* value[4] = {&m.a0, &m.v0, &m.v1, &m.a1};
        *value[which] = which % 2 == 0 ? 1e-8 : -1e-8;
        r = PlanMove(&f.sd, m, true);
        EXPECT_NE(r.diag.stage, 1) << which;
    }
    // A long negative move off rest: the cruise row at -V, 5 to 7 rows.
    r = PlanMove(&f.sd, {MoveClass::kMovingToRest, 2, 1, 3, 1, 0.1, 0.2, 0, -100, 0, 0}, false);
    EXPECT_EQ(r.diag.stage, 2);
    EXPECT_GE(r.n, 5);
    EXPECT_LE(r.n, 7);
    bool cruise = false;
    for (int i = 0; i < r.n; ++i) cruise = cruise || (r.P[5 * i + 1] == 0 && r.P[5 * i + 2] == 0 && r.P[5 * i + 3] == -3);
    EXPECT_TRUE(cruise);
    // Cruise distance exactly 0: the phases just fit, the cruise row stays with T = 0.
    {
        double P1[15], es1[4], P2[15], es2[4];
        int s[2], e[2];
        extern void StartStatusToVel(double, double, double, double, double, double, double*, int*, double*, int*);
        extern void VelToEndStatus(double, double, double, double, double, double, double*, int*, double*, int*);
        StartStatusToVel(2, 1, 1.5, 0.25, 0.5, 3, P1, s, es1, e);
        VelToEndStatus(2, 1, 1.5, 3, 0, 0, P2, s, es2, e);
        const double p1 = es1[3] + es2[3];
        r = PlanMove(&f.sd, {MoveClass::kMovingToRest, 2, 1, 3, 1.5, 0.25, 0.5, 0, p1, 0, 0}, false);
        EXPECT_EQ(r.diag.stage, 2);
        bool zeroCruise = false;
        for (int i = 0; i < r.n; ++i) zeroCruise = zeroCruise || (r.P[5 * i] == 0 && r.P[5 * i + 3] == 3);
        EXPECT_TRUE(zeroCruise);
    }
    // A short move: stage 3.
    r = PlanMove(&f.sd, {MoveClass::kShort, 1, 1, 10, 2, 0.2, 0.1, 0, 0.5, 0, 0}, false);
    EXPECT_EQ(r.diag.stage, 3);
    EXPECT_NEAR(SegRowEnd(r.P + 5 * (r.n - 1)).p, 0.5, 1e-12);
}

// A rest-to-rest move of 5.6e-6 with A != D: the case solvers accept
// candidates of near-zero duration (their position tolerance is 1e-5), whose
// correction cannot reach the target. It is rejected or refused, never
// returned as a plan.
TEST(Run2TargetPos3_SCurve, ACorrectionThatCannotReachTheTargetIsRefused) {
    StateFixture f;
    const MoveProblem m{MoveClass::kRestToRest, 2653.4225245077923, 5.5275220349269087, 0.036054221692183287,
                        129.18401875680954, 0, 0, -0.026879007750663091, -0.026884650672298852, 0, 0};
    Plan r = PlanMove(&f.sd, m, true);
    EXPECT_EQ(r.n, 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(PlanMove(&f.sd, m, false), CMy_Assert_Exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(kRtExplicitErrorText, 0), 0u);
}

// A start velocity above V whose best candidate has three segments: the
// fastest candidate of case 101, then 100, then 1 replaces it only when it
// reaches the target and its velocity keeps one sign.
TEST(Run2TargetPos3_SCurve, ThreeSegmentChoiceFromBeyondTheLimitsIsReplaced) {
    StateFixture f;
    Plan r = PlanMove(&f.sd, {MoveClass::kShort, 1, 1, 1, 1, -0.5, 1.125, 0, 1.375, 0, 0}, true);
    EXPECT_EQ(r.diag.stage, 3);
    EXPECT_TRUE(r.diag.replaced);
    EXPECT_EQ(r.diag.caseCode, 1);
    for (int k = 0; k < r.n; ++k) {
        EXPECT_GE(r.P[5 * k + 3], -1e-6) << k;
        EXPECT_GE(SegRowEnd(r.P + 5 * k).v, -1e-6) << k;
    }
    EXPECT_NEAR(SegRowEnd(r.P + 5 * (r.n - 1)).p, 1.375, 1e-12);
    r = PlanMove(&f.sd, {MoveClass::kShort, 1, 1, 1, 1, -1, 1.125, 0, 2, 0, 0}, true);
    EXPECT_EQ(r.diag.stage, 3);
    EXPECT_FALSE(r.diag.replaced);
    EXPECT_EQ(r.diag.caseCode, 0);
    // A start exactly at V, or exactly at A, is within the limits: its
    // three-segment choice stays (a later candidate would qualify).
    for (const MoveProblem& m : {MoveProblem{MoveClass::kShort, 1, 1, 1, 1, -0.25, 1.0, 0, 0.875, 0, 0},
                                 MoveProblem{MoveClass::kShort, 1, 1, 1, 1, 1.0, 0.4, 0, 1.6, 0, 0}}) {
        r = PlanMove(&f.sd, m, true);
        EXPECT_EQ(r.diag.stage, 3) << m.a0;
        EXPECT_FALSE(r.diag.replaced) << m.a0;
        EXPECT_EQ(r.diag.caseCode, 0) << m.a0;
    }

    // A start acceleration above A (velocity within V) is beyond the limits
    // as well; the replacement is the fastest candidate of its case; one whose
    // velocity must change sign (a target behind a forward start) replaces
    // nothing. Total times as planned (each the least of its case's).
    struct Beyond {
        MoveProblem m;
        bool replaced;
        int caseCode;
        double totalTime;
    };
    const Beyond cases[] = {
        {{MoveClass::kShort, 1.0760209283192215, 1.1363957021375748, 5.4651603922650223, 1.1363957021375748,
          1.5187773062592675, 1.9054874804606061, 0, 12.439320299975016, 0, 0},
         true, 101, 5.9431358963712695},
        {{MoveClass::kShort, 51.974647126872881, 0.78596389074557982, 0.96969031842573727, 0.78596389074557982,
          0.94083827910095685, 1.4393747768282372, 0, 0.82905871533950282, 0, 0},
         true, 100, 0.69417272078738901},
        {{MoveClass::kShort, 29.740544975979194, 0.9524577617144665, 8.0906390199655505, 0.9524577617144665,
          1.3662028002377204, 0.92902426918214742, 0, -49.168590379647455, 0, 0},
         false, 0, 3.8470299559216219},
    };
    for (const Beyond& b : cases) {
        r = PlanMove(&f.sd, b.m, true);
        ASSERT_EQ(r.diag.stage, 3) << b.caseCode;
        EXPECT_EQ(r.diag.replaced, b.replaced) << b.caseCode;
        EXPECT_EQ(r.diag.caseCode, b.caseCode);
        ASSERT_GT(r.n, 0) << b.caseCode;
        double total = 0, lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < r.n; ++k) {
            total += r.P[5 * k];
            lo = std::min({lo, r.P[5 * k + 3], SegRowEnd(r.P + 5 * k).v});
            hi = std::max({hi, r.P[5 * k + 3], SegRowEnd(r.P + 5 * k).v});
        }
        EXPECT_NEAR(total, b.totalTime, 1e-12 * b.totalTime) << b.caseCode;
        if (b.replaced) EXPECT_GE(lo * hi, -1e-12) << b.caseCode;
        EXPECT_NEAR(SegRowEnd(r.P + 5 * (r.n - 1)).p, b.m.p1, 1e-9 * std::fabs(b.m.p1)) << b.caseCode;
    }
}

// A not-a-number boundary value never gives a plan where the move can be
// rejected: from rest (the closed form would hand on a table of
// not-a-number values) and from a moving start the form with the rejection
// rejects the move or raises its error. From a moving start a not-a-number
// start state leaves candidates of not-a-number values only: "Assertion
// failed." in both forms. The form without the rejection hands a table of
// not-a-number values on, for the engine's own check of its sections.
TEST(Run2TargetPos3_SCurve, NotANumberBoundaryValuesAreNeverAPlan) {
    StateFixture f;
    for (const bool moving : {false, true}) {
        for (int which = 0; which < 6; ++which) {
            MoveProblem m{moving ? MoveClass::kMovingToRest : MoveClass::kRestToRest, 2, 1, 3, 1, 0, moving ? 0.2 : 0, 0,
                          5, 0, 0};
            double* value[6] = {&m.a0, &m.v0, &m.p0, &m.p1, &m.v1, &m.a1};
            *value[which] = NAN;
            for (const bool reject : {false, true}) {
                Plan r;
                bool thrown = false;
                testing::internal::CaptureStderr();
                try {
                    r = PlanMove(&f.sd, m, reject);
                } catch (const CMy_Assert_Exception&) {
                    thrown = true;
                }
                const std::string err = testing::internal::GetCapturedStderr();
                bool finite = true;
                for (int i = 0; i < 5 * std::max(r.n, 0); ++i) finite = finite && std::isfinite(r.P[i]);
                if (reject) EXPECT_TRUE(thrown || r.n == 0) << moving << " " << which << ": " << r.n;
                else EXPECT_TRUE(thrown || !finite) << moving << " " << which << ": " << r.n;
                if (moving && which < 2) EXPECT_EQ(err.rfind("Assertion failed.", 0), 0u) << which << ": " << err;
            }
        }
    }
}

TEST(Run2TargetPos3_SCurve, LimitsNotAboveZeroAreRefused) {
    StateFixture f;
    const double bad[] = {0.0, -1.0, NAN};
    for (double b : bad) {
        for (int which = 0; which < 3; ++which) {
            MoveProblem m{MoveClass::kRestToRest, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0};
            (which == 0 ? m.J : which == 1 ? m.A : m.D) = b;
            testing::internal::CaptureStderr();
            EXPECT_THROW(PlanMove(&f.sd, m, false), CMy_Assert_Exception);
            testing::internal::GetCapturedStderr();
        }
    }
}

// An infinite jerk gave a table of NaN, an infinite acceleration or
// deceleration limit a move beyond V (the closed forms take the limit as a
// number): refused before planning like a limit not above 0, for moves from
// rest and moving starts, with and without the rejection. V may still be
// infinite (no cruise limit).
TEST(Run2TargetPos3_SCurve, InfiniteJerkOrAccelerationLimitsAreRefused) {
    StateFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    for (const bool moving : {false, true}) {
        for (int which = 0; which < 4; ++which) {
            const double v0 = moving ? 1.0 : 0.0, v1 = moving ? 0.5 : 0.0;
            MoveProblem m{moving ? MoveClass::kMovingToRest : MoveClass::kRestToRest, 10, 5, 2, 5, 0, v0, 0, 10, v1, 0};
            if (which == 0) m.J = inf;
            if (which == 1) m.A = inf;
            if (which == 2) m.D = inf;
            if (which == 3) m.A = m.D = inf;
            // Between rests A = D = infinity is the closed form's, checked below.
            if (which == 3 && !moving) continue;
            for (const bool reject : {false, true}) {
                const std::string text = PlanningFailureText([&] { PlanMove(&f.sd, m, reject); });
                EXPECT_EQ(text.rfind(kRtExplicitErrorText, 0), 0u)
                    << moving << " " << which << " " << reject << ": " << text;
            }
        }
    }
    Plan r = PlanMove(&f.sd, {MoveClass::kRestToRest, 10, 5, inf, 5, 0, 0, 0, 10, 0, 0}, false);
    ASSERT_GT(r.n, 0);
    for (int i = 0; i < 5 * r.n; ++i) EXPECT_TRUE(std::isfinite(r.P[i])) << i;
    // Between rests the closed form peaks at sqrt(J V) = 4.5 here, so
    // unbounded A = D plan the move that a limit never reached plans.
    const Plan unbounded = PlanMove(&f.sd, {MoveClass::kRestToRest, 10, inf, 2, inf, 0, 0, 0, 10, 0, 0}, false);
    const Plan unreached = PlanMove(&f.sd, {MoveClass::kRestToRest, 10, 1e6, 2, 1e6, 0, 0, 0, 10, 0, 0}, false);
    ASSERT_GT(unbounded.n, 0);
    ASSERT_EQ(unbounded.n, unreached.n);
    for (int i = 0; i < 5 * unbounded.n; ++i) EXPECT_EQ(unbounded.P[i], unreached.P[i]) << i;
}

TEST(Run2TargetPos3_SCurve, VariantsComputeWhatTheGeneralFormComputes) {
    StateFixture f;
    double P[35], Q[35];
    int n, m;
    Run2TargetPos3_SCurve_Relative(&f.sd, 2, 1, 3, 0.5, 7, 0.2, P, &n);
    Run2TargetPos3_SCurve(&f.sd, 2, 1, 3, 0, 0.5, 0, 7, 0.2, 0, 1, false, Q, &m);
    EXPECT_EQ(n, m);
    EXPECT_EQ(0, std::memcmp(P, Q, sizeof(P)));
    Run2TargetPos3_SCurve_RestToRest(&f.sd, 2, 1, 3, 1, 7, 1.5, P, &n);
    Run2TargetPos3_SCurve(&f.sd, 2, 1, 3, 0, 0, 1, 7, 0, 0, 1.5, true, Q, &m);
    EXPECT_EQ(n, m);
    EXPECT_EQ(0, std::memcmp(P, Q, sizeof(P)));
}

// Seeded property test over four classes of problems (default 20,000).
TEST(Run2TargetPos3_SCurve, PropertiesOverSeededProblems) {
    const zr_test::TestSeed replay(5489u, 20000);
    const int total = std::max(4, replay.Count());
    scurve_problems::MoveProblemSource source(replay.Seed());
    std::vector<MoveProblem> problems;
    for (int i = 0; i < total; ++i) problems.push_back(source.Next(static_cast<MoveClass>(i % 4)));

    StateFixture f;
    int stages[4] = {}, rejected = 0, refused = 0, stage3AccOut = 0;
    double maxAccJump = 0, maxJerkRatio = 0;
    std::vector<double> tables;
    tables.reserve(static_cast<size_t>(total) * 36);
    for (int i = 0; i < total; ++i) {
        const MoveProblem& m = problems[i];
        const bool reject = (i / 4) % 2 == 1;
        Plan r;
        testing::internal::CaptureStderr();
        try {
            r = PlanMove(&f.sd, m, reject);
        } catch (const CMy_Assert_Exception&) {
            r = Plan{};  // what the refused call left in the table is no result
        }
        const std::string err = testing::internal::GetCapturedStderr();
        tables.insert(tables.end(), r.P, r.P + 35);
        tables.push_back(r.n);
        if (r.n < 0) {
            ASSERT_FALSE(reject) << "problem " << i << ": " << err;
            ++refused;
            if (std::getenv("ZR_SCURVE_VERBOSE"))
                std::printf("refused %d class %d J %.17g A %.17g V %.17g D %.17g a0 %.17g v0 %.17g p0 %.17g p1 %.17g v1 %.17g a1 %.17g\n", i,
                            static_cast<int>(m.cls), m.J, m.A, m.V, m.D, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1);
            continue;
        }
        if (r.n == 0) {
            ASSERT_TRUE(reject) << "problem " << i;
            ++rejected;
            continue;
        }
        ++stages[r.diag.stage];
        ASSERT_LE(r.n, 7);
        const double pScale = std::max({1.0, std::fabs(m.p0), std::fabs(m.p1)});
        const double vScale = std::max(1.0, m.V + std::fabs(m.v0));
        const double aScale = std::max({1.0, m.A, m.D}) + std::fabs(m.a0);
        double maxAcc = -INFINITY, minAcc = INFINITY, maxJerk = 0;
        bool cruiseRow = false;
        double maxAbsVel = 0;
        for (int k = 0; k < r.n; ++k) {
            const double* row = r.P + 5 * k;
            ASSERT_GE(row[0], 0.0) << "problem " << i << " row " << k;
            const SegState e = SegRowEnd(row);
            maxJerk = std::max(maxJerk, std::fabs(6 * row[1]));
            maxAcc = std::max({maxAcc, 2 * row[2], e.a});
            minAcc = std::min({minAcc, 2 * row[2], e.a});
            maxAbsVel = std::max({maxAbsVel, std::fabs(row[3]), std::fabs(e.v)});
            cruiseRow = cruiseRow || (row[1] == 0 && std::fabs(row[2]) < 1e-9 * aScale && std::fabs(row[3]) >= m.V * (1 - 1e-9));
            if (k + 1 < r.n) {
                const double* next = r.P + 5 * (k + 1);
                ASSERT_NEAR(e.p, next[4], 1e-9 * pScale) << "problem " << i << " row " << k;
                ASSERT_NEAR(e.v, next[3], 1e-9 * vScale) << "problem " << i << " row " << k;
                ASSERT_NEAR(e.a, 2 * next[2], 1e-9 * aScale) << "problem " << i << " row " << k;
            }
        }
        ASSERT_NEAR(r.P[4], m.p0, 1e-9 * pScale) << "problem " << i;
        const SegState end = SegRowEnd(r.P + 5 * (r.n - 1));
        if (std::getenv("ZR_SCURVE_VERBOSE") && std::fabs(end.p - m.p1) > 1e-9 * std::max(1.0, std::fabs(m.p1)))
            std::printf("missed %d stage %d n %d reject %d class %d J %.17g A %.17g V %.17g D %.17g a0 %.17g v0 %.17g p0 %.17g p1 %.17g v1 %.17g a1 %.17g\n",
                        i, r.diag.stage, r.n, reject, static_cast<int>(m.cls), m.J, m.A, m.V, m.D, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1);
        ASSERT_NEAR(end.p, m.p1, 1e-9 * std::max(1.0, std::fabs(m.p1))) << "problem " << i;
        ASSERT_NEAR(end.v, m.v1, 1e-9 * std::max(1.0, m.V)) << "problem " << i;
        maxAccJump = std::max(maxAccJump, std::fabs(2 * r.diag.correction.k2) / std::max(m.A, m.D));
        maxJerkRatio = std::max(maxJerkRatio, maxJerk / m.J);
        if (r.diag.stage < 3) {
            ASSERT_LE(maxJerk, m.J * (1 + 1e-6)) << "problem " << i;
            ASSERT_LE(maxAcc, m.A * (1 + 1e-6) + 1e-12) << "problem " << i;
            ASSERT_GE(minAcc, -m.D * (1 + 1e-6) - 1e-12) << "problem " << i;
        } else if (maxAcc > 1.01 * m.A || minAcc < -1.01 * m.D) {
            ++stage3AccOut;
        }
        if (cruiseRow) {
            ASSERT_LE(maxAbsVel, m.V * (1 + 1e-6) + 1e-12) << "problem " << i;
        }
    }
    std::printf("problems %d: stage 1 %d, stage 2 %d, stage 3 %d; rejected %d, refused %d (%.4f%%), stage-3 "
                "acceleration beyond 1.01 limits %d; largest start-acceleration change %.3g of the limit, "
                "largest jerk %.6g J\n",
                total, stages[1], stages[2], stages[3], rejected, refused, 100.0 * refused / total, stage3AccOut,
                maxAccJump, maxJerkRatio);

    // A second run on a fresh state gives bit-identical tables.
    StateFixture g;
    for (int i = 0; i < total; ++i) {
        Plan r;
        testing::internal::CaptureStderr();
        try {
            r = PlanMove(&g.sd, problems[i], (i / 4) % 2 == 1);
        } catch (const CMy_Assert_Exception&) {
            r = Plan{};
        }
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(0, std::memcmp(r.P, &tables[36 * i], sizeof(r.P))) << "problem " << i;
        ASSERT_EQ(r.n, tables[36 * i + 35]) << "problem " << i;
    }
}

// The engine plans SGO moves with the general form without the rejection,
// ending at rest on the target, each server state on its own.
TEST(Run2TargetPos3_SCurve, EngineContractOnMovesThatEndAtRest) {
    scurve_problems::MoveProblemSource source(12345u);
    StateFixture f;
    int refused = 0;
    const int total = 4000;
    for (int i = 0; i < total; ++i) {
        const MoveProblem m = source.Next(MoveClass::kMovingToRest);
        double P[35];
        int n = -1;
        testing::internal::CaptureStderr();
        try {
            Run2TargetPos3_SCurve(&f.sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, 0.0, 0.0, m.D, false, P, &n);
        } catch (const CMy_Assert_Exception&) {
            ++refused;
            testing::internal::GetCapturedStderr();
            continue;
        }
        testing::internal::GetCapturedStderr();
        ASSERT_GE(n, 1) << i;
        const SegState e = SegRowEnd(P + 5 * (n - 1));
        ASSERT_NEAR(e.p, m.p1, 1e-9 * std::max(1.0, std::fabs(m.p1))) << i;
        ASSERT_NEAR(e.v, 0.0, 1e-9 * std::max(1.0, m.V)) << i;
        ASSERT_NEAR(e.a, 0.0, 1e-6 * std::max(m.A, m.D)) << i;
    }
    std::printf("SGO moves %d: refused %d\n", total, refused);

    // 129 states initialised at once are independent.
    std::vector<std::unique_ptr<PlanningState>> states(129);
    std::vector<ArcInterSpaceFrom3PointStackData> blocks(129);
    for (int i = 0; i < 129; ++i) {
        states[i] = std::make_unique<PlanningState>();
        PlanningStateInitialize(states[i].get());
        blocks[i].pd = states[i].get();
    }
    double P6[35], Q6[35], P5[35];
    int n6, q6, n5;
    Run2TargetPos3_SCurve(&blocks[6], 1, 1, 10, 0.2, 0.1, 0, 0.5, 0, 0, 2, false, P6, &n6);
    for (int k = 0; k < 10; ++k)
        Run2TargetPos3_SCurve(&blocks[5], 3, 2, 10, -0.2, 0.4, 1, 0.7 + k, 0, 0, 2, false, P5, &n5);
    StateFixture fresh;
    Run2TargetPos3_SCurve(&fresh.sd, 1, 1, 10, 0.2, 0.1, 0, 0.5, 0, 0, 2, false, Q6, &q6);
    EXPECT_EQ(n6, q6);
    EXPECT_EQ(0, std::memcmp(P6, Q6, sizeof(P6)));
    Run2TargetPos3_SCurve(&blocks[6], 1, 1, 10, 0.2, 0.1, 0, 0.5, 0, 0, 2, false, Q6, &q6);
    EXPECT_EQ(0, std::memcmp(P6, Q6, sizeof(P6)));
}

// Rest-to-rest moves shorter than the case solvers' position tolerance with
// A != D: the candidate chosen barely moves, and the end correction alone
// would carry the move. The engine's form never hands such a move on with
// a start acceleration other than the axis's (more than 1e-6 max(A, D)) or
// a jerk above 1.01 J: it returns a plan within those bounds or raises its
// explicit error.
TEST(Run2TargetPos3_SCurve, TinyMovesAreNeverHandedOnWithAnAccelerationJump) {
    StateFixture f;
    const MoveProblem tiny[] = {
        {MoveClass::kRestToRest, 1834.0382525688199, 1.5061018896270124, 0.9643038834102422, 322.5518356000378, 0, 0,
         0.89542560282410966, 0.89542514316860833, 0, 0},
        {MoveClass::kRestToRest, 861.23917899612297, 1.171317074997611, 0.18659429233433567, 1.5549815550115031, 0, 0,
         0.46535477261571057, 0.46535046646415279, 0, 0},
        {MoveClass::kRestToRest, 2709.3790733885635, 1.6823264270876352, 1.3943430017986913, 836.268794602149, 0, 0,
         0.12391328551133007, 0.12391456400549518, 0, 0},
    };
    for (const MoveProblem& m : tiny) {
        Plan r;
        std::string err;
        const bool raised = RaisesReport([&] { r = PlanMove(&f.sd, m, false); }, &err);
        if (raised) {
            EXPECT_EQ(err.rfind(kRtExplicitErrorText, 0), 0u) << m.p1;
            continue;
        }
        ASSERT_GT(r.n, 0) << m.p1;
        EXPECT_LE(std::fabs(2.0 * r.P[2]), 1e-6 * std::max(m.A, m.D)) << m.p1;
        for (int k = 0; k < r.n; ++k) EXPECT_LE(std::fabs(6.0 * r.P[5 * k + 1]), 1.01 * m.J) << m.p1 << " row " << k;
        EXPECT_NEAR(SegRowEnd(r.P + 5 * (r.n - 1)).p, m.p1, 1e-8) << m.p1;
    }
}
