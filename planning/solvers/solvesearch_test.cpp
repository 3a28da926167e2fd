#include "planning/solvers/solvesearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/solvers/linesinplane.h"
#include "planning/solvers/mindistance.h"

namespace {

struct FreshState {
    PlanningState s;
    ArcInterSpaceFrom3PointStackData sd{&s};
    FreshState() { PlanningStateInitialize(&s); }
};

bool Same(const SolveSearchResult& a, const SolveSearchResult& b) {
    return a.OptimizeX.SameAs(b.OptimizeX) && a.BestDY.SameAs(b.BestDY) && a.BestY.SameAs(b.BestY) &&
           a.iterations == b.iterations;
}

}  // namespace

TEST(SolveSearch, StopsByStallByThresholdAndScansOnSchedule) {
    // A constant objective [1]: the first iteration improves, none later.
    // Objective calls per iteration: 2n + 1; a scan adds 2n + 1 + 41.
    int calls = 0;
    auto one = [&](const double*, int, std::vector<double>& y) {
        ++calls;
        y.assign(1, 1.0);
    };
    FreshState a, b;
    const std::vector<double> x0{0.5, -0.5};
    SolveSearchResult r = GeneralFunctionSolveSearch(&a.sd, one, kMinimumDistanceSearch, x0, {}, {}, {}, 2);
    EXPECT_EQ(r.iterations, 502);
    // Scans in iterations 32, 63, 94, ...: one start call, 5 per iteration,
    // 46 per scan; 16 scans in 502 iterations (32 + 31·15 = 497).
    EXPECT_EQ(calls, 1 + 502 * 5 + 16 * 46);
    calls = 0;
    r = GeneralFunctionSolveSearch(&b.sd, one, kPlaneIntersectionSearch, x0, {}, {}, {}, 2);
    EXPECT_EQ(r.iterations, 1002);
    EXPECT_EQ(r.OptimizeX[0], 0.5);
    // The first scan runs in iteration 32: 31 plain iterations before it.
    calls = 0;
    SolveSearchForm shortForm = kMinimumDistanceSearch;
    shortForm.stallLimit = 30;  // stops in iteration 32, which scans
    FreshState c;
    GeneralFunctionSolveSearch(&c.sd, one, shortForm, x0, {}, {}, {}, 2);
    // (it stops by stall in iteration 32 after the best point's derivatives
    // were taken for the scan, before the candidates)
    EXPECT_EQ(calls, 1 + 32 * 5 + 5);

    // A start already below 1e-15 stops the plane form in iteration 1 there.
    auto tiny = [](const double* x, int, std::vector<double>& y) { y.assign(1, 1e-16 + 0 * x[0]); };
    FreshState d;
    r = GeneralFunctionSolveSearch(&d.sd, tiny, kPlaneIntersectionSearch, x0, {}, {}, {}, 2);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.OptimizeX[1], -0.5);

    // Bounds with n + 1 rows: "Assertion failed.".
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        GeneralFunctionSolveSearch(&d.sd, one, kPlaneIntersectionSearch, x0, {}, {}, {}, 3);
    }), "Assertion failed."));
}

TEST(SolveSearch, SolvesAndRepeatsOnFreshStates) {
    // Rosenbrock-like residuals with the zero at (1, 1).
    auto f = [](const double* x, int, std::vector<double>& y) { y = {10 * (x[1] - x[0] * x[0]), 1 - x[0]}; };
    FreshState a, b;
    const SolveSearchResult r1 = GeneralFunctionSolveSearch(&a.sd, f, kPlaneIntersectionSearch, {-1.2, 1}, {}, {}, {}, 2);
    const SolveSearchResult r2 = GeneralFunctionSolveSearch(&b.sd, f, kPlaneIntersectionSearch, {-1.2, 1}, {}, {}, {}, 2);
    EXPECT_TRUE(Same(r1, r2));
    EXPECT_NEAR(r1.OptimizeX[0], 1, 1e-6);
    EXPECT_NEAR(r1.OptimizeX[1], 1, 1e-6);
}

