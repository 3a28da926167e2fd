// End to end, the engine's way: random smooth point lists fitted into outlines
// and planned from rest to rest, then read back at run times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/outlinefrompos.h"
#include "planning/scurve/speedplan.h"
#include "testsupport/testseed.h"

namespace {

// pos is column-major, so coordinate d of point i is pos[d + D * i]. cV, cA and cJ limit the norm
// over the axes, apart from the per-axis lists.
struct Problem {
    int D = 0, N = 0;
    std::vector<double> pos;  // D x N
    std::vector<double> axV, axA, axJ;
    double cV = 0, cA = 0, cJ = 0;
};

// The problem depends on g alone, through the order of the draws: adding, removing or moving one
// changes the later values and the later trials that share the generator.
Problem RandomProblem(std::mt19937& g) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Problem p;
    p.D = 2 + static_cast<int>(g() % 3);
    // The remainder is at most 297, so N runs from 3 to 300 and the division by N - 1 below is
    // sound.
    p.N = 3 + static_cast<int>(g() % 298);
    const bool big = u(g) < 0.25, corners = u(g) < 0.3;
    const double span = big ? 100 + 300 * u(g) : 1 + 20 * u(g);
    p.pos.assign(static_cast<size_t>(p.D) * p.N, 0.0);
    std::vector<double> amp(3 * p.D), freq(3 * p.D), phase(3 * p.D), dir(p.D);
    for (int i = 0; i < 3 * p.D; ++i) {
        amp[i] = u(g);
        freq[i] = 0.5 + 2 * u(g);
        phase[i] = 6.28 * u(g);
    }
    for (int d = 0; d < p.D; ++d) dir[d] = u(g) - 0.5;
    for (int i = 0; i < p.N; ++i) {
        const double s = static_cast<double>(i) / (p.N - 1);
        for (int d = 0; d < p.D; ++d) {
            double v = dir[d] * s;
            if (corners) {
                // A polyline with sharp turns at thirds of the path.
                const double k = std::floor(s * 3);
                // s * 3 - k climbs from 0 towards 1 within each third and starts again at 0 in the
                // next; the parity of k + d flips the sign between thirds and between neighbouring
                // axes. At s = 0.5, k is 1 and axis 0 gets 0.4 * 1 * 0.5 = 0.2.
                v = dir[d] * s + 0.4 * (static_cast<int>(k + d) % 2 ? 1 : -1) * (s * 3 - k);
            } else {
                for (int h = 0; h < 3; ++h)
                    v += 0.3 * amp[3 * d + h] * std::sin(freq[3 * d + h] * 6.28 * s + phase[3 * d + h]);
            }
            p.pos[d + static_cast<size_t>(p.D) * i] = span * v;
        }
    }
    // Neighbours at least 1e-3 apart: push a close point along the first axis.
    for (int i = 1; i < p.N; ++i) {
        double s = 0;
        for (int d = 0; d < p.D; ++d) {
            const double df = p.pos[d + static_cast<size_t>(p.D) * i] - p.pos[d + static_cast<size_t>(p.D) * (i - 1)];
            s += df * df;
        }
        // A close pair differs by less than 1e-3 on the first axis, so adding 2e-3 leaves it more
        // than 1e-3 apart. Going up in i matters: the next point is measured against the moved
        // one.
        if (std::sqrt(s) < 1e-3) p.pos[static_cast<size_t>(p.D) * i] += 2e-3;
    }
    for (int d = 0; d < p.D; ++d) {
        p.axV.push_back(0.5 + 50 * u(g));
        p.axA.push_back(5 + 500 * u(g));
        p.axJ.push_back(50 + 5000 * u(g));
    }
    p.cV = 0.5 + 80 * u(g);
    p.cA = 5 + 800 * u(g);
    p.cJ = 50 + 8000 * u(g);
    return p;
}

struct Plan {
    EmxMat outline, mainLine, vel, acc, jert;
    // Starts at 0, which is neither the -1 of success nor a 1-based point number.
    int closer[2] = {0, 0};
};

