#include "planning/scurve/brachistochrone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/syncoutline_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

using sync_test::EvalSection;
using sync_test::Row;

namespace {

struct Transition {
    std::vector<double> J, A, V, sdir, sp, edir, ep;
};

struct Result {
    CEmxReal O;
    double best = 0, W = 0;
    SyncOutlineCounters counters;
};

Result Plan(PlanningStateFixture& f, const Transition& t) {
    Result r;
    const CEmxReal J = Row(t.J), A = Row(t.A), V = Row(t.V), sd = Row(t.sdir), sp = Row(t.sp), ed = Row(t.edir),
                   ep = Row(t.ep);
    GetBrachistochromeOutLine(&f.sd, J.Get(), A.Get(), V.Get(), sd.Get(), sp.Get(), ed.Get(), ep.Get(), r.O, &r.best,
                              &r.W, &r.counters);
    return r;
}

bool Same(const Result& a, const Result& b) { return a.O.SameAs(b.O) && a.best == b.best && a.W == b.W; }

// The first axis is the slow one and ends moving; the second starts moving
// and ends at rest, so it cruises at rest at its end position.
const Transition kPlane{{50, 20}, {5, 3}, {4, 2}, {0, 3}, {0, 0}, {1, 0}, {20, 1}};

}  // namespace

TEST(Brachistochrone, DirectionLengthsAndStateHistoryChangeNothing) {
    PlanningStateFixture f;
    const Result unit = Plan(f, Transition{kPlane.J, kPlane.A, kPlane.V, {0, 1}, kPlane.sp, kPlane.edir, kPlane.ep});
    const Result scaled = Plan(f, kPlane);
    EXPECT_TRUE(Same(unit, scaled));
    // The generator is reset by every call: a draw in between changes nothing.
    PlanningRand(f.st.get());
    const Result again = Plan(f, kPlane);
    EXPECT_TRUE(Same(scaled, again));
    PlanningStateFixture fresh;
    EXPECT_TRUE(Same(Plan(fresh, kPlane), again));
    EXPECT_GT(scaled.W, 0.0);
    EXPECT_GE(scaled.counters.evaluations, 9);
}

TEST(Brachistochrone, RescaledOutlineStartsAndEndsAlongTheUnitDirections) {
    PlanningStateFixture f;
    const Transition t{{50, 20, 80}, {5, 3, 9}, {4, 2, 6}, {0, 0, 1}, {0, 1, 2}, {0, 0, 1}, {1, 2, 40}};
    const Result r = Plan(f, t);
    const CEmxReal& O = r.O;
    const int N = O.Cols();
    ASSERT_EQ(O.Rows(), 1 + 6 * 3);
    EXPECT_NEAR(O.At(0, N - 1), r.W * r.best, 1e-12 * r.W * r.best);
    const double sn = 1, en = 1;
    for (int d = 0; d < 3; ++d) {
        for (int k = 0; k < N; ++k) {
            EXPECT_EQ(O.At(1 + 6 * d, k), 0.0);
            EXPECT_EQ(O.At(2 + 6 * d, k), 0.0);
        }
        const auto s = EvalSection(O, 0, d, 0.0);
        const auto e = EvalSection(O, N - 1, d, O.At(0, N - 1) - O.At(0, N - 2));
        EXPECT_NEAR(s.v, t.sdir[d] / sn, 1e-9) << d;
        EXPECT_NEAR(e.v, t.edir[d] / en, 1e-9) << d;
        EXPECT_NEAR(s.p, t.sp[d], 1e-9) << d;
        EXPECT_NEAR(e.p, t.ep[d], 1e-9) << d;
    }
}

TEST(Brachistochrone, OneAxisIsOneMoveAtTheFoundSpeed) {
    PlanningStateFixture f;
    const Result r = Plan(f, Transition{{40}, {6}, {5}, {1}, {0}, {1}, {12}});
    double P[35];
    int n = 0;
    Run2TargetPos3_SCurve_ZeroAcc(&f.sd, 40, 6, 5, r.W, 0, 12, r.W, P, &n);
    double T = 0;
    int nonEmpty = 0;
    for (int j = 0; j < n; ++j) T += P[5 * j], nonEmpty += P[5 * j] != 0;
    EXPECT_EQ(r.best, T);
    EXPECT_EQ(r.O.Cols(), nonEmpty);
    EXPECT_NEAR(r.O.At(0, r.O.Cols() - 1), r.W * T, 1e-12 * r.W * T);
}

namespace {

struct Probe {
    std::vector<double> xs;
    double (*g)(double);
};
double Record(double x, void* c) {
    auto* p = static_cast<Probe*>(c);
    p->xs.push_back(x);
    return p->g(x);
}

}  // namespace

