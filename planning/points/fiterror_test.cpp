#include "planning/points/fiterror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/sectionfit.h"

namespace {

using Fresh = PlanningStateFixture;

}  // namespace

TEST(FitError, TwoWayLineErrors) {
    CEmxReal A(2, 5, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}), del, pairs;
    GetErrorOfTowLine(A.Get(), A.Get(), del, pairs);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(del[i], 0.0);
        EXPECT_TRUE(pairs.At(i, 0) == i + 1 || pairs.At(i, 1) == i + 1) << i;
    }
    // A point beyond either end is measured to the unbounded end line.
    CEmxReal S(2, 3, {-2, 1, 1, 0.5, 6, -3}), C(2, 3, {0, 0, 1, 0, 2, 0});
    GetErrorOfTowLine(S.Get(), C.Get(), del, pairs);
    EXPECT_DOUBLE_EQ(del[0], 1.0);
    EXPECT_DOUBLE_EQ(del[2], 9.0);
    EXPECT_EQ(pairs.At(2, 0), 2);
    EXPECT_EQ(pairs.At(2, 1), 3);
    CEmxReal one(2, 1), three(3, 3);
    EXPECT_FALSE(PlanningFailureText([&] { GetErrorOfTowLine(one.Get(), C.Get(), del, pairs); }).empty());
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetErrorOfTowLine(three.Get(), C.Get(), del, pairs); }),
                           "Size mismatch"));
}

TEST(FitError, SectionErrorsByChordSamples) {
    Fresh f;
    // Straight, evenly spaced points: the fit is the line, error 0.
    CEmxReal L(2, 6);
    for (int i = 0; i < 6; ++i) L.At(0, i) = i, L.At(1, i) = 2 * i;
    CEmxReal test, T;
    EXPECT_NEAR(GetErrorOfSectionPosList(&f.sd, 6, L.Get(), 1, &test, &T), 0.0, 1e-20);
    EXPECT_EQ(test.Cols(), 31);
    // One point: order 0, one column, error 0.
    EXPECT_EQ(GetErrorOfSectionPosList(&f.sd, 3, L.Get(), 3, &test, &T), 0.0);
    EXPECT_EQ(test.Cols(), 1);
    // Three points on a parabola (order 2 interpolates): the samples bulge from
    // the chords; a sample at D from its chord weighs 0.25·D².
    CEmxReal Q(2, 3, {-1, 1, 0, 0, 1, 1});
    const double e = GetErrorOfSectionPosList(&f.sd, 3, Q.Get(), 1, &test, &T);
    double worst = 0;
    for (int j = 1; j < test.Cols(); ++j) {
        if (j % 6 == 0) continue;
        const int q = j / 6;
        const double* a = &Q.At(0, q);
        const double* b = &Q.At(0, q + 1);
        // Distance to the chord line through a, b.
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double D = std::fabs(dy * (test.At(0, j) - a[0]) - dx * (test.At(1, j) - a[1])) / std::hypot(dx, dy);
        worst = std::max(worst, 0.25 * D * D);
    }
    EXPECT_GT(e, 0);
    EXPECT_NEAR(e, worst, 1e-12);
    // One coordinate: the index error.
    CEmxReal oneRow(1, 4, {0, 1, 2, 3});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetErrorOfSectionPosList(&f.sd, 4, oneRow.Get(), 1, &test, &T); }),
                           "Index exceeds"));
}

