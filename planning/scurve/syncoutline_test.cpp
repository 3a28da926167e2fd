#include "planning/scurve/syncoutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/syncoutline_testhelper.h"

using sync_test::EvalSection;
using sync_test::Row;

namespace {

// The nine lists of one problem, owned.
struct Problem {
    using L = std::vector<double>;
    Problem(L J_, L A_, L V_, L a0_, L v0_, L p0_, L a1_, L v1_, L p1_)
        : J(J_), A(A_), V(V_), a0(a0_), v0(v0_), p0(p0_), a1(a1_), v1(v1_), p1(p1_) {}
    L J, A, V, a0, v0, p0, a1, v1, p1;
    CEmxReal r[9];
    AxisMoveLists Lists() {
        const std::vector<double>* v[9] = {&J, &A, &V, &a0, &v0, &p0, &a1, &v1, &p1};
        for (int i = 0; i < 9; ++i) r[i] = Row(*v[i]);
        return {r[0].Get(), r[1].Get(), r[2].Get(), r[3].Get(), r[4].Get(),
                r[5].Get(), r[6].Get(), r[7].Get(), r[8].Get()};
    }
};

// The move of one axis alone, as the planner gives it.
std::vector<double> SingleMove(PlanningStateFixture& f, double J, double A, double V, double a0, double v0, double p0,
                               double p1, double v1, double a1, int* n) {
    double P[35];
    Run2TargetPos3_SCurve_DEqualsA(&f.sd, J, A, V, a0, v0, p0, p1, v1, a1, P, n);
    return std::vector<double>(P, P + 5 * *n);
}

}  // namespace

TEST(SyncOutline, OneAxisHasOneSectionPerNonEmptySegment) {
    PlanningStateFixture f;
    Problem pr{{50}, {4}, {3}, {0.5}, {1}, {2}, {0}, {-0.5}, {20}};
    int n = 0;
    const std::vector<double> P = SingleMove(f, 50, 4, 3, 0.5, 1, 2, 20, -0.5, 0, &n);
    int nonEmpty = 0;
    double total = 0;
    for (int j = 0; j < n; ++j) nonEmpty += P[5 * j] != 0, total += P[5 * j];
    SyncOutlineCounters counters;
    CEmxReal O;
    GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, pr.Lists(), O, &counters);
    EXPECT_EQ(counters.plannerCalls, 1);
    ASSERT_EQ(O.Rows(), 7);
    EXPECT_EQ(O.Cols(), nonEmpty);
    EXPECT_EQ(O.At(0, O.Cols() - 1), total);
    for (int k = 0; k < O.Cols(); ++k) {
        EXPECT_EQ(O.At(1, k), 0.0);
        EXPECT_EQ(O.At(2, k), 0.0);
    }
    const int N = O.Cols();
    const auto s = EvalSection(O, 0, 0, 0), e = EvalSection(O, N - 1, 0, O.At(0, N - 1) - O.At(0, N - 2));
    EXPECT_EQ(s.p, 2.0);
    EXPECT_EQ(s.v, 1.0);
    EXPECT_NEAR(s.a, 0.5, 1e-12);
    EXPECT_NEAR(e.p, 20.0, 1e-9);
    EXPECT_NEAR(e.v, -0.5, 1e-9);
}

TEST(SyncOutline, EqualDurationsReplanTwelveTimesAndAddNoSection) {
    PlanningStateFixture f;
    Problem one{{10}, {2}, {1.5}, {0}, {0}, {0}, {0}, {0}, {7}};
    CEmxReal O1;
    GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, one.Lists(), O1);
    // The same move on a second axis: equal durations.
    Problem two{{10, 10}, {2, 2}, {1.5, 1.5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {7, 7}};
    SyncOutlineCounters counters;
    std::vector<CEmxReal> plans;
    GetBrachistochromeOutLine_precess(&f.sd, two.Lists(), plans, &counters);
    EXPECT_EQ(counters.plannerCalls, 2 + 12);
    const CEmxReal& p2 = plans[1];
    const int n = p2.Cols();
    EXPECT_EQ(p2.At(0, n - 1), 0.0);  // the cruise of duration 0
    EXPECT_EQ(p2.At(3, n - 1), 0.0);
    EXPECT_EQ(p2.At(4, n - 1), 7.0);
    CEmxReal O2;
    GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, two.Lists(), O2);
    ASSERT_EQ(O2.Cols(), O1.Cols());
    for (int k = 0; k < O1.Cols(); ++k) EXPECT_EQ(O2.At(0, k), O1.At(0, k));
}

