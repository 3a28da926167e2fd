// Seeded property test of the synchronised multi-axis outline: random
// problems of 2 to 6 axes (2,000 with zero boundary accelerations, 500 with
// accelerations, 200 ending at rest), each outline checked for its duration,
// continuity, boundary states and limits at 2,000 sample line times, and its
// duration compared with the time-optimal double-S lower bound of its axes.
// Early axes whose shift does not settle are refused and counted; none that
// end at rest may be. ZR_TEST_COUNT=n scales the counts (n, n/4, n/10) and
// ZR_TEST_SEED replaces the seed; a failure prints both and the problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/syncoutline.h"
#include "planning/scurve/syncoutline_testhelper.h"
#include "planning/scurve/syncproblems_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/doublesreference.h"
#include "testsupport/testseed.h"

using sync_test::EvalAt;
using sync_test::EvalSection;
using sync_test::Row;
using sync_test::SyncProblem;
using sync_test::SyncProblemSource;

TEST(SyncOutlineProperty, RandomProblemsAreContinuousWithinLimitsAndNearTimeOptimal) {
    const zr_test::TestSeed replay(5489u, 2000);
    const int nZero = std::max(4, replay.Count()), nAcc = nZero / 4, nRest = nZero / 10;
    SyncProblemSource source(replay.Seed());
    PlanningStateFixture f;
    int jumpErrors = 0, otherErrors = 0, rated = 0, failures = 0, restRefused = 0;
    double ratioSum = 0, ratioWorst = 0;
    double worstVel = 0, worstAcc = 0, worstJerk = 0;
    for (int i = 0; i < nZero + nAcc + nRest && failures < 5; ++i) {
        const bool withAcc = i >= nZero && i < nZero + nAcc, atRest = i >= nZero + nAcc;
        SyncProblem p = source.Next(withAcc);
        // The last block ends every axis at rest: no shift, nothing refused.
        if (atRest) std::fill(p.v1.begin(), p.v1.end(), 0.0);
        const int D = static_cast<int>(p.J.size());
        CEmxReal r[9] = {Row(p.J), Row(p.A), Row(p.V), Row(p.a0), Row(p.v0), Row(p.p0), Row(p.a1), Row(p.v1), Row(p.p1)};
        const AxisMoveLists in{r[0].Get(), r[1].Get(), r[2].Get(), r[3].Get(), r[4].Get(),
                               r[5].Get(), r[6].Get(), r[7].Get(), r[8].Get()};
        // MaxT from the axes planned alone.
        double MaxT = 0;
        for (int d = 0; d < D; ++d) {
            double P[35];
            int n = 0;
            Run2TargetPos3_SCurve_DEqualsA(&f.sd, p.J[d], p.A[d], p.V[d], p.a0[d], p.v0[d], p.p0[d], p.p1[d], p.v1[d],
                                           p.a1[d], P, &n);
            double T = 0;
            for (int j = 0; j < n; ++j) T += P[5 * j];
            MaxT = std::max(MaxT, T);
        }
        CEmxReal O;
        testing::internal::CaptureStderr();
        bool refused = false;
        try {
            GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, in, O);
        } catch (const CMy_Assert_Exception&) {
            refused = true;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (refused) {
            if (err.find("GetBrachistochromeOutLine_precess") != std::string::npos)
                ++jumpErrors;
            else
                ++otherErrors;
            restRefused += atRest;
            continue;
        }
        const int N = O.Cols();
        bool ok = true;
        auto check = [&](bool cond, const char* what, int d, double value) {
            if (cond) return;
            ok = false;
            ADD_FAILURE() << "problem " << i << ", axis " << d << ": " << what << " (" << value << ")\n"
                          << p.Describe();
        };
        const double end = O.At(0, N - 1);
        check(std::fabs(end - MaxT) <= 1e-12 * MaxT, "total line time", -1, end - MaxT);
        for (int d = 0; d < D && ok; ++d) {
            // Positions are compared relative to the travel or the end
            // position, whichever is larger: an early axis's plan and cruise
            // may meet within 1e-9 of its end position (the shift's own
            // tolerance, set by the planner's rounding of move durations).
            const double travel = std::max({1.0, std::fabs(p.p1[d] - p.p0[d]), std::fabs(p.p1[d])});
            const double vscale = std::max(1.0, p.V[d]);
            const auto s = EvalSection(O, 0, d, 0.0);
            const auto e = EvalSection(O, N - 1, d, end - (N > 1 ? O.At(0, N - 2) : 0.0));
            check(std::fabs(s.p - p.p0[d]) <= 1e-9 * travel, "start position", d, s.p - p.p0[d]);
            check(std::fabs(s.v - p.v0[d]) <= 1e-9 * vscale, "start velocity", d, s.v - p.v0[d]);
            check(std::fabs(e.p - p.p1[d]) <= 1e-9 * travel, "end position", d, e.p - p.p1[d]);
            check(std::fabs(e.v - p.v1[d]) <= 1e-9 * vscale, "end velocity", d, e.v - p.v1[d]);
            for (int k = 0; k + 1 < N && ok; ++k) {
                const auto a = EvalSection(O, k, d, O.At(0, k) - (k ? O.At(0, k - 1) : 0.0));
                const auto b = EvalSection(O, k + 1, d, 0.0);
                check(std::fabs(a.p - b.p) <= 1e-9 * travel, "position jump", d, a.p - b.p);
                check(std::fabs(a.v - b.v) <= 1e-9 * vscale, "velocity jump", d, a.v - b.v);
            }
            for (int q = 0; q < 2000 && ok; ++q) {
                const auto x = EvalAt(O, d, end * q / 1999.0);
                worstVel = std::max(worstVel, std::fabs(x.v) / p.V[d]);
                worstAcc = std::max(worstAcc, std::fabs(x.a) / p.A[d]);
                worstJerk = std::max(worstJerk, std::fabs(x.j) / p.J[d]);
                check(std::fabs(x.v) <= p.V[d] * (1 + 1e-9), "velocity over its limit", d, x.v);
                check(std::fabs(x.a) <= 1.01 * p.A[d], "acceleration over its limit", d, x.a);
                check(std::fabs(x.j) <= p.J[d] * (1 + 1e-9), "jerk over its limit", d, x.j);
            }
        }
        if (!ok) ++failures;
        if (!withAcc && !atRest) {
            // Rated where the reference covers every axis (a peak velocity at
            // or above both boundary velocities).
            double bound = 0;
            for (int d = 0; d < D && bound >= 0; ++d) {
                const double T = zr_test::DoubleSReferenceTime(p.J[d], p.A[d], p.A[d], p.V[d], p.p0[d], p.v0[d],
                                                               p.p1[d], p.v1[d]);
                bound = T < 0 ? -1.0 : std::max(bound, T);
            }
            if (bound > 0) {
                const double ratio = end / bound;
                ratioSum += ratio;
                ratioWorst = std::max(ratioWorst, ratio);
                ++rated;
                EXPECT_LE(ratio, 1.15) << "problem " << i << "\n" << p.Describe();
            }
        }
    }
    std::printf("sync outline: %d + %d + %d (ends at rest) problems, duration / double-S bound mean %.6f worst %.6f (%d rated); "
                "worst |v|/V %.9f |a|/A %.6f |j|/J %.9f; jump errors %d, other refusals %d\n",
                nZero, nAcc, nRest, rated ? ratioSum / rated : 0.0, ratioWorst, rated, worstVel, worstAcc, worstJerk,
                jumpErrors, otherErrors);
    EXPECT_EQ(otherErrors, 0);
    EXPECT_EQ(restRefused, 0);
}
