/*
 * Checks the closest line times of two outlines and the line time of the outline point nearest a
 * target. Polyline and Parabola build small outlines, V wraps them as views, and Quiet runs
 * searches with stderr captured. The searches draw random numbers from a fixture's planning state
 * or from the calling thread's generator, so a test that compares exact values must first give
 * both sides the same seed. The residual functions are also called directly, with line times just
 * inside and outside the range.
 */
#include "planning/outline/nearest.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iterator>
#include <utility>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/outline/polyline_testhelper.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"

namespace {

MatView V(const EmxMat& m) { return MatView{m.data(), m.rows(), m.cols()}; }

// Searches print their progress lines; the tests keep them off the console.
template <typename F>
auto Quiet(F&& f) {
    // GoogleTest allows one stderr capture at a time, so Quiet must not be nested or run on two
    // threads at once. Larger blocks go into one call and return 0, because r needs a value.
    testing::internal::CaptureStderr();
    try {
        auto r = f();
        testing::internal::GetCapturedStderr();
        return r;
    } catch (...) {
        // The capture has to end on this path too, or it would swallow later output and make the
        // next capture abort.
        testing::internal::GetCapturedStderr();
        throw;
    }
}

// A gentle curve x = t, y = 0.1 t^2 over line time [0, 4], as one quintic section.
void Parabola(EmxMat& o) {
    // Row 0 is the section's end; then each coordinate takes six rows, from the fifth power down
    // to the constant. Row 1 + 4 is thus the linear term of x and row 7 + 3 the square term of y.
    o.Resize(13, 1);
    o(0, 0) = 4;
    o(1 + 4, 0) = 1;        // x: t
    o(7 + 3, 0) = 0.1;      // y: 0.1 t^2
}

}  // namespace

TEST(ClosestLineTimesOfTwoOutlines, CrossingAndParallelSegments) {
    PlanningThreadSetUp();
    EmxMat a, b;
    // Crossing at both midpoints: the start point is the answer.
    Polyline(a, 2, {10}, {{-5, 0}, {5, 0}});
    // On a, x = -5 + t1; on b, y = -5 + 2.5 t2, because ten units are covered in a line time of 4.
    // Both vanish at t1 = 5, t2 = 2.
    Polyline(b, 2, {4}, {{0, -5}, {0, 5}});
    PlanningStateFixture s1;
    TwoOutLineLineTimes r = Quiet([&] { return GetMinimizeDistanceLineTimeOf2OutLine(&s1.sd, V(a), V(b)); });
    EXPECT_NEAR(r.t1, 5.0, 1e-8);
    EXPECT_NEAR(r.t2, 2.0, 1e-8);
    EXPECT_LE(r.distance, 1e-8);

    // Parallel segments 3 apart: distance 3 with both line times in range.
    Polyline(a, 2, {10}, {{0, 0}, {10, 0}});
    // Each pair with t1 = 2 + t2 is equally close here, so the line times are not unique and only
    // their ranges can be checked.
    Polyline(b, 2, {5}, {{2, 3}, {7, 3}});
    PlanningStateFixture s2;
    r = Quiet([&] { return GetMinimizeDistanceLineTimeOf2OutLine2D(&s2.sd, V(a), V(b)); });
    EXPECT_NEAR(r.distance, 3.0, 1e-9);
    EXPECT_GE(r.t1, -1e-5);
    EXPECT_LE(r.t1, 10 + 1e-5);
    EXPECT_GE(r.t2, -1e-5);
    EXPECT_LE(r.t2, 5 + 1e-5);

    // A fresh state repeats bit for bit, and the search advances it.
    PlanningStateFixture s3;
    const PlanningGenerator fresh = s3.st->generator;
    const TwoOutLineLineTimes r3 = Quiet([&] { return GetMinimizeDistanceLineTimeOf2OutLine2D(&s3.sd, V(a), V(b)); });
    // s2 and s3 begin in the same state and get the same arguments. A tolerance here could hide a
    // random draw taken from some other generator.
    EXPECT_EQ(r3.t1, r.t1);
    EXPECT_EQ(r3.t2, r.t2);
    EXPECT_EQ(r3.distance, r.distance);
    EXPECT_NE(s3.st->generator, fresh);
}