TEST(LinesInPlane, PairChecks) {
    FreshState st;
    // Parallel lines 7 apart are reported (their closest approach is NaN).
    CEmxReal V(3, 2, {1, 0, 0, 1, 0, 0}), P(3, 2, {0, 0, 0, 0, 0, 7});
    IntersectionResult r = GetIntersectinoPointOfVectorsInPlane(&st.sd, V.Get(), P.Get());
    EXPECT_EQ(r.iSuccess, 0);
    EXPECT_EQ(r.fPairDistance, 7);
    EXPECT_EQ(r.iPairIndex, 1);
    // A line of zero direction is its point: 7 from the next line, reported.
    CEmxReal V0(3, 2, {0, 0, 0, 1, 0, 0});
    r = GetIntersectinoPointOfVectorsInPlane(&st.sd, V0.Get(), P.Get());
    EXPECT_EQ(r.iSuccess, 0);
    EXPECT_EQ(r.fPairDistance, 7);
    // Coincident lines pass (given by one point, so the search starts exact
    // and ends in its first iteration).
    CEmxReal Pc(3, 2, {0, 0, 0, 0, 0, 0});
    r = GetIntersectinoPointOfVectorsInPlane(&st.sd, V.Get(), Pc.Get());
    EXPECT_EQ(r.iSuccess, 1);
    // Skew by 2e-8 fails, 5e-9 passes.
    CEmxReal V2(3, 2, {1, 0, 0, 0, 1, 0});
    for (double z : {2e-8, 5e-9}) {
        CEmxReal P2(3, 2, {0, 0, 0, 0, z > 1e-8 ? 5.0 : 0.0, z});
        FreshState s2;
        r = GetIntersectinoPointOfVectorsInPlane(&s2.sd, V2.Get(), P2.Get());
        EXPECT_EQ(r.iSuccess, z > 1e-8 ? 0 : 1) << z;
        if (z > 1e-8) {
            EXPECT_NEAR(r.fPairDistance, z, 1e-20);
            EXPECT_EQ(r.pfRetIntersectionPoint[0], 0.0);
        }
    }
    // N = 0: the size error; fewer points than vectors: the index error.
    CEmxReal none(3, 0), one(3, 1);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetIntersectinoPointOfVectorsInPlane(&st.sd, none.Get(), none.Get()); }),
                           "Value -1"));
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetIntersectinoPointOfVectorsInPlane(&st.sd, V.Get(), one.Get()); }),
                           "Index exceeds"));
}

TEST(LinesInPlane, LinesThroughOnePointAndNormalisedLines) {
    // Lines through one point given by that point: the start (all zeros) is
    // exact, so the search stops in its first iteration at the point.
    CEmxReal V0(3, 3, {1, 0, 0, 0, 1, 0, 1, 1, 1}), P0(3, 3);
    FreshState s0;
    const IntersectionResult r0 = GetIntersectinoPointOfVectorsInPlane(&s0.sd, V0.Get(), P0.Get());
    EXPECT_EQ(r0.iSuccess, 1);
    EXPECT_EQ(r0.fMaxError, 0.0);
    for (double c : r0.pfRetIntersectionPoint) EXPECT_EQ(c, 0.0);

    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 5; ++trial) {
        const int N = 2 + trial;
        CEmxReal V(3, N);
        for (int i = 0; i < V.Numel(); ++i) V[i] = u(gen);
        // Random skew lines, normalised: the first point kept, every pair meets.
        CEmxReal Pr(3, N), Res;
        for (int i = 0; i < Pr.Numel(); ++i) Pr[i] = u(gen) * 5;
        NormalizeVectorsInPlane(V.Get(), Pr.Get(), Res.Get());
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Res[k], Pr[k]);
        for (int i = 0; i + 1 < N; ++i) {
            // Gap of neighbouring lines: |(P2 − P1)·(a × b)| / |a × b|.
            const double *a = &V.At(0, i), *b = &V.At(0, i + 1);
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            double dot = 0, len = 0;
            for (int k = 0; k < 3; ++k) {
                dot += (Res.At(k, i + 1) - Res.At(k, i)) * n[k];
                len += n[k] * n[k];
            }
            EXPECT_LE(std::fabs(dot) / std::sqrt(len), 1e-9) << trial << " pair " << i;
        }
    }
    // A zero direction: NaN from the next point on; differing counts fail.
    CEmxReal V(3, 3, {1, 0, 0, 0, 0, 0, 0, 1, 0}), P(3, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}), Res;
    NormalizeVectorsInPlane(V.Get(), P.Get(), Res.Get());
    EXPECT_EQ(Res[0], 0.0);
    EXPECT_TRUE(std::isnan(Res.At(0, 2)));
    CEmxReal P2(3, 2);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { NormalizeVectorsInPlane(V.Get(), P2.Get(), Res.Get()); }),
                           "Assertion failed."));
}

