// The server's own planning routines, as functions.
#include "pulsehost/engine/planning/serverplanning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "planning/core/planningstate.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
struct End {
    double p, v, a;
};
// State at the end of the last cubic section, checking that each starts where
// the previous one ended (the acceleration too unless it may jump).
End RunCubic(const double* P, int n, double p0, double v0, double a0, double tol, bool accJumps = false) {
    End e{p0, v0, a0};
    for (int k = 0; k < n; ++k) {
        const double* r = P + 5 * k;
        EXPECT_NEAR(r[4], e.p, tol * (1 + std::fabs(e.p))) << "section " << k;
        EXPECT_NEAR(r[3], e.v, tol * (1 + std::fabs(e.v))) << "section " << k;
        if (!accJumps) {
            EXPECT_NEAR(2 * r[2], e.a, tol * (1 + std::fabs(e.a))) << "section " << k;
        }
        const double T = r[0];
        EXPECT_GE(T, 0) << "section " << k;
        e.p = ((r[1] * T + r[2]) * T + r[3]) * T + r[4];
        e.v = (3 * r[1] * T + 2 * r[2]) * T + r[3];
        e.a = 6 * r[1] * T + 2 * r[2];
    }
    return e;
}
}  // namespace

TEST(ServerPlanning, SCurveStopsEndAtRestWithinTheLimits) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int threeSections = 0;
    for (int i = 0; i < 2000; ++i) {
        const double J = 100 + 5000 * std::fabs(u(gen)), A = 10 + 500 * std::fabs(u(gen));
        const double a0 = A * u(gen), v0 = 200 * u(gen), p0 = 1000 * u(gen);
        double P[15];
        int size[2];
        GenStopSLineSectionPar(J, A, a0, v0, p0, P, size);
        ASSERT_EQ(size[0], 5);
        ASSERT_TRUE(size[1] == 2 || size[1] == 3);
        threeSections += size[1] == 3;
        const End e = RunCubic(P, size[1], p0, v0, a0, 1e-9);
        EXPECT_NEAR(e.v, 0, 1e-7 * (1 + std::fabs(v0)));
        EXPECT_NEAR(e.a, 0, 1e-7 * A);
        for (int k = 0; k < size[1]; ++k) {
            EXPECT_LE(std::fabs(6 * P[5 * k + 1]), J * (1 + 1e-12));
            const double T = P[5 * k], aEnd = 6 * P[5 * k + 1] * T + 2 * P[5 * k + 2];
            EXPECT_LE(std::fabs(aEnd), A * (1 + 1e-9));
        }
    }
    EXPECT_GT(threeSections, 0);

    // From rest: two empty sections at p0.
    double P[15];
    int size[2];
    GenStopSLineSectionPar(1000, 100, 0, 0, 5, P, size);
    EXPECT_EQ(size[1], 2);
    EXPECT_EQ(P[0], 0);
    EXPECT_EQ(P[5], 0);
    EXPECT_EQ(P[4], 5);
    // A fast start whose peak passes A gets a middle section at -A.
    GenStopSLineSectionPar(1000, 100, 0, 100, 0, P, size);
    ASSERT_EQ(size[1], 3);
    EXPECT_EQ(P[6], 0);
    EXPECT_DOUBLE_EQ(2 * P[7], -100);
}