TEST(BrachistochromeSearch, StopsAfterSixFailuresAndReplacesNonPositiveVertices) {
    PlanningStateFixture f;
    // An exact parabola: its vertex at once, then six evaluations there that
    // do not improve.
    Probe bowl{{}, [](double x) { return (x - 2.5) * (x - 2.5) + 1.0; }};
    SyncOutlineCounters c;
    double best = 0;
    EXPECT_NEAR(SearchBrachistochromeSpeed(Record, &bowl, f.st.get(), &best, &c), 2.5, 1e-12);
    EXPECT_NEAR(best, 1.0, 1e-15);
    EXPECT_EQ(c.evaluations, 10);
    EXPECT_EQ(bowl.xs.size(), 10u);

    // A rising line: the vertex lies at or below 0, so the next point is r·s
    // with s = 1, the sample deviation of 1, 2, 3.
    PlanningStateFixture g, twin;
    Probe line{{}, [](double x) { return x; }};
    SearchBrachistochromeSpeed(Record, &line, g.st.get(), &best);
    ASSERT_GE(line.xs.size(), 4u);
    EXPECT_EQ(line.xs[3], PlanningRand(twin.st.get()));
    EXPECT_GT(best, 0.0);

    // No evaluation improves on +Inf: no speed at all.
    Probe nan{{}, [](double) { return std::numeric_limits<double>::quiet_NaN(); }};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { SearchBrachistochromeSpeed(Record, &nan, f.st.get(), &best); }),
                           kRtExplicitErrorText));
    EXPECT_EQ(nan.xs.size(), 9u);
}

TEST(Brachistochrone, BadDirectionsAndListsAreRefused) {
    PlanningStateFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::vector<double>& dir : std::vector<std::vector<double>>{{0, 0}, {inf, 1}, {NAN, 1}}) {
        Transition t = kPlane;
        t.sdir = dir;
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Plan(f, t); }), kRtExplicitErrorText));
        t = kPlane;
        t.edir = dir;
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Plan(f, t); }), kRtExplicitErrorText));
    }
    Transition shorter = kPlane;
    shorter.ep.pop_back();
    EXPECT_NE(PlanningFailureText([&] { Plan(f, shorter); }).find("'EndPoss'"), std::string::npos);
    Transition longer = kPlane;
    longer.sp.push_back(1);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Plan(f, longer); }), "Assertion failed."));
    EXPECT_TRUE(RaisesReport([&] { Plan(f, Transition{}); }));
}

// Seeded problems of 1 to 4 axes: the found best time against the smallest
// search-function value over 400 speeds evenly spaced up to the largest speed
// whose boundary velocities stay within every axis's velocity limit. The
// search is local (parabolic steps from the speeds 1, 2 and 3), so the
// comparison is reported, and asserted only where the grid's best speed lies
// within the range the search starts from.
TEST(BrachistochromeProperty, BestTimeAgainstTheBestOfASpeedGrid) {
    std::mt19937 gen(5489u);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    auto logu = [&](double lo, double hi) { return std::pow(10.0, uni(std::log10(lo), std::log10(hi))); };
    PlanningStateFixture f;
    std::vector<double> ratios;
    int jumps = 0, plannerRefusals = 0, problems = 0, over = 0;
    for (int i = 0; i < 500; ++i) {
        const int D = std::uniform_int_distribution<int>(1, 4)(gen);
        Transition t;
        for (int d = 0; d < D; ++d) {
            t.J.push_back(logu(10, 1e4));
            t.A.push_back(logu(1, 1e3));
            t.V.push_back(logu(3, 300));
            t.sdir.push_back(uni(-1, 1));
            t.edir.push_back(uni(-1, 1));
            t.sp.push_back(uni(-100, 100));
            t.ep.push_back(uni(-100, 100));
        }
        Result r;
        std::string err;
        const bool refused = RaisesReport([&] { r = Plan(f, t); }, &err);
        if (refused) {
            // The synchronisation's unsettled shift, or a move the point-to-point
            // planner refuses at a speed the search tried.
            if (err.find("GetBrachistochromeOutLine_precess") != std::string::npos)
                ++jumps;
            else
                ++plannerRefusals;
            continue;
        }
        ++problems;
        double sn = 0, en = 0;
        for (int d = 0; d < D; ++d) sn += t.sdir[d] * t.sdir[d], en += t.edir[d] * t.edir[d];
        std::vector<double> su(D), eu(D);
        double top = std::numeric_limits<double>::infinity();
        for (int d = 0; d < D; ++d) {
            su[d] = t.sdir[d] / std::sqrt(sn), eu[d] = t.edir[d] / std::sqrt(en);
            top = std::min(top, t.V[d] / std::max(std::fabs(su[d]), std::fabs(eu[d])));
        }
        const CEmxReal J = Row(t.J), A = Row(t.A), V = Row(t.V), sp = Row(t.sp), ep = Row(t.ep);
        double gridBest = std::numeric_limits<double>::infinity(), gridX = 0;
        for (int q = 1; q <= 400; ++q) {
            const double x = top * q / 400;
            double y = NAN;
            // Speeds within the limits: the planner plans them all.
            y = BrachistochromeSearchFunction(&f.sd, J.Get(), A.Get(), V.Get(), su.data(), sp.Get(), eu.data(),
                                              ep.Get(), x);
            if (y < gridBest) {
                gridBest = y;
                gridX = x;
            }
        }
        const double ratio = r.best / gridBest;
        ratios.push_back(ratio);
        over += ratio > 1.15;
        if (gridX >= 1 && gridX <= 3) {
            EXPECT_LE(ratio, 1.15) << "problem " << i << " grid speed " << gridX << " W " << r.W;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    ASSERT_FALSE(ratios.empty());
    std::printf("brachistochrone: %d transitions, refused: %d unsettled shift, %d move planner; best time / grid "
                "best: median %.4f, worst %.4f, %d above 1.15\n",
                problems, jumps, plannerRefusals, ratios[ratios.size() / 2], ratios.back(), over);
}
