#include "planning/points/breakpositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/points/constructdata.h"
#include "planning/points/fiterror.h"
#include "planning/points/level1joins.h"

namespace {

using Fresh = PlanningStateFixture;

CEmxReal Line(int n, double step = 1.0) {
    CEmxReal P(2, n);
    for (int i = 0; i < n; ++i) P.At(0, i) = i * step, P.At(1, i) = 0.5 * i * step;
    return P;
}

// Two straight legs of unit spacing meeting at a right angle at point `corner`
// (1-based).
CEmxReal Corner(int n, int corner) {
    CEmxReal P(2, n);
    for (int i = 0; i < n; ++i) {
        const int k = i + 1;
        P.At(0, i) = k <= corner ? k - 1 : corner - 1;
        P.At(1, i) = k <= corner ? 0 : k - corner;
    }
    return P;
}

CEmxReal Times(int n) {
    CEmxReal T(1, n);
    for (int i = 0; i < n; ++i) T[i] = i;
    return T;
}

std::vector<double> Values(const CEmxReal& m) { return std::vector<double>(m.Data(), m.Data() + m.Numel()); }

// The joint error of points a .. b (1-based) with a section break at t, the
// quantity the continuity test compares with MaxErr2 / 1.2.
double JointError(Fresh& f, const CEmxReal& P, const CEmxReal& T, int a, int b, int t) {
    const int n = b - a + 1;
    CEmxReal pos, tt(1, n), marks(1, n);
    pos.Assign(P.Rows(), n, P.Data() + static_cast<size_t>(P.Rows()) * (a - 1));
    for (int i = 0; i < n; ++i) tt[i] = T[a - 1 + i] - T[a - 1];
    marks[t - a] = 1;
    ConstructMData rec;
    SmoothPos_CraeteNewPointDataStruct(&f.sd, pos.Get(), marks.Get(), tt.Get(), rec);
    FitErrorResult r;
    GetConstructMDataMaxError(rec, FitErrorMethod::ChordSamples, 0.01, pos.Get(), r);
    return r.maxError;
}

}  // namespace

TEST(Level1BreakPoints, StraightListsAreHalvedAndNothingIsCapped) {
    Fresh f;
    CEmxReal L1;
    std::vector<DivInfoData> info;
    struct Case {
        int n;
        std::vector<double> rows;  // column-major K x 2
    } cases[] = {{20, {1, 11, 11, 20}}, {3, {1, 3}}, {9, {1, 5, 5, 9}}, {6, {1, 4, 4, 6}}};
    for (const Case& c : cases) {
        DivPosListAtLevel1BreakPoints(&f.sd, Line(c.n).Get(), 1.0, L1, info);
        EXPECT_EQ(Values(L1), c.rows) << c.n;
    }
    // 2,500 points of one straight line: no section is cut at 2,000 points.
    DivPosListAtLevel1BreakPoints(&f.sd, Line(2500, 0.001).Get(), 1e-6, L1, info);
    EXPECT_EQ(Values(L1), (std::vector<double>{1, 1251, 1251, 2500}));
}