TEST(ServerPlanning, SymmetricTCurveReachesTheTargetWithOrWithoutCruise) {
    double P[15];
    int n = 0;
    Run2TargetPos_TCurve(100, 50, 0, 0, 10, P, &n);  // peak sqrt(1000) < 50
    EXPECT_EQ(n, 2);
    End e = RunCubic(P, n, 0, 0, 2 * P[2], 1e-12, true);
    EXPECT_NEAR(e.p, 10, 1e-9);
    EXPECT_NEAR(e.v, 0, 1e-9);
    Run2TargetPos_TCurve(100, 50, 0, 0, -1000, P, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(P[5 + 3], -50);
    EXPECT_EQ(P[5 + 2], 0);
    e = RunCubic(P, n, 0, 0, 2 * P[2], 1e-12, true);
    EXPECT_NEAR(e.p, -1000, 1e-9 * 1000);
    // A start faster than V slows to V, cruises and stops on the target.
    Run2TargetPos_TCurve(100, 50, 80, 0, 1000, P, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(2 * P[2], -100);
    EXPECT_GE(P[5], 0);
    e = RunCubic(P, n, 0, 80, 2 * P[2], 1e-12, true);
    EXPECT_NEAR(e.p, 1000, 1e-9 * 1000);
    // From a moving start toward a target behind it.
    Run2TargetPos_TCurve(100, 50, 40, 0, 1, P, &n);
    e = RunCubic(P, n, 0, 40, 2 * P[2], 1e-12, true);
    EXPECT_NEAR(e.p, 1, 1e-9);
    EXPECT_NEAR(e.v, 0, 1e-9);
}

TEST(ServerPlanning, GeneralTCurveEndsOnTargetAndVelocityWithinItsLimits) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const double Aa = 10 + 500 * std::fabs(u(gen)), Ad = 10 + 500 * std::fabs(u(gen));
        const double V = 10 + 100 * std::fabs(u(gen));
        const double v0 = V * u(gen), vE = V * u(gen), p0 = 100 * u(gen), target = 100 * u(gen);
        double P[15];
        int n = 0;
        Run2TargetPos3_TCurve(nullptr, Aa, Ad, V, v0, p0, target, vE, P, &n);
        ASSERT_TRUE(n == 2 || n == 3);
        const End e = RunCubic(P, n, p0, v0, 2 * P[2], 1e-9, true);
        EXPECT_NEAR(e.p, target, 1e-5);
        EXPECT_NEAR(e.v, vE, 1e-5);
        for (int k = 0; k < n; ++k) {
            const double acc = 2 * P[5 * k + 2];
            EXPECT_TRUE(acc == 0 || std::fabs(acc - Aa) < 1e-9 || std::fabs(acc + Ad) < 1e-9) << acc;
            EXPECT_LE(std::fabs(P[5 * k + 3]), V * (1 + 1e-9));
        }
        EXPECT_LE(std::fabs(e.v), V * (1 + 1e-9));
    }
    double P[15];
    int n = 0;
    EXPECT_THROW(Run2TargetPos3_TCurve(nullptr, 10, 10, 5, 0, 0, 1, 6, P, &n), CMy_Assert_Exception);
}

TEST(ServerPlanning, VelocityExtremesOfACubicKeepTheCandidateOrder) {
    double vMax, tMax, vMin, tMin;
    // v = -3 t^2 + 6 t: inner maximum 3 at t = 1 on [0, 3].
    GetMaxVelOf3TimesLine(3, -1, 3, 0, &vMax, &tMax, &vMin, &tMin);
    EXPECT_DOUBLE_EQ(vMax, 3);
    EXPECT_DOUBLE_EQ(tMax, 1);
    EXPECT_DOUBLE_EQ(vMin, -9);
    EXPECT_DOUBLE_EQ(tMin, 3);
    // Constant velocity: every candidate ties, time 0 stays.
    GetMaxVelOf3TimesLine(2, 0, 0, 4, &vMax, &tMax, &vMin, &tMin);
    EXPECT_EQ(tMax, 0);
    EXPECT_EQ(tMin, 0);
    // v = 3 (t - 1)^2 on [0, 2]: 0 and T tie at 3, the earlier (0) stays.
    GetMaxVelOf3TimesLine(2, 1, -3, 3, &vMax, &tMax, &vMin, &tMin);
    EXPECT_DOUBLE_EQ(vMax, 3);
    EXPECT_EQ(tMax, 0);
    EXPECT_NEAR(vMin, 0, 1e-15);
    EXPECT_DOUBLE_EQ(tMin, 1);
}