TEST(ClosestLineTimesOfTwoOutlines, ResidualAndRefusals) {
    EmxMat a, b, c;
    Polyline(a, 2, {10}, {{0, 0}, {10, 0}});
    Polyline(b, 2, {4}, {{0, 1}, {0, 5}});
    std::vector<double> y;
    // a(-1e-5) is (-1e-5, 0) and b(2) is (0, 3); a - b fills the first two entries. The other two
    // are range penalties, still zero for t1 exactly at the margin of -1e-5.
    const double x1[2] = {-1e-5, 2};
    GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x1, 2, V(a), V(b), y);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_NEAR(y[0], -1e-5, 1e-15);
    EXPECT_NEAR(y[1], -3.0, 1e-15);
    EXPECT_EQ(y[2], 0.0);
    EXPECT_EQ(y[3], 0.0);
    // Half a unit beyond the end: (0.5 - 1e-5) * 10000, the last section extended.
    const double x2[2] = {10.5, -1};
    // Line time -1 puts b at (0, 0), so y[0] is simply the x of a. The penalties grow linearly
    // beyond the margin: 4999.9 for 0.5 past the end of a, 9999.9 for 1 before the start of b.
    GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x2, 2, V(a), V(b), y);
    EXPECT_NEAR(y[0], 10.5, 1e-12);
    EXPECT_NEAR(y[2], 4999.9, 1e-9);
    EXPECT_NEAR(y[3], (1 - 1e-5) * 10000, 1e-9);

    Polyline(c, 3, {4}, {{0, 1, 0}, {0, 5, 0}});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x1, 2, V(a), V(c), y); }),
                           "Size mismatch"));
    EXPECT_TRUE(RaisesReport([&] { GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x1, 1, V(a), V(b), y); }));
    PlanningStateFixture s;
    EXPECT_TRUE(RaisesReport([&] { GetMinimizeDistanceLineTimeOf2OutLine(&s.sd, V(a), V(c)); }));
    EXPECT_TRUE(RaisesReport([&] { GetMinimizeDistanceLineTimeOf2OutLine2D(&s.sd, V(c), V(c)); }));
    EmxMat empty(13, 0);
    EXPECT_TRUE(RaisesReport([&] { GetMinimizeDistanceLineTimeOf2OutLine(&s.sd, V(empty), V(a)); }));
}

TEST(NearestPointOfAnOutline, StraightAndCurvedOutlines) {
    PlanningThreadSetUp();
    EmxMat o;
    Polyline(o, 2, {10}, {{0, 0}, {10, 0}});
    const struct {
        double p[2];
        double t;
    } cases[] = {{{4, 3}, 4.0}, {{-5, 1}, 0.0}, {{15, 0}, 10.0}, {{7.25, -2}, 7.25}};
    // The second and third targets project to line times -5 and 15, outside the outline, so the
    // answer must be the nearer end: 0 and 10.
    for (const auto& c : cases) {
        EXPECT_NEAR(Quiet([&] { return GetNearstPointFromTarggetPointInOutLine(V(o), c.p, 2); }), c.t, 1e-6) << c.t;
        EXPECT_NEAR(Quiet([&] { return GetNearstPointFromTarggetPointInOutLine2D(V(o), c.p); }), c.t, 1e-6) << c.t;
    }
    // A point on a curved outline with a unique foot.
    EmxMat p;
    Parabola(p);
    const double on[2] = {2.7, 0.1 * 2.7 * 2.7};
    EXPECT_NEAR(Quiet([&] { return GetNearstPointFromTarggetPointInOutLine(V(p), on, 2); }), 2.7, 1e-6);
    // Three coordinates, several sections.
    EmxMat s;
    Polyline(s, 3, {1, 3, 4}, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 1}});
    // The nearest section is the middle one, which climbs y at unit speed from line time 1, hence
    // 1 + 1.25. The squared distance there is 0.26, against 0.8125 on the last section.
    const double q[3] = {1.5, 1.25, 0.1};
    EXPECT_NEAR(Quiet([&] { return GetNearstPointFromTarggetPointInOutLine(V(s), q, 3); }), 2.25, 1e-6);
}