TEST(MinimumDistance, PackingAndSkewLines) {
    MinDistanceStructData sd{CEmxReal(1, 3, {1, 2, 3}), CEmxReal(3, 1, {4, 5, 6})};
    std::vector<double> X;
    PackData pack;
    GetPointOfMinimizeVectorsDistance_FlatCodeStr(sd, X, pack);
    EXPECT_EQ(X, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(pack.iSection_2_PackData.size(), 2u);
    EXPECT_EQ(pack.StructCount, 1);
    EXPECT_EQ(pack.iSection_2_PackData[0].Size[1], 3);
    EXPECT_EQ(pack.iSection_2_PackData[1].Count, 3);
    const MinDistanceStructData back = GetPointOfMinimizeVectorsDistance_UnFlatCodeStr(
        MinDistanceStructData{CEmxReal(1, 3), CEmxReal(3, 1)}, pack, X.data(), 6);
    EXPECT_TRUE(back.KList.SameAs(sd.KList));
    EXPECT_TRUE(back.Point.SameAs(sd.Point));

    // Skew lines 2d apart: x-axis at z = -d and y-axis at z = +d -> (0, 0, 0), d.
    const double d = 0.75;
    CEmxReal V(3, 2, {1, 0, 0, 0, 1, 0}), P(3, 2, {3, 0, -d, 0, -2, d});
    FreshState a, b;
    const MinDistanceResult r = GetPointOfMinimizeVectorsDistance(&a.sd, V.Get(), P.Get());
    EXPECT_NEAR(r.fErrorDistance, d, 1e-6);
    for (double c : r.pfRetMinimizeDistancePoint) EXPECT_NEAR(c, 0.0, 1e-6);
    const MinDistanceResult r2 = GetPointOfMinimizeVectorsDistance(&b.sd, V.Get(), P.Get());
    EXPECT_EQ(r.fErrorDistance, r2.fErrorDistance);
    // Parallel lines are accepted: two lines 2 apart, error 1.
    CEmxReal Vp(3, 2, {1, 0, 0, 1, 0, 0}), Pp(3, 2, {0, 0, 0, 0, 2, 0});
    FreshState c;
    EXPECT_NEAR(GetPointOfMinimizeVectorsDistance(&c.sd, Vp.Get(), Pp.Get()).fErrorDistance, 1.0, 1e-6);
    // No columns: the empty maximum; differing counts: "Assertion failed.".
    CEmxReal none(3, 0), one(3, 1);
    EXPECT_FALSE(PlanningFailureText([&] { GetPointOfMinimizeVectorsDistance(&c.sd, none.Get(), none.Get()); }).empty());
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetPointOfMinimizeVectorsDistance(&c.sd, V.Get(), one.Get()); }),
                           "Assertion failed."));
}

TEST(MinimumDistance, LinesThatMeetEndAtTheirCommonPoint) {
    // Lines through one point: the search ends (it used to creep without
    // end) with every distance below a millionth of the coordinate scale.
    struct Case {
        int N;
        double scale;
    };
    std::mt19937 g(5489);
    for (const Case c : {Case{2, 1.0}, Case{3, 10.0}, Case{5, 10.0}, Case{12, 1000.0}}) {
        std::uniform_real_distribution<double> u(-c.scale, c.scale), dir(-1.0, 1.0);
        const double q[3] = {u(g), u(g), u(g)};
        CEmxReal V(3, c.N), P(3, c.N);
        double S = 0.0;
        for (int i = 0; i < c.N; ++i) {
            const double t = u(g);
            for (int k = 0; k < 3; ++k) {
                V.At(k, i) = dir(g);
                P.At(k, i) = q[k] + t * V.At(k, i);
                S = std::fmax(S, std::fabs(P.At(k, i)));
            }
        }
        FreshState a, b;
        const MinDistanceResult r = GetPointOfMinimizeVectorsDistance(&a.sd, V.Get(), P.Get());
        EXPECT_LT(r.fErrorDistance, 1e-6 * S) << c.N;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.pfRetMinimizeDistancePoint[k], q[k], 1e-5 * S) << c.N;
        const MinDistanceResult r2 = GetPointOfMinimizeVectorsDistance(&b.sd, V.Get(), P.Get());
        EXPECT_EQ(r.fErrorDistance, r2.fErrorDistance);
    }
    // Two axes crossing at (1, 1, 1), the case that never returned.
    CEmxReal V(3, 2, {1, 0, 0, 0, 1, 0}), P(3, 2, {3, 1, 1, 1, -2, 1});
    FreshState c;
    const MinDistanceResult r = GetPointOfMinimizeVectorsDistance(&c.sd, V.Get(), P.Get());
    EXPECT_LT(r.fErrorDistance, 3e-6);
    for (double v : r.pfRetMinimizeDistancePoint) EXPECT_NEAR(v, 1.0, 1e-5);
    // Lines 1e-9 apart end at the threshold too; lines 2e-5 apart stay above
    // it and end by the stall test at their minimum.
    CEmxReal Pn(3, 2, {3, 1, 1, 1, -2, 1 + 1e-9});
    FreshState d;
    EXPECT_LT(GetPointOfMinimizeVectorsDistance(&d.sd, V.Get(), Pn.Get()).fErrorDistance, 3e-6);
    CEmxReal Pf(3, 2, {3, 1, 1, 1, -2, 1 + 2e-5});
    FreshState e;
    const MinDistanceResult f = GetPointOfMinimizeVectorsDistance(&e.sd, V.Get(), Pf.Get());
    EXPECT_NEAR(f.fErrorDistance, 1e-5, 1e-8);
    EXPECT_NEAR(f.pfRetMinimizeDistancePoint[2], 1 + 1e-5, 1e-7);

    // Without the threshold the same crossing lines crawl: the form's
    // iteration cap ends the search.
    auto crossing = [](const double* x, int, std::vector<double>& y) {
        const double d1[3] = {3 + x[0] - x[2], 1 - x[3], 1 - x[4]};
        const double d2[3] = {1 - x[2], -2 + x[1] - x[3], 1 - x[4]};
        y.assign({d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2], d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]});
    };
    FreshState h;
    const SolveSearchResult capped =
        GeneralFunctionSolveSearch(&h.sd, crossing, kMinimumDistanceSearch, std::vector<double>(5, 0.0), {}, {}, {}, 5);
    EXPECT_EQ(capped.iterations, kMinimumDistanceSearch.maxIterations);
    EXPECT_LT(capped.BestY[0] + capped.BestY[1], 1e-11);
}