TEST(ServerPlanning, SineWaveSectionsJoinAndReturnToTheStart) {
    double P[112];
    int size[2];
    GenSinWave5TimesLine(1.0 / (100 * 0.002), 4, 7, 0.002, P, size);
    ASSERT_EQ(size[0], 7);
    ASSERT_EQ(size[1], 16);
    double p = 7, v = 0;
    for (int k = 0; k < 16; ++k) {
        const double* r = P + 7 * k;
        EXPECT_NEAR(r[6], p, 1e-9);
        EXPECT_NEAR(r[5], v, 1e-7);
        const double T = r[0];
        p = (((((r[1] * T + r[2]) * T + r[3]) * T + r[4]) * T + r[5]) * T) + r[6];
        v = ((((5 * r[1] * T + 4 * r[2]) * T + 3 * r[3]) * T + 2 * r[4]) * T) + r[5];
        if (k == 7) {
            EXPECT_NEAR(p, 11, 1e-9);
        }  // half a period: start + amplitude
    }
    EXPECT_NEAR(p, 7, 1e-9);
    GenSinWave5TimesLine(1.0 / (3.5 * 0.002), 4, 7, 0.002, P, size);
    EXPECT_EQ(size[1], 0);
}

namespace {
// End position, velocity, acceleration of SGO main-line columns (end times).
End RunMainLine(const double* P, int n) {
    double start = 0;
    End e{0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const double* r = P + 5 * k;
        const double T = r[0] - start;
        EXPECT_GE(T, 0);
        e.p = ((r[1] * T + r[2]) * T + r[3]) * T + r[4];
        e.v = (3 * r[1] * T + 2 * r[2]) * T + r[3];
        e.a = 6 * r[1] * T + 2 * r[2];
        start = r[0];
    }
    return e;
}
}  // namespace

TEST(ServerPlanning, LineStopsAndSGoLinesEndOnTheLineEnd) {
    PlanningState state;
    PlanningStateInitialize(&state);
    ArcInterSpaceFrom3PointStackData sd{&state};
    double P[35];
    int size[2];
    // The stop from 20 units/s needs more than 0.5: it is cut at the line end.
    GenStopSGoLineMainLinePar(&sd, 2000, 200, 0, 20, 0, 0.5, P, size);
    ASSERT_EQ(size[0], 5);
    EXPECT_NEAR(RunMainLine(P, size[1]).p, 0.5, 1e-5);
    EXPECT_GT(RunMainLine(P, size[1]).v, 0);
    // A far end leaves the whole stop, ending at rest.
    GenStopSGoLineMainLinePar(&sd, 2000, 200, 0, 20, 0, 100, P, size);
    EXPECT_NEAR(RunMainLine(P, size[1]).v, 0, 1e-9);
    EXPECT_THROW(GenStopSGoLineMainLinePar(&sd, 2000, 200, 0, 20, 1, 0.5, P, size), CMy_Assert_Exception);

    // Stop at the end: at rest on sE.
    GenUltmateSGoLineMainLinePar(&sd, 2000, 200, 50, 0, 0, 0, 30, 1, P, size);
    End e = RunMainLine(P, size[1]);
    EXPECT_NEAR(e.p, 30, 1e-9);
    EXPECT_NEAR(e.v, 0, 1e-9);
    // Seamless: cruising at V when the line is long, cut exactly at sE.
    GenUltmateSGoLineMainLinePar(&sd, 2000, 200, 50, 0, 0, 0, 30, 0, P, size);
    e = RunMainLine(P, size[1]);
    EXPECT_NEAR(e.p, 30, 1e-5);
    EXPECT_NEAR(e.v, 50, 1e-9);
    EXPECT_EQ(P[5 * (size[1] - 1) + 1], 0);
    // A short seamless line is cut inside the speed-up.
    GenUltmateSGoLineMainLinePar(&sd, 2000, 200, 50, 0, 0, 0, 0.1, 0, P, size);
    e = RunMainLine(P, size[1]);
    EXPECT_NEAR(e.p, 0.1, 1e-5);
    EXPECT_LT(e.v, 50);

    // The cruise variant alone: the speed-up ends at V with zero acceleration.
    double rows[20];
    const int n = SGoLineToCruise(2000, 200, 50, 10, 5, 3, rows);
    ASSERT_GE(n, 3);
    EXPECT_TRUE(std::isinf(rows[5 * (n - 1)]));
    const End up = RunCubic(rows, n - 1, 3, 5, 10, 1e-9);
    EXPECT_NEAR(up.v, 50, 1e-9);
    EXPECT_NEAR(up.a, 0, 1e-9);
    EXPECT_NEAR(rows[5 * (n - 1) + 4], up.p, 1e-9);
}