TEST(SyncOutline, EarlyAxisAtRestWaitsAtItsEndPosition) {
    PlanningStateFixture f;
    Problem pr{{10, 10}, {2, 2}, {1.5, 1.5}, {0, 0}, {0, 0.3}, {0, 1}, {0, 0}, {0, 0}, {30, 2}};
    std::vector<CEmxReal> plans;
    GetBrachistochromeOutLine_precess(&f.sd, pr.Lists(), plans);
    ASSERT_EQ(plans.size(), 2u);
    double T1 = 0, T2 = 0;
    for (int j = 0; j < plans[0].Cols(); ++j) T1 += plans[0].At(0, j);
    const CEmxReal& p = plans[1];
    const int n = p.Cols();
    for (int j = 0; j + 1 < n; ++j) T2 += p.At(0, j);
    EXPECT_EQ(p.At(0, n - 1), T1 - T2);
    EXPECT_GT(p.At(0, n - 1), 1.0);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(p.At(r, n - 1), 0.0);
    EXPECT_EQ(p.At(4, n - 1), 2.0);
    CEmxReal O;
    GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, pr.Lists(), O);
    const int N = O.Cols();
    const auto last = EvalSection(O, N - 1, 1, O.At(0, N - 1) - O.At(0, N - 2));
    EXPECT_NEAR(last.p, 2.0, 1e-9);
    EXPECT_EQ(last.v, 0.0);
}

// Hand-made plans: [T, c3, c2, c1, c0] columns.
TEST(SyncOutlineMerge, SectionStartsOnSegmentEndsAndBreakTimesAnUlpApart) {
    // Axis 1: p = t^3 on [0, 1], then 1 + 3s + 3s^2 on the second second.
    CEmxReal a1(5, 2, {1, 1, 0, 0, 0, 1, 0, 3, 3, 1});
    // Axis 2: 0.5 s of 2t, then a cubic whose end lies one ulp after 2.
    const double T2 = std::nextafter(2.0, 3.0) - 0.5;
    CEmxReal a2(5, 2, {0.5, 0, 0, 2, 0, T2, 1, 0, 2, 1});
    CEmxReal O;
    MergeAxisPlansToOutLine({a1, a2}, O);
    ASSERT_EQ(O.Cols(), 4);
    EXPECT_EQ(O.At(0, 0), 0.5);
    EXPECT_EQ(O.At(0, 1), 1.0);
    EXPECT_EQ(O.At(0, 2), 2.0);
    EXPECT_EQ(O.At(0, 3), std::nextafter(2.0, 3.0));
    // Section 3 starts on axis 1's segment end 1: its second segment, tau 0.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(O.At(3 + r, 2), a1.At(1 + r, 1)) << r;
    // Section 4 starts at axis 1's last end: its last segment goes on.
    const auto before = EvalSection(O, 2, 0, 1.0), after = EvalSection(O, 3, 0, 0.0);
    EXPECT_NEAR(after.p, before.p, 1e-12);
    EXPECT_NEAR(after.v, before.v, 1e-12);
    EXPECT_NEAR(after.p, 7.0, 1e-12);
    // Axis 2 runs through all sections continuously.
    for (int k = 0; k + 1 < 4; ++k) {
        const double len = O.At(0, k) - (k ? O.At(0, k - 1) : 0.0);
        EXPECT_NEAR(EvalSection(O, k + 1, 1, 0).p, EvalSection(O, k, 1, len).p, 1e-12) << k;
    }
}