TEST(SectionFit, AttemptsDivisionsAndLimits) {
    CEmxReal flags;
    SectionBreakFlags(10, 4, flags);
    EXPECT_TRUE(flags.SameAs(CEmxReal(1, 10, {0, 0, 1, 0, 1, 0, 0, 1, 0, 0})));
    SectionBreakFlags(10, 8, flags);
    EXPECT_TRUE(flags.SameAs(CEmxReal(1, 10, {0, 0, 1, 1, 1, 1, 0, 1, 1, 0})));

    Fresh f;
    CEmxReal P(2, 8), T(1, 8), est;
    for (int i = 0; i < 8; ++i) {
        T[i] = i;
        P.At(0, i) = i;
        P.At(1, i) = std::sin(i * 1.3);
    }
    const double two[2] = {3, 4}, all[2] = {1, 8};
    int attempts = 0;
    // (the end rows are met to rounding, so the two-point error is 0 up to it)
    EXPECT_EQ(TryCombineLine(&f.sd, 1e-20, 0, P.Get(), T.Get(), two, est, &attempts), 1);
    EXPECT_EQ(attempts, 1);
    EXPECT_NEAR(est.At(1, 0), P.At(1, 2), 1e-12);
    // A negative limit: 60 penalties × divisions 1, 2, 4 (n = 8), then failure.
    EXPECT_EQ(TryCombineLine(&f.sd, -1.0, 0, P.Get(), T.Get(), all, est, &attempts), 0);
    EXPECT_EQ(attempts, 60 * 3);
    EXPECT_EQ(est.Numel(), 0);
    // A limit equal to the first attempt's error succeeds in that attempt.
    ConstructMData rec;
    SectionBreakFlags(8, 1, flags);
    SmoothPos_CraeteNewPointDataStruct(&f.sd, P.Get(), flags.Get(), T.Get(), rec);
    FitErrorResult r;
    GetConstructMDataMaxError(rec, FitErrorMethod::TwoWay, 0.01, P.Get(), r);
    EXPECT_EQ(TryCombineLine(&f.sd, r.maxError, 0, P.Get(), T.Get(), all, est, &attempts), 1);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(est.SameAs(r.est.EstPosList));
    // A range of point numbers outside 1 ... 8, or not whole, is refused.
    const double outside[][2] = {{0, 4}, {3, 9}, {2.5, 4}, {3, 4.5}};
    for (const auto& range : outside)
        EXPECT_TRUE(RaisesReport([&] { TryCombineLine(&f.sd, 1.0, 0, P.Get(), T.Get(), range, est, &attempts); }))
            << range[0] << " " << range[1];
}

// The times of a start's three-point windows are kept per thread: sections
// of one start in any order, and a list changed in place, measure what a
// thread that never measured before measures.
TEST(SectionError, KeptStartTimesGiveWhatAFreshThreadGives) {
    CEmxReal P(2, 40);
    for (int i = 0; i < 40; ++i) P.At(0, i) = i, P.At(1, i) = 3 * std::sin(0.3 * i) + 0.01 * (i % 3);
    auto measure = [](const CEmxReal& L, int s, int e) {
        Fresh f;
        CEmxReal test, T;
        const double err = GetErrorOfSectionPosList(&f.sd, e, L.Get(), s, &test, &T);
        return std::vector<double>{err, T[T.Numel() - 1], test.Numel() > 0 ? test[test.Numel() - 1] : 0.0};
    };
    auto fresh = [&](const CEmxReal& L, int s, int e) {
        std::vector<double> r;
        std::thread([&] { r = measure(L, s, e); }).join();
        return r;
    };
    const int ends[][2] = {{1, 30}, {1, 12}, {1, 40}, {1, 7}, {1, 21}, {5, 21}, {5, 40}, {1, 2}, {1, 39}};
    for (const auto& se : ends) EXPECT_EQ(measure(P, se[0], se[1]), fresh(P, se[0], se[1])) << se[0] << "-" << se[1];
    P.At(1, 9) += 0.5;  // the same storage, another list from point 10 on
    for (const auto& se : ends) EXPECT_EQ(measure(P, se[0], se[1]), fresh(P, se[0], se[1])) << se[0] << "-" << se[1];
    CEmxReal three(3, 40);  // three rows over the same first values
    for (int i = 0; i < 40; ++i) three.At(0, i) = i, three.At(1, i) = P.At(1, i), three.At(2, i) = 0.1 * i;
    EXPECT_EQ(measure(three, 1, 25), fresh(three, 1, 25));
    EXPECT_EQ(measure(P, 1, 25), fresh(P, 1, 25));
}