TEST(ServerPlanning, AnSGoLineTooFastToComeToRestOnItsEndIsStoppedAtTheEndNotPastIt) {
    PlanningState state;
    PlanningStateInitialize(&state);
    ArcInterSpaceFrom3PointStackData sd{&state};
    double P[35];
    int size[2];
    // At 2 line units/s with 1 unit/s² the stop needs 2 units; the end is 0.8 ahead.
    struct Case {
        double J, A, V;
    } cases[] = {{1, 1, 1}, {50, 1, 1}, {1e20, 1, 1}, {2000, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.J);
        GenUltmateSGoLineMainLinePar(&sd, c.J, c.A, c.V, 0, 2, 0.2, 1, 1, P, size);
        ASSERT_EQ(size[0], 5);
        double start = 0, highest = 0;
        for (int k = 0; k < size[1]; ++k) {
            const double* r = P + 5 * k;
            const double T = r[0] - start;
            for (int i = 0; i <= 100; ++i) {
                const double t = T * i / 100;
                highest = std::max(highest, ((r[1] * t + r[2]) * t + r[3]) * t + r[4]);
            }
            start = r[0];
        }
        EXPECT_LE(highest, 1 + 1e-5);
        EXPECT_NEAR(RunMainLine(P, size[1]).p, 1, 1e-5);
    }
    // A line end the stop can reach keeps the plan that comes to rest on it.
    GenUltmateSGoLineMainLinePar(&sd, 2000, 200, 1, 0, 2, 0.2, 1, 1, P, size);
    const End e = RunMainLine(P, size[1]);
    EXPECT_NEAR(e.p, 1, 1e-9);
    EXPECT_NEAR(e.v, 0, 1e-9);
}

