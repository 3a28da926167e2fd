#include "planning/points/combine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/points/sectionfit.h"

namespace {

using Fresh = PlanningStateFixture;

void Curve(int n, CEmxReal& P, CEmxReal& T, double noise) {
    std::mt19937 gen(5489);
    // A normal distribution needs a spread above 0: without noise nothing is drawn.
    std::normal_distribution<double> u(0, noise > 0 ? noise : 1);
    const auto draw = [&] { return noise > 0 ? u(gen) : 0.0; };
    P.Resize(2, n);
    T.Resize(1, n);
    for (int i = 0; i < n; ++i) {
        T[i] = i * 0.1;
        P.At(0, i) = T[i] + draw();
        P.At(1, i) = std::sin(3 * T[i]) + draw();
    }
}

double TwoWay(const CEmxReal& P, const CEmxReal& T, const CEmxReal& flags, double smooth) {
    Fresh f;
    ConstructMData rec;
    SmoothPos_CraeteNewPointDataStruct(&f.sd, P.Get(), flags.Get(), T.Get(), rec);
    FitErrorResult r;
    GetConstructMDataMaxError(rec, FitErrorMethod::TwoWay, smooth, P.Get(), r);
    return r.maxError;
}

}  // namespace

TEST(CombineSections, PassesClearBreaksWithinTheLimit) {
    Fresh f;
    CEmxReal P, T;
    Curve(40, P, T, 0.0);
    CEmxReal brk;
    SectionBreakFlags(40, 8, brk);
    const CEmxReal orig = brk;
    FitErrorResult r;
    // nMaxIterate 0: the row stays, only the final fit runs.
    Combine_DivPoly_SectionLine(&f.sd, P.Get(), brk, T.Get(), 1.0, 0, r);
    EXPECT_TRUE(brk.SameAs(orig));
    EXPECT_EQ(r.est.EstPosList.Cols(), 40);
    // A generous limit: every break goes in the first pass.
    Combine_DivPoly_SectionLine(&f.sd, P.Get(), brk, T.Get(), 1.0, 5, r);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(brk[i], 0) << i;
    EXPECT_LE(r.maxError, 1.0);
    // A tight limit keeps the fit within it whenever it removes breaks.
    CEmxReal b2 = orig;
    const double tight = TwoWay(P, T, orig, 0.01) * 1.5;
    Combine_DivPoly_SectionLine(&f.sd, P.Get(), b2, T.Get(), tight, 5, r);
    EXPECT_LE(r.maxError, tight);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        Combine_DivPoly_SectionLine(&f.sd, P.Get(), b2, T.Get(), tight, INT_MAX, r);
    }), "Integer overflow"));
}

TEST(CombineSections, SectionFitWithCombinationStaysWithinTheLimit) {
    // A limit only met with the halved penalty and no break: the combination
    // refits that row with the weight 0.01 and would leave the limit.
    CEmxReal P, T;
    Curve(12, P, T, 0.02);
    CEmxReal none, f2, f4, f8;
    SectionBreakFlags(12, 1, none);
    SectionBreakFlags(12, 2, f2);
    SectionBreakFlags(12, 4, f4);
    SectionBreakFlags(12, 8, f8);
    const double limit = TwoWay(P, T, none, 0.005);
    if (!(TwoWay(P, T, none, 0.01) > limit && TwoWay(P, T, f2, 0.01) > limit && TwoWay(P, T, f4, 0.01) > limit &&
          TwoWay(P, T, f8, 0.01) > limit))
        GTEST_SKIP() << "fixture does not need the halved penalty";
    Fresh f;
    CEmxReal est;
    const double all[2] = {1, 12};
    int attempts = 0;
    ASSERT_EQ(TryCombineLine(&f.sd, limit, 3, P.Get(), T.Get(), all, est, &attempts), 1);
    EXPECT_EQ(attempts, 5);
    // The returned points are the accepted attempt's, within the limit both ways.
    CEmxReal del, pairs;
    GetErrorOfTowLine(est.Get(), P.Get(), del, pairs);
    for (int i = 0; i < del.Numel(); ++i) EXPECT_LE(del[i], limit + 1e-12);
    GetErrorOfTowLine(P.Get(), est.Get(), del, pairs);
    for (int i = 0; i < del.Numel(); ++i) EXPECT_LE(del[i], limit + 1e-12);
}