TEST(Level1BreakPoints, NoisyPolylinesChainWithTheirOwnFits) {
    std::mt19937 gen(5489u);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (int trial = 0; trial < 6; ++trial) {
        const int n = 30 + 17 * trial;
        CEmxReal P(2, n);
        for (int i = 0; i < n; ++i) {
            const int leg = i / 12;  // turns every 12 points
            P.At(0, i) = (leg % 2 ? 12 * leg : i) + noise(gen);
            P.At(1, i) = (leg % 2 ? i - 12 * leg : 12 * leg) * 0.7 + noise(gen);
        }
        Fresh f;
        CEmxReal L1;
        std::vector<DivInfoData> info;
        DivPosListAtLevel1BreakPoints(&f.sd, P.Get(), 0.01, L1, info);
        ASSERT_EQ(static_cast<int>(info.size()), L1.Rows());
        EXPECT_EQ(L1.At(0, 0), 1);
        EXPECT_EQ(L1.At(L1.Rows() - 1, 1), n);
        for (int k = 0; k < L1.Rows(); ++k) {
            EXPECT_LT(L1.At(k, 0), L1.At(k, 1));
            if (k + 1 < L1.Rows()) {
                EXPECT_EQ(L1.At(k, 1), L1.At(k + 1, 0));
            }
            const int count = static_cast<int>(L1.At(k, 1) - L1.At(k, 0) + 1);
            ASSERT_EQ(info[k].secTList.Numel(), count) << trial << " section " << k;
            EXPECT_EQ(info[k].secTList[0], 0.0);
            // The record is the fit of exactly this section.
            CEmxReal T;
            const double e = GetErrorOfSectionPosList(&f.sd, L1.At(k, 1), P.Get(), L1.At(k, 0), nullptr, &T);
            EXPECT_EQ(e, info[k].secError2) << trial << " section " << k;
            EXPECT_TRUE(T.SameAs(info[k].secTList));
        }
    }
}

TEST(Level1BreakPoints, BadLimitsAndSinglePointsAreRefused) {
    Fresh f;
    CEmxReal L1;
    std::vector<DivInfoData> info;
    for (double bad : {std::nan(""), -1.0, -1e-300}) {
        EXPECT_TRUE(StartsWith(
            PlanningFailureText([&] { DivPosListAtLevel1BreakPoints(&f.sd, Line(20).Get(), bad, L1, info); }),
            kRtExplicitErrorText))
            << bad;
    }
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { DivPosListAtLevel1BreakPoints(&f.sd, Line(1).Get(), 1.0, L1, info); }),
        "Assertion failed."));
}

TEST(Level1Continuity, ReadOnlyFormJoinsAcrossItsWindow) {
    Fresh f;
    const CEmxReal T = Times(40);
    // One section: no flag, nothing fitted.
    CEmxReal flags;
    b_Get_BeLevel1BreakPointContinueList(&f.sd, CEmxReal(1, 2, {1, 40}), Line(40).Get(), T.Get(), 1.0, flags);
    EXPECT_EQ(flags.Rows(), 1);
    EXPECT_EQ(flags.Cols(), 0);
    // Straight line: every breakpoint continued.
    const CEmxReal three(3, 2, {1, 14, 27, 14, 27, 40});
    b_Get_BeLevel1BreakPointContinueList(&f.sd, three, Line(40).Get(), T.Get(), 1e-6, flags);
    EXPECT_EQ(Values(flags), (std::vector<double>{1, 1}));
    // Two sections of five points around a corner: the window (half-width 12)
    // is clipped to both sections, so the joint fit covers all nine points;
    // the decision flips exactly at 1.2 times that fit's error.
    const CEmxReal P = Corner(9, 5), T9 = Times(9);
    const CEmxReal two(2, 2, {1, 5, 5, 9});
    const double ej = JointError(f, P, T9, 1, 9, 5);
    ASSERT_GT(ej, 0.0);
    b_Get_BeLevel1BreakPointContinueList(&f.sd, two, P.Get(), T9.Get(), ej * 1.2, flags);
    EXPECT_EQ(Values(flags), std::vector<double>{1});
    b_Get_BeLevel1BreakPointContinueList(&f.sd, two, P.Get(), T9.Get(), std::nextafter(ej * 1.2, 0.0), flags);
    EXPECT_EQ(Values(flags), std::vector<double>{0});
    EXPECT_TRUE(two.SameAs(CEmxReal(2, 2, {1, 5, 5, 9})));
    // Sections that do not meet.
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        b_Get_BeLevel1BreakPointContinueList(&f.sd, CEmxReal(2, 2, {1, 6, 5, 9}), P.Get(), T9.Get(), 1.0, flags);
    }), "Assertion failed."));
}