TEST(NearestPointOfAnOutline, ResidualPenaltiesAndRefusals) {
    EmxMat o;
    Polyline(o, 2, {10}, {{0, 0}, {10, 0}});
    const double target[2] = {4, 3};
    std::vector<double> y;
    // The first entry is the squared distance, not a difference for each coordinate. The second
    // and third are penalties for leaving the range at the start and at the end.
    GetNearstPointFromTarggetPointInOutLine_GetYFun(-1e-5, V(o), 10, target, 2, y);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(y[0], 9 + std::pow(4 + 1e-5, 2), 1e-9);
    EXPECT_EQ(y[1], 0.0);
    GetNearstPointFromTarggetPointInOutLine_GetYFun(-2e-5, V(o), 10, target, 2, y);
    EXPECT_NEAR(y[1], 9e-6, 1e-15);
    GetNearstPointFromTarggetPointInOutLine_GetYFun(10.5, V(o), 10, target, 2, y);
    EXPECT_EQ(y[1], 0.0);
    // This penalty goes with the square of the overshoot, unlike the two-outline residual, where
    // the same half unit costs 4999.9.
    EXPECT_NEAR(y[2], 10000 * (0.5 - 1e-5) * (0.5 - 1e-5), 1e-9);  // about 2499.90
    const double three[3] = {1, 2, 3};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
                               GetNearstPointFromTarggetPointInOutLine_GetYFun(1, V(o), 10, three, 3, y);
                           }),
                           "Size mismatch"));
    EXPECT_TRUE(RaisesReport([&] { GetNearstPointFromTarggetPointInOutLine(V(o), three, 3); }));
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetNearstPointFromTarggetPointInOutLine(V(o), target, 2, 0); }),
                           "Assertion failed."));
    EmxMat empty(13, 0);
    EXPECT_TRUE(RaisesReport([&] { GetNearstPointFromTarggetPointInOutLine(V(empty), target, 2); }));
}

TEST(NearestPointOfAnOutline, BatchesAgreeWithSingleSearchesOnAnyThreadCount) {
    PlanningThreadSetUp();
    EmxMat p;
    Parabola(p);
    const int M = 15;
    CEmxReal targets(2, M);
    for (int i = 0; i < M; ++i) {
        const double t = 4.0 * i / (M - 1);
        // Off the curve along its normal by 0.2 (on the convex side: a unique foot).
        const double nx = -0.2 * t, ny = 1.0, n = std::hypot(nx, ny);
        // The target sits 0.2 below the curve, so its foot stays at t. For i = 7, t is 2, the
        // normal (-0.4, 1) has length 1.077, and the target is about (2.074, 0.214).
        targets.At(0, i) = t - 0.2 * nx / n;
        targets.At(1, i) = 0.1 * t * t - 0.2 * ny / n;
    }
    std::vector<double> single(M);
    for (int i = 0; i < M; ++i)
        single[i] = Quiet([&] { return GetNearstPointFromTarggetPointInOutLine(V(p), &targets.At(0, i), 2); });
    const int saved = omp_get_max_threads();
    CEmxReal first, first2D;  // the one-thread line times
    // One thread has to come first, since its results are the reference for the run on 15 threads.
    for (int threads : {1, 15}) {
        omp_set_num_threads(threads);
        CEmxReal times, times2D;
        Quiet([&] {
            GetNearstPointFromTarggetPointInOutLineBatch(V(p), targets, times);
            GetNearstPointFromTarggetPointInOutLineBatch2D(V(p), targets, times2D);
            return 0;
        });
        ASSERT_EQ(times.Rows(), 1);
        ASSERT_EQ(times.Cols(), M);
        for (int i = 0; i < M; ++i) {
            EXPECT_NEAR(times[i], single[i], 1e-6 * 4) << threads << " " << i;
            EXPECT_NEAR(times2D[i], single[i], 1e-6 * 4) << threads << " " << i;
            EXPECT_NEAR(times[i], 4.0 * i / (M - 1), 1e-6 * 4) << threads << " " << i;
        }
        if (threads == 1) {
            first = times;
            first2D = times2D;
            continue;
        }
        // Bit for bit what one thread gives.
        for (int i = 0; i < M; ++i) {
            // Exact equality is possible because a column's random draws depend on its index and
            // not on the thread that takes it.
            EXPECT_EQ(times[i], first[i]) << i;
            EXPECT_EQ(times2D[i], first2D[i]) << i;
        }
    }
    omp_set_num_threads(saved);
    CEmxReal none;
    GetNearstPointFromTarggetPointInOutLineBatch(V(p), CEmxReal(2, 0), none);
    EXPECT_EQ(none.Rows(), 1);
    EXPECT_EQ(none.Cols(), 0);
    EXPECT_TRUE(RaisesReport([&] { GetNearstPointFromTarggetPointInOutLineBatch2D(V(p), CEmxReal(3, 2), none); }));
}