TEST(ServerPlanning, PausesOfAMainLineStopWithinTheAxisLimits) {
    // s(t) = t for 10 s; one outline section to 100; two axes, factors 1 and 2.
    const double mainLine[7] = {10, 0, 0, 0, 0, 1, 0};
    const double outLine[1] = {100};
    double jert[2] = {100, 50};
    const double acc[2] = {10, 20}, secVel[2] = {1, 2}, unused[2] = {0, 0};
    std::vector<double> r;
    const int n = GetPauseMainLineParameter(mainLine, 1, outLine, 1, 1, 2, jert, acc, 2, unused, unused, secVel, r);
    ASSERT_GE(n, 2);
    ASSERT_EQ(r.size(), 7u * n);
    EXPECT_EQ(r[6], 2);  // joins at s(2) = 2 with v = 1, a = 0
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(r[4], 0);
    double start = 0, s = 2, v = 1;
    for (int k = 0; k < n; ++k) {
        const double* c = r.data() + 7 * k;
        const double T = c[0] - start;
        EXPECT_EQ(c[1], 0);
        EXPECT_EQ(c[2], 0);
        EXPECT_NEAR(c[6], s, 1e-9);
        EXPECT_NEAR(c[5], v, 1e-9);
        EXPECT_LE(std::fabs(6 * c[3]), 25 * (1 + 1e-12));  // min(100 / 1, 50 / 2)
        EXPECT_LE(std::fabs(6 * c[3] * T + 2 * c[4]), 10 * (1 + 1e-9));
        double hi, thi, lo, tlo;
        GetMaxVelOf3TimesLine(T, c[3], c[4], c[5], &hi, &thi, &lo, &tlo);
        EXPECT_GE(lo, -1e-9);
        s = ((c[3] * T + c[4]) * T + c[5]) * T + c[6];
        v = (3 * c[3] * T + 2 * c[4]) * T + c[5];
        start = c[0];
    }
    EXPECT_NEAR(v, 0, 1e-9);

    // Too late to stop before the outline ends: the rest of the plan from t, re-based to 0.
    const double shortOut[1] = {2.01};
    const int m = GetPauseMainLineParameter(mainLine, 1, shortOut, 1, 1, 2, jert, acc, 2, unused, unused, secVel, r);
    ASSERT_EQ(m, 1);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(r[6], 2);
    EXPECT_EQ(r[5], 1);
    EXPECT_THROW(GetPauseMainLineParameter(mainLine, 1, outLine, 1, 1, 11, jert, acc, 2, unused, unused, secVel, r),
                 CMy_Assert_Exception);
}

TEST(ServerPlanning, ResumesJoinThePlanFromBeforeThePause) {
    PlanningState state;
    PlanningStateInitialize(&state);
    ArcInterSpaceFrom3PointStackData sd{&state};
    // The old plan: s(t) = t in three rows of 1 s; one outline section to 3.
    const double oldLine[21] = {1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1, 1, 3, 0, 0, 0, 0, 1, 2};
    const double outLine[1] = {3};
    double jert[1] = {1000};
    const double acc[1] = {50}, vel[1] = {10}, one[1] = {1};
    std::vector<double> pausedLine;
    const int np = GetPauseMainLineParameter(oldLine, 3, outLine, 1, 1, 0.5, jert, acc, 1, one, one, one, pausedLine);
    ASSERT_GE(np, 2);
    const double tEnd = pausedLine[7 * (np - 1)];
    std::vector<double> r;
    const int n = GetResumeMainLineParameter(&sd, pausedLine.data(), np, tEnd, oldLine, 3, outLine, 1, 1, jert, acc, vel,
                                             1, 1000, 50, 10, one, one, one, r);
    ASSERT_GE(n, 2);
    // Continuous with the paused line's end (at rest) and joins a row start of the old plan.
    double s, v, a;
    MainLineState(pausedLine.data() + 7 * (np - 1), tEnd - (np > 1 ? pausedLine[7 * (np - 2)] : 0), s, v, a);
    EXPECT_NEAR(r[6], s, 1e-12);
    EXPECT_NEAR(r[5], v, 1e-9);
    EXPECT_NEAR(2 * r[4], a, 1e-9);
    double start = 0;
    int k = 0;
    for (; k < n && r[7 * k + 1] == 0 && r[7 * k + 2] == 0 && r[7 * k + 6] < 1 - 1e-9; ++k) {
        const double* c = r.data() + 7 * k;
        double hi, thi, lo, tlo;
        GetMaxVelOf3TimesLine(c[0] - start, c[3], c[4], c[5], &hi, &thi, &lo, &tlo);
        EXPECT_GE(lo, -1e-5);
        start = c[0];
    }
    ASSERT_LT(k, n);
    EXPECT_NEAR(r[7 * k + 6], 1, 1e-9);  // the old plan's second row follows
    EXPECT_NEAR(r[7 * k + 5], 1, 1e-9);
    EXPECT_NEAR(r[7 * (n - 1)] - r[7 * k], 1, 1e-12);  // its rows keep their durations
}