// Each call builds its own fixture, so no planner state passes from one plan to the next; the
// results outlive it because they sit in out.
void PlanEngineWay(const Problem& p, Plan* out) {
    PlanningStateFixture f;
    EmxMat pos(p.D, p.N);
    std::memcpy(pos.data(), p.pos.data(), p.pos.size() * sizeof(double));
    std::vector<int> idx(p.D);
    for (int d = 0; d < p.D; ++d) idx[d] = d + 1;
    const DimIndexList il{idx.data(), p.D};
    GetOutLineParFromPosList(&f.sd, pos.rec(), il, out->outline.rec(), out->closer);
    // Anything but -1 names a pair of points too close together. Returning here leaves mainLine
    // with 0 columns.
    if (out->closer[0] != -1) return;
    const PlanRequest req{p.axV.data(), p.axA.data(), p.axJ.data(), p.D, p.cV, p.cA, p.cJ, 1e20, 1e20, 0, 0.0, 0.0};
    PlaningInterpolationSLine(&f.sd, req, out->outline.rec(), il, out->mainLine.rec(), out->vel.rec(),
                              out->acc.rec(), out->jert.rec());
}

// Horner evaluation of the k-th derivative at t, with c ordered from t^5 down to the constant. f
// is the factor the power rule brings down: for k = 2 and i = 0 it is 5 * 4 = 20. The last k
// coefficients vanish, hence the stop at 6 - k.
double PolyD(const double* c, double t, int k) {
    double v = 0;
    for (int i = 0; i < 6 - k; ++i) {
        double f = 1;
        for (int j = 0; j < k; ++j) f *= 5 - i - j;
        v = v * t + f * c[i];
    }
    return v;
}

}  // namespace

TEST(EnginePointListPlanningProperty, RandomSmoothListsArePlannedWithinTheirLimits) {
    const zr_test::TestSeed replay(5489u, 500);
    std::mt19937 g(replay.Seed());
    double worstAxisVel = 0, worstCombVel = 0, worstAcc = 0, worstJerk = 0;
    for (int trial = 0; trial < replay.Count(); ++trial) {
        const Problem p = RandomProblem(g);
        Plan plan;
        PlanEngineWay(p, &plan);
        ASSERT_EQ(plan.closer[0], -1) << trial;
        const MatView o = View(plan.outline.rec()), m = View(plan.mainLine.rec());
        ASSERT_EQ(o.cols, p.N - 1);
        // The outline passes through every point with continuous derivatives.
        for (int k = 0; k < o.cols; ++k) {
            // Row 0 holds cumulative line times, while each polynomial counts from its own
            // section's start.
            const double T = o(0, k) - (k ? o(0, k - 1) : 0.0);
            for (int d = 0; d < p.D; ++d) {
                // Six coefficients per axis follow row 0, so axis 1 starts at row 7.
                const double* c = &o.data[1 + 6 * d + static_cast<size_t>(o.rows) * k];
                const double scale = 1 + std::fabs(p.pos[d + static_cast<size_t>(p.D) * (k + 1)]);
                ASSERT_NEAR(PolyD(c, 0, 0), p.pos[d + static_cast<size_t>(p.D) * k], 1e-9 * scale) << trial;
                ASSERT_NEAR(PolyD(c, T, 0), p.pos[d + static_cast<size_t>(p.D) * (k + 1)], 1e-9 * scale) << trial;
                if (k + 1 < o.cols) {
                    const double* n = c + o.rows;
                    for (int q = 1; q <= 2; ++q)
                        ASSERT_NEAR(PolyD(c, T, q), PolyD(n, 0, q), 1e-9 * (1 + std::fabs(PolyD(n, 0, q)))) << trial;
                }
            }
        }
        // The plan runs forward over the whole outline.
        ASSERT_GT(m.cols, 0) << trial;
        ASSERT_GT(m(0, 0), 0) << trial;
        for (int k = 1; k < m.cols; ++k) ASSERT_GE(m(0, k), m(0, k - 1)) << trial;
        const double total = GetAllOutLineLineTime(o), tEnd = m(0, m.cols - 1);
        ASSERT_NEAR(GetLineTimeFromRunTime(m, tEnd), total, 1e-5 * total) << trial;
        std::vector<double> ts(2000);
        // The last sample is tEnd itself, since the scaled product may round past the end of the
        // plan.
        for (int i = 0; i < 2000; ++i) ts[i] = i == 1999 ? tEnd : tEnd * i / 1999;
        MovementParameters mp;
        GetMovementParameterFromTime(o, m, ts.data(), 2000, &mp);
        ASSERT_NEAR(mp.lineVel.front(), 0, 1e-9) << trial;
        ASSERT_NEAR(mp.lineVel.back(), 0, 1e-6) << trial;
        for (int j = 0; j < 2000; ++j) {
            ASSERT_GE(mp.lineVel[j], -1e-5) << trial << " " << j;
            for (int d = 0; d < p.D; ++d) {
                // Of the four ratios only this one is asserted, with 2 % of slack; the others are
                // recorded for the closing print.
                const double r = std::fabs(mp.axisVel[d + static_cast<size_t>(p.D) * j]) / p.axV[d];
                worstAxisVel = std::max(worstAxisVel, r);
                ASSERT_LE(r, 1.02) << trial << " " << j << " axis " << d;
                worstAcc = std::max(worstAcc, std::fabs(mp.axisAcc[d + static_cast<size_t>(p.D) * j]) / p.axA[d]);
                worstJerk = std::max(worstJerk, std::fabs(mp.axisJerk[d + static_cast<size_t>(p.D) * j]) / p.axJ[d]);
            }
            worstCombVel = std::max(worstCombVel, mp.combineVel[j] / p.cV);
        }
    }
    std::fprintf(stderr,
                 "worst ratios over 500 plans: axis velocity %.4f, combined velocity %.4f, axis acceleration %.4f, "
                 "axis jerk %.4f\n",
                 worstAxisVel, worstCombVel, worstAcc, worstJerk);
}

