#include "planning/scurve/lineplanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/scurve/parlist.h"

namespace {

struct Limits {
    std::vector<double> v, a, j;
    LineLimits Get() const { return {v.data(), a.data(), j.data(), static_cast<int>(v.size())}; }
};

double EndVel(const std::vector<double>& l) {
    const double* c = &l[l.size() - 5];
    return (3 * c[1] * c[0] + 2 * c[2]) * c[0] + c[3];
}
double EndPos(const std::vector<double>& l) {
    const double* c = &l[l.size() - 5];
    return ((c[1] * c[0] + c[2]) * c[0] + c[3]) * c[0] + c[4];
}

}  // namespace

TEST(AtomSCurve, CutsAndLimitIndices) {
    PlanningStateFixture f;
    // One long section at a low speed limit: the cut falls on the stretch's end.
    Limits one{{1}, {10}, {100}};
    AtomResult r = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 2, one.Get(), 1e20, 1e20, {0, 100}, 0, 0, 0, 0);
    EXPECT_EQ(r.beVelLimited, 1);
    EXPECT_EQ(r.VelBreakIndex, 2);
    EXPECT_EQ(r.AccLimitIndex, 1);
    EXPECT_NEAR(EndPos(r.PData), 100, 1e-6);
    // A cruise through relative sections 3 to 7 whose lowest limits are 4, 5 and 6.
    Limits nine{{9, 9, 2, 1, 1, 1, 2, 9, 9}, std::vector<double>(9, 0.02), std::vector<double>(9, 100)};
    std::vector<double> pos;
    for (int i = 0; i <= 9; ++i) pos.push_back(10.0 * i);
    r = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 10, nine.Get(), 1e20, 1e20, pos, 0, 0, 0, 0);
    ASSERT_TRUE(r.cruiseFound);
    EXPECT_GE(r.cruiseStart, 20);
    EXPECT_LT(r.cruiseStart, 30);
    EXPECT_GE(r.cruiseEnd, 60);
    EXPECT_LT(r.cruiseEnd, 70);
    EXPECT_EQ(r.VelBreakIndex, 5);
    // Limits 0.5e-7 apart both count as the lowest.
    Limits flat{{5, 1 + 0.5e-7, 1}, {10, 10, 10}, {100, 100, 100}};
    r = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 4, flat.Get(), 1e20, 1e20, {0, 1, 50, 100}, 0, 0, 0, 0);
    EXPECT_EQ(r.VelBreakIndex, 2);
    // Alike sections, no limit reached: the cut candidates are the ends of the
    // first section of the lowest jerk limit.
    Limits alike{{10, 10, 10}, {10, 10, 10}, {1, 1, 1}};
    r = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 4, alike.Get(), 1e20, 1e20, {0, 0.01, 0.02, 0.03}, 0, 0, 0, 0);
    EXPECT_EQ(r.beVelLimited, 0);
    EXPECT_EQ(r.beAccLimited, 0);
    EXPECT_EQ(r.JerkLimitIndex, 1);
    // A NaN acceleration cap yields to the stretch's lowest limit.
    const AtomResult a = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 4, flat.Get(), NAN, 1e20, {0, 1, 50, 100}, 0, 0, 0, 0);
    const AtomResult b = PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 4, flat.Get(), 10, 1e20, {0, 1, 50, 100}, 0, 0, 0, 0);
    EXPECT_EQ(a.PData, b.PData);
}

TEST(AtomSCurve, BackwardDipsBeyondOneTenBillionthAreRejected) {
    // v(t) = 3 c3 t^2 + 2 c2 t + c1 with its minimum vmin at t = 1 inside [0, 2].
    for (const auto& [vmin, backwards] : {std::pair{-1e-9, true}, std::pair{-1e-11, false}, std::pair{0.0, false}}) {
        const double c1 = 1, c3 = (c1 - vmin) / 3.0, c2 = -3 * c3;
        const double piece[5] = {2, c3, c2, c1, 0};
        EXPECT_EQ(AtomRunsBackwards(piece, 1), backwards) << vmin;
    }
    const double end[5] = {1, 0, -0.5, 1, 0};  // v(1) = 0: not backwards
    EXPECT_FALSE(AtomRunsBackwards(end, 1));
}