TEST(NearestPointOfAnOutline, SearchesGiveTheLineTimesOfTheObjectiveBitForBit) {
    // The searches read the outline through a lookup of their own; their line
    // times must be those of the same search over the public objective, on
    // outlines with even and uneven sections, jumps between sections,
    // zero-length ones, ends that fall back, and targets before, beside and
    // beyond the outline.
    PlanningThreadSetUp();
    // An outline as Polyline takes it: one end line time for each section, and one point more than
    // ends, because a section joins two neighbouring points.
    struct Case {
        int D;
        std::vector<double> ends;
        std::vector<std::vector<double>> pts;
    };
    const Case cases[] = {
        {3, {1, 2, 2.5, 4, 5}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}}},
        {2, {0.5, 0.5, 0.5, 4, 4.25, 9}, {{0, 0}, {0.5, 0}, {0.5, 0}, {0.5, 0}, {4, 1}, {4, 1.25}, {9, 1.25}}},
        {2, {2, 1, 3, 3, 6}, {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 1}, {3, 4}}},
        {2, {0, 0, 2}, {{0, 0}, {0, 0}, {0, 0}, {2, 2}}},
        {2, {1e-300, 2e-300}, {{0, 0}, {1, 0}, {1, 1}}},
    };
    std::vector<EmxMat> outlines(std::size(cases) + 1);
    for (size_t c = 0; c < std::size(cases); ++c) Polyline(outlines[c], cases[c].D, cases[c].ends, cases[c].pts);
    Parabola(outlines.back());
    // The first outline jumps where its sections meet (one at T / 2, where
    // the search starts): a line time on an end belongs to the later section.
    for (int k = 1; k < 5; ++k) outlines[0](1 + 5, k) += 0.5 * k;
    int compared = 0;
    for (const EmxMat& o : outlines) {
        const int D = (o.rows() - 1) / 6;
        const double T = GetAllOutLineLineTime(V(o));
        const MatView v = V(o);
        // Targets around the outline's positions at line times from before
        // its start to beyond its end.
        CEmxReal targets(D, 9);
        for (int i = 0; i < 9; ++i) {
            // With i from 0 to 8 this runs from -T/4 to 13T/12: two targets belong before the
            // start, six along the outline and one beyond the end.
            const double t = (i - 1.5) * T / 6;
            double p[3];
            int n = 0;
            GetPositionFromLenPos(v, t, p, &n);
            for (int d = 0; d < D; ++d) targets.At(d, i) = p[d] + 0.3 * ((i + d) % 3 - 1);
        }
        auto viaObjective = [&](const double* target, bool plane) {
            const SearchFunction f = [&](const double* x, int, std::vector<double>& y) {
                GetNearstPointFromTarggetPointInOutLine_GetYFun(x[0], v, T, target, D, y);
            };
            const SearchResult r = plane ? MinimumSearchNearestPoint(f, 0.5 * T)
                                         : MinimumSearchNearestPointLimit(f, 0.5 * T, 10);
            // A minimum may lie slightly outside the range, within the margin free of penalty, so
            // it is clamped to match the queries' answers.
            return std::min(std::max(r.X[0], 0.0), T);
        };
        CEmxReal batch, batch2D;
        Quiet([&] {
            GetNearstPointFromTarggetPointInOutLineBatch(v, targets, batch);
            if (D == 2) GetNearstPointFromTarggetPointInOutLineBatch2D(v, targets, batch2D);
            return 0;
        });
        for (int i = 0; i < 9; ++i)
            for (bool plane : {false, true}) {
                if (plane && D != 2) continue;
                const double* target = &targets.At(0, i);
                const auto [mine, theirs] = Quiet([&] {
                    // A search uses up random numbers of this thread, so the seed is set again
                    // before the second one, which would otherwise continue where the first
                    // stopped.
                    PlanningThreadReseed(i + 7);
                    const double a = plane ? GetNearstPointFromTarggetPointInOutLine2D(v, target)
                                           : GetNearstPointFromTarggetPointInOutLine(v, target, D, 10);
                    PlanningThreadReseed(i + 7);
                    return std::pair<double, double>(a, viaObjective(target, plane));
                });
                // Comparing the bits also tells 0.0 from -0.0, which == treats as equal.
                EXPECT_EQ(std::bit_cast<uint64_t>(mine), std::bit_cast<uint64_t>(theirs)) << T << " " << i << plane;
                // A batch's column i: the search seeded with i + 1.
                PlanningThreadReseed(i + 1);
                const double column = Quiet([&] { return viaObjective(target, plane); });
                EXPECT_EQ(std::bit_cast<uint64_t>((plane ? batch2D : batch)[i]), std::bit_cast<uint64_t>(column))
                    << T << " " << i << plane;
                compared += 2;
            }
    }
    // Six outlines go through the general search and the five with two coordinates also through
    // the plane one, with nine targets and two comparisons each: 198. A smaller total would mean
    // skipped cases.
    EXPECT_EQ(compared, 9 * (2 * 6 + 2 * 5));
}