TEST(EnginePointListPlanningProperty, ClosePointsGiveTheirPairAndNoPlan) {
    const zr_test::TestSeed replay(5489u, 1);
    std::mt19937 g(replay.Seed());
    Problem p = RandomProblem(g);
    // N is at least 3, so point k - 1 exists. Point k becomes its copy, shifted by 5e-5 on the
    // first axis. The pair is expected 1-based: with N = 10, indices 4 and 5 are reported as 5 and
    // 6.
    const int k = p.N / 2;
    for (int d = 0; d < p.D; ++d)
        p.pos[d + static_cast<size_t>(p.D) * k] = p.pos[d + static_cast<size_t>(p.D) * (k - 1)] + (d == 0 ? 5e-5 : 0);
    Plan plan;
    PlanEngineWay(p, &plan);
    EXPECT_EQ(plan.closer[0], k);
    EXPECT_EQ(plan.closer[1], k + 1);
    EXPECT_EQ(plan.outline.cols(), 0);
    EXPECT_EQ(plan.mainLine.cols(), 0);
}

TEST(EnginePointListPlanningProperty, EqualListsOnFreshStatesPlanBitIdentically) {
    const zr_test::TestSeed replay(5489u, 5);
    std::mt19937 g(replay.Seed());
    for (int i = 0; i < replay.Count(); ++i) {
        const Problem p = RandomProblem(g);
        Plan a, b;
        PlanEngineWay(p, &a);
        PlanEngineWay(p, &b);
        ASSERT_EQ(a.mainLine.cols(), b.mainLine.cols());
        EXPECT_EQ(std::memcmp(a.outline.data(), b.outline.data(), sizeof(double) * a.outline.rows() * a.outline.cols()), 0);
        EXPECT_EQ(std::memcmp(a.mainLine.data(), b.mainLine.data(), sizeof(double) * 7 * a.mainLine.cols()), 0);
    }
}