TEST(AtomSCurve, CruiseStartingAtMinusOneIsFound) {
    // Entering at the speed limit at line position -1 (a run-up region): the
    // cruise starts exactly at -1 and the cut goes into its lowest sections.
    PlanningStateFixture f;
    Limits l{{1, 1.5, 1, 1, 1}, std::vector<double>(5, 10), std::vector<double>(5, 100)};
    const AtomResult r =
        PlanAtomSCurveFromPosIndexRange(&f.sd, 1, 6, l.Get(), 1e20, 1e20, {-1, 1, 2, 10, 20, 30}, 1, 0, 0, 0);
    ASSERT_TRUE(r.cruiseFound);
    EXPECT_EQ(r.cruiseStart, -1);
    EXPECT_EQ(r.VelBreakIndex, 3);  // the middle of the lowest sections 1, 3, 4, 5 (not section 2)
}

TEST(SpliceAtom, IntoEmptyAndInsideOnePiece) {
    PlanningStateFixture f;
    // Atom: constant speed 1 from 2 to 5.
    const std::vector<double> atom{3, 0, 0, 1, 2};
    std::vector<double> list;
    ReplacePDataInParList(&f.sd, 2, 5, atom, &list, 1);
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(std::vector<double>(list.begin() + 5, list.begin() + 10), atom);
    EXPECT_EQ(list[10], 0);
    // Both positions inside one piece of speed 1 over [0, 10]: three parts.
    list = {10, 0, 0, 1, 0};
    const std::vector<double> slow{4, 0, 0, 0.75, 3};  // 3 -> 6 at 0.75 (ends at speed 0.75, not 1)
    PlanningFailureText([&] { ReplacePDataInParList(&f.sd, 3, 6, slow, &list, 1); });
    list = {10, 0, 0, 1, 0};
    ReplacePDataInParList(&f.sd, 3, 6, std::vector<double>{3, 0, 0, 1, 3}, &list, 1);
    ASSERT_EQ(list.size(), 15u);
    EXPECT_NEAR(list[0], 3, 1e-9);
    EXPECT_NEAR(list[10], 4, 1e-9);
    EXPECT_NEAR(list[14], 6, 1e-9);
    // End position 0.0009 off passes, 0.001 off fails.
    list = {10, 0, 0, 1, 0};
    ReplacePDataInParList(&f.sd, 2, 5.0009, atom, &list, 1);
    list = {10, 0, 0, 1, 0};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ReplacePDataInParList(&f.sd, 2, 5.001, atom, &list, 1); }),
                           "Assertion failed."));
}

TEST(SpliceAtom, BackwardAtomKeepsTheOldPlan) {
    PlanningStateFixture f;
    std::vector<double> list{10, 0, 0, 1, 0};
    // An atom from 2 to 5 whose velocity dips to -2e-5 at t = 1, ending at speed 1.
    // v(t) = 3 c3 t^2 + 2 c2 t + c1 with v(0) = 1, v(1) = -2e-5, then back up.
    const double c1 = 1, vmin = -2e-5;
    const double c3 = (c1 - vmin) / 3.0, c2 = -3 * c3;  // minimum at t = 1
    const double T = 2;
    const double endPos = ((c3 * T + c2) * T + c1) * T + 2;
    const double endVel = (3 * c3 * T + 2 * c2) * T + c1;
    const std::vector<double> atom{T, c3, c2, c1, 2};
    ReplacePDataInParList(&f.sd, 2, endPos, atom, &list, endVel);
    for (size_t k = 0; k < list.size() / 5; ++k) {
        EXPECT_NEAR(list[5 * k + 3], 1, 1e-9);  // every piece keeps the old speed
        EXPECT_EQ(list[5 * k + 1], 0);
    }
}

TEST(VelocityFloor, PassesDownToMinusOneHundredThousandth) {
    MakeSureAllVelGreaterZero({});
    MakeSureAllVelGreaterZero({1, 0, 0, -0.5e-5, 0});
    PlanningFailureText([] { MakeSureAllVelGreaterZero({1, 0, 0, -2e-5, 0}); });
    // A zero-duration piece checks only v(0); a decelerating piece its end.
    MakeSureAllVelGreaterZero({0, 0, -5, 0, 0});
    PlanningFailureText([] { MakeSureAllVelGreaterZero({1, 0, -1, 1.5, 0}); });  // v(1) = -0.5
}