TEST(NearestPointOfAnOutline, SearchesOnEightApplicationThreadsGiveTheOneThreadAnswersBesideSetUps) {
    // Application threads of their own (not the library's workers) run the
    // nearest-point and closest-line-time queries at once, while one more
    // thread keeps setting up its own computations; every answer must be bit
    // for bit what one thread alone computes from the same seed.
    PlanningThreadSetUp();
    EmxMat curve, path, other;
    Parabola(curve);
    Polyline(path, 3, {1, 3, 4}, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 1}});
    Polyline(other, 3, {2, 5}, {{-1, 1, 0.5}, {2, 1, 0.5}, {2, 3, 2}});
    const int K = 6;
    std::vector<std::array<double, 2>> onCurve(K);
    std::vector<std::array<double, 3>> nearPath(K);
    for (int k = 0; k < K; ++k) {
        const double t = 0.3 + 0.6 * k;
        onCurve[k] = {t + 0.05, 0.1 * t * t - 0.2};
        nearPath[k] = {0.2 * k, 0.4 * k - 0.3, 0.1 * k};
    }
    struct Answer {
        double curve = 0, path = 0;
        TwoOutLineLineTimes two{};
        double batch[2] = {0, 0};
    };
    CEmxReal batchTargets(2, 2);
    // The answer must depend on k alone, so the thread generator is seeded before both single
    // searches and the state's generator before the pair search. Otherwise the order in which a
    // thread takes its tasks would change the results.
    auto solve = [&](int k) {
        Answer a;
        PlanningThreadReseed(k + 1);
        a.curve = GetNearstPointFromTarggetPointInOutLine(V(curve), onCurve[k].data(), 2);
        PlanningThreadReseed(k + 101);
        a.path = GetNearstPointFromTarggetPointInOutLine(V(path), nearPath[k].data(), 3);
        PlanningStateFixture s;
        s.st->generator.seed(static_cast<uint32_t>(k + 201));
        a.two = GetMinimizeDistanceLineTimeOf2OutLine(&s.sd, V(path), V(other));
        CEmxReal targets(2, 2), times;
        for (int j = 0; j < 2; ++j) {
            // Neighbouring targets, wrapping at the end: k = 5 takes targets 5 and 0. The batch
            // needs no seed from here, since its columns are seeded by their index.
            targets.At(0, j) = onCurve[(k + j) % K][0];
            targets.At(1, j) = onCurve[(k + j) % K][1];
        }
        GetNearstPointFromTarggetPointInOutLineBatch(V(curve), targets, times);
        a.batch[0] = times[0];
        a.batch[1] = times[1];
        return a;
    };
    auto same = [](const Answer& a, const Answer& b) {
        return a.curve == b.curve && a.path == b.path && a.two.t1 == b.two.t1 && a.two.t2 == b.two.t2 &&
               a.two.distance == b.two.distance && a.batch[0] == b.batch[0] && a.batch[1] == b.batch[1];
    };
    std::vector<Answer> alone(K);
    Quiet([&] {
        for (int k = 0; k < K; ++k) alone[k] = solve(k);
        return 0;
    });

    constexpr int kThreads = 8, kRounds = 4;
    // Workers only count what goes wrong, and the totals are checked after joining. running starts
    // at the full count so that the set-up thread cannot stop before the workers begin.
    std::atomic<int> wrong{0}, failed{0}, running{kThreads};
    Quiet([&] {
        std::thread setUps([&] {
            while (running.load() > 0) PlanningThreadSetUp();
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int r = 0; r < kRounds; ++r)
                    for (int j = 0; j < K; ++j) {
                        // Threads start at shifted places so that different tasks overlap: thread
                        // 2 takes 2, 3, 4, 5, 0, 1.
                        const int k = (j + t) % K;
                        // An exception leaving a std::thread would end the program, so it is
                        // counted here, and the countdown that releases the set-up thread is still
                        // reached.
                        try {
                            if (!same(solve(k), alone[k])) wrong++;
                        } catch (...) {
                            failed++;
                        }
                    }
                running--;
            });
        for (std::thread& th : threads) th.join();
        setUps.join();
        return 0;
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}