TEST(SyncOutline, ListsOfAnotherLengthAndRefusedMoves) {
    for (int shorter = 1; shorter < 9; ++shorter) {
        PlanningStateFixture f;
        Problem pr{{1, 1}, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
        std::vector<double>* v[9] = {&pr.J, &pr.A, &pr.V, &pr.a0, &pr.v0, &pr.p0, &pr.a1, &pr.v1, &pr.p1};
        v[shorter]->pop_back();
        CEmxReal O;
        const std::string text =
            PlanningFailureText([&] { GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, pr.Lists(), O); });
        EXPECT_TRUE(StartsWith(text, "Assertion failed.\nError in GetBrachistochromeOutLine_precess")) << shorter << text;
    }
    PlanningStateFixture f;
    Problem none{{}, {}, {}, {}, {}, {}, {}, {}, {}};
    CEmxReal O;
    EXPECT_TRUE(RaisesReport([&] { GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, none.Lists(), O); }));
    // A jerk limit of 0; a velocity limit of 0 from a moving start (an
    // infinite cruise: no slowest duration to wait for).
    Problem zeroJerk{{0}, {1}, {1}, {0}, {0}, {0}, {0}, {0}, {1}};
    Problem zeroVelocity{{1, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0.5}, {0, 0}, {0, 0}, {0, 0}, {1, 10}};
    for (Problem* p : {&zeroJerk, &zeroVelocity})
        EXPECT_TRUE(StartsWith(
            PlanningFailureText([&] { GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, p->Lists(), O); }),
            kRtExplicitErrorText));
    // An axis plan without segments has no position to merge.
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        MergeAxisPlansToOutLine({CEmxReal(5, 2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), CEmxReal(5, 0)}, O);
    }), kRtExplicitErrorText));
}

// An early axis arriving at 0.99 of its velocity limit: each re-plan changes
// its duration by 0.99 of the shift change, so the shift is still moving
// after 100 passes; the plan ends short of where the cruise starts.
TEST(SyncOutline, ShiftThatDoesNotSettleIn100PassesIsRefused) {
    PlanningStateFixture f;
    Problem pr{{100, 100}, {10, 10}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0.99}, {200, 20}};
    SyncOutlineCounters counters;
    CEmxReal O;
    const std::string text = PlanningFailureText(
        [&] { GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, pr.Lists(), O, &counters); });
    EXPECT_TRUE(StartsWith(text, kRtExplicitErrorText)) << text;
    EXPECT_EQ(counters.plannerCalls, 2 + 100);
    // At half the limit the shift settles well within 100 passes: the latest
    // plan ends where the cruise starts, and the axis ends on its target.
    pr.v1[1] = 0.5;
    GetBrachistochromeOutLineFromStartAndEndStatus(&f.sd, pr.Lists(), O);
    const int N = O.Cols();
    const auto end = EvalSection(O, N - 1, 1, O.At(0, N - 1) - O.At(0, N - 2));
    EXPECT_NEAR(end.p, 20.0, 1e-9);
    EXPECT_NEAR(end.v, 0.5, 1e-9);
    for (int k = 0; k + 1 < N; ++k) {
        const double len = O.At(0, k) - (k ? O.At(0, k - 1) : 0.0);
        EXPECT_NEAR(EvalSection(O, k + 1, 1, 0).p, EvalSection(O, k, 1, len).p, 1e-9) << k;
    }
}

TEST(SyncOutline, SameResultOnAFreshStateAndOnOneWithHistory) {
    Problem pr{{30, 5, 80}, {3, 1, 9}, {2, 0.5, 4}, {0, 0, 0}, {0.5, 0, -1}, {0, 1, 2}, {0, 0, 0}, {1, -0.2, 0}, {9, -3, 5}};
    PlanningStateFixture fresh, used;
    for (int i = 0; i < 1000; ++i) PlanningRand(used.st.get());
    CEmxReal warm;
    GetBrachistochromeOutLineFromStartAndEndStatus(&used.sd, pr.Lists(), warm);
    CEmxReal a, b;
    GetBrachistochromeOutLineFromStartAndEndStatus(&fresh.sd, pr.Lists(), a);
    GetBrachistochromeOutLineFromStartAndEndStatus(&used.sd, pr.Lists(), b);
    EXPECT_TRUE(a.SameAs(b));
}