// Vectors and points are 3 x N lists: a list of other rows (a data slot set
// with another dimension count) is the size-mismatch error of the routine,
// never read three values a column past its end.
TEST(LinesInPlane, ListsOfOtherThanThreeRowsAreRefused) {
    const CEmxReal V3(3, 2, {1, 0, 0, 0, 1, 0}), P3(3, 2, {0, 0, 0, 0, 0, 1});
    const CEmxReal V2(2, 2, {1, 0, 0, 1}), P2(2, 2, {0, 0, 0, 1}), P1(1, 2, {0, 1});
    const struct {
        const CEmxReal *v, *p;
    } cases[] = {{&V3, &P2}, {&V2, &P3}, {&V2, &P2}, {&V3, &P1}};
    const std::string mismatch = "Size mismatch error on dimension 1: expected 3";
    for (const auto& c : cases) {
        FreshState a, b;
        CEmxReal Res;
        EXPECT_TRUE(StartsWith(
            PlanningFailureText([&] { GetPointOfMinimizeVectorsDistance(&a.sd, c.v->Get(), c.p->Get()); }), mismatch));
        EXPECT_TRUE(StartsWith(
            PlanningFailureText([&] { GetIntersectinoPointOfVectorsInPlane(&b.sd, c.v->Get(), c.p->Get()); }),
            mismatch));
        EXPECT_TRUE(StartsWith(
            PlanningFailureText([&] { NormalizeVectorsInPlane(c.v->Get(), c.p->Get(), Res.Get()); }), mismatch));
    }
}

TEST(LinesInPlane, GeneralLinesThroughOnePointEndAtThatPoint) {
    // Squared-distance residuals crawl towards 0 near the common point; the
    // search ends once every distance is below a millionth of the scale
    // (it used to run about 1e6 iterations).
    std::mt19937 g(5489);
    std::uniform_real_distribution<double> u(-5, 5), dir(-1, 1);
    for (int N = 2; N <= 6; ++N) {
        const double q[3] = {u(g), u(g), u(g)};
        CEmxReal V(3, N), P(3, N);
        double S = 0.0;
        for (int i = 0; i < N; ++i) {
            const double t = u(g);
            for (int k = 0; k < 3; ++k) {
                V.At(k, i) = dir(g);
                P.At(k, i) = q[k] + t * V.At(k, i);
                S = std::fmax(S, std::fabs(P.At(k, i)));
            }
        }
        FreshState st;
        const IntersectionResult r = GetIntersectinoPointOfVectorsInPlane(&st.sd, V.Get(), P.Get());
        ASSERT_EQ(r.iSuccess, 1) << N;
        EXPECT_LT(r.fMaxError, 1e-6 * S) << N;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.pfRetIntersectionPoint[k], q[k], 1e-5 * S) << N;
    }
}