TEST(LinePlanner, RestToRestPlansOverTheLine) {
    PlanningStateFixture f;
    Limits l{{2, 1, 3}, {10, 10, 10}, {100, 100, 100}};
    const std::vector<double> pos{0, 5, 10, 20};
    std::vector<double> cv, ca;
    const std::vector<double> plan = PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, pos, l.Get(), 1e20, 1e20, 0, 0, &cv, &ca);
    ASSERT_GE(plan.size(), 5u);
    EXPECT_EQ(plan[3], 0);  // from rest
    EXPECT_EQ(plan[4], 0);
    EXPECT_EQ(cv.size(), 4u);
    for (size_t k = 1; k < plan.size() / 5; ++k) EXPECT_GT(plan[5 * k], plan[5 * (k - 1)]);
    // The end: position 20 at rest.
    std::vector<double> work(plan);
    for (size_t k = work.size() / 5 - 1; k > 0; --k) work[5 * k] -= work[5 * (k - 1)];
    EXPECT_NEAR(EndPos(work), 20, 1e-6);
    EXPECT_NEAR(EndVel(work), 0, 1e-6);
    // A single section: one atom.
    Limits s{{1}, {10}, {100}};
    const std::vector<double> one = PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 7}, s.Get(), 1e20, 1e20, 0, 0);
    ASSERT_LE(one.size(), 35u);
    // A start speed above twice the highest limit is held to that doubled limit.
    const std::vector<double> fast = PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 7}, s.Get(), 1e20, 1e20, 50, 0);
    EXPECT_GT(fast[3], 0);
    EXPECT_LE(fast[3], 2 + 1e-5);
    PlanningFailureText([&] { PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 7}, s.Get(), 1e20, 1e20, -1, 0); });
}

TEST(LinePlanner, AnUnreachableEntrySpeedFailsInsteadOfSearchingForEver) {
    PlanningStateFixture f;
    // Non-finite arithmetic on the way: refused by whichever check meets it first.
    Limits l{{1e200}, {1e200}, {1e200}};
    PlanningFailureText([&] { PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 10}, l.Get(), 1e20, 1e20, 1e200, 0); });
    // Finite but absurd: a run-up to 1e16 needs about 1e16 units; the search
    // gives up after its try at -1e15 with the explicit error.
    Limits m{{1e16}, {1e16}, {1e16}};
    const std::string err =
        PlanningFailureText([&] { PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 10}, m.Get(), 1e20, 1e20, 1e16, 0); });
    EXPECT_NE(err.find("RunUpStart"), std::string::npos) << err;
}

// An entry speed the line cannot stop from in its length is lowered only to
// about the highest speed that can still stop there (A = 10, J = 100 over 30:
// about 24), and the run-up that hands it over is long enough to reach it;
// an entry speed the line can take is kept.
TEST(LinePlanner, AnEntrySpeedIsKeptUpToWhatTheLineCanStopFrom) {
    PlanningStateFixture f;
    Limits l{{100, 100}, {10, 10}, {100, 100}};
    for (const double entry : {5.0, 50.0}) {
        const std::vector<double> plan =
            PlanSCurveLineFormPossAndMaxVels_sec(&f.sd, {0, 7, 30}, l.Get(), 1e20, 1e20, entry, 0);
        ASSERT_GE(plan.size(), 5u);
        EXPECT_EQ(plan[4], 0.0);
        if (entry == 5.0) EXPECT_NEAR(plan[3], 5.0, 1e-6);
        else {
            EXPECT_GT(plan[3], 22.0);
            EXPECT_LT(plan[3], 26.0);
        }
        std::vector<double> work(plan);
        for (size_t k = work.size() / 5 - 1; k > 0; --k) work[5 * k] -= work[5 * (k - 1)];
        EXPECT_NEAR(EndPos(work), 30, 1e-6) << entry;
        EXPECT_NEAR(EndVel(work), 0, 1e-6) << entry;
    }
}