TEST(Level1Continuity, MovableBreakpointsMoveToTheirBestShift) {
    Fresh f;
    const CEmxReal T = Times(40);
    // Points standing still: every shift gives the error 0, the first (-5) wins.
    const CEmxReal still(2, 40);
    CEmxReal L1(2, 2, {1, 20, 20, 40}), flags;
    Get_BeLevel1BreakPointContinueList(&f.sd, L1, still.Get(), T.Get(), 1e-6, {20}, flags);
    EXPECT_EQ(Values(flags), std::vector<double>{1});
    EXPECT_EQ(Values(L1), (std::vector<double>{1, 15, 15, 40}));
    // A corner at point 23 with the breakpoint at 20: not continued, moved to
    // the corner, where the two straight split fits are exact.
    const CEmxReal P = Corner(40, 23);
    L1 = CEmxReal(2, 2, {1, 20, 20, 40});
    Get_BeLevel1BreakPointContinueList(&f.sd, L1, P.Get(), T.Get(), 1e-6, {20}, flags);
    EXPECT_EQ(Values(flags), std::vector<double>{0});
    EXPECT_EQ(Values(L1), (std::vector<double>{1, 23, 23, 40}));
    // Section 1 of four points: shifts -5 ... -3 would empty it; the first
    // remaining shift (-2) wins.
    L1 = CEmxReal(2, 2, {1, 4, 4, 40});
    Get_BeLevel1BreakPointContinueList(&f.sd, L1, still.Get(), T.Get(), 1e-6, {4}, flags);
    EXPECT_EQ(Values(L1), (std::vector<double>{1, 2, 2, 40}));
}

TEST(BreakPosWithMaxError, CornersDivideAndShortListsAreOneSection) {
    Fresh f;
    CEmxReal div;
    for (int n : {0, 1, 2}) {
        BreakPosWithMaxError(&f.sd, CEmxReal(3, n).Get(), 0.01, div);
        EXPECT_EQ(div.Rows(), 2);
        EXPECT_EQ(Values(div), (std::vector<double>{1, static_cast<double>(n)})) << n;
    }
    BreakPosWithMaxError(&f.sd, Line(50).Get(), 0.01, div);
    EXPECT_EQ(Values(div), (std::vector<double>{1, 50}));
    // A maximum error of 0 is passed on as 0: not refused up front, but no
    // fit of real points is exact to the last bit, so the first section
    // search ends at its start and the walk is refused instead of looping.
    const std::string zero = PlanningFailureText([&] { BreakPosWithMaxError(&f.sd, Line(50).Get(), 0.0, div); });
    EXPECT_NE(zero.find("Error in GetLevel1BreakPointSectionIndexList"), std::string::npos) << zero;

    const CEmxReal P = Corner(50, 25), copy = P;
    BreakPosWithMaxError(&f.sd, P.Get(), 0.01, div);
    EXPECT_TRUE(P.SameAs(copy));
    // The same on a fresh state and on one with another history.
    Fresh other;
    for (int i = 0; i < 700; ++i) PlanningRand(other.st.get());
    CEmxReal again;
    BreakPosWithMaxError(&other.sd, Line(30).Get(), 0.01, again);
    BreakPosWithMaxError(&other.sd, P.Get(), 0.01, again);
    EXPECT_TRUE(again.SameAs(div));
    ASSERT_EQ(div.Rows(), 2);
    ASSERT_GE(div.Cols(), 2);
    EXPECT_EQ(div.At(0, 0), 1);
    EXPECT_EQ(div.At(1, div.Cols() - 1), 50);
    for (int k = 0; k + 1 < div.Cols(); ++k) EXPECT_EQ(div.At(1, k), div.At(0, k + 1));
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { BreakPosWithMaxError(&f.sd, P.Get(), std::nan(""), div); }), kRtExplicitErrorText));
}
