/*
 * Checks the interpolation from its smallest pieces up to whole outlines: derivatives, path times,
 * window choice, one quintic section, then lists run through the complete chain. Results are
 * evaluated again with the local helpers Poly and PolyD, which share no code with the library.
 * Exact comparison is used where a value follows without rounding or must match bit for bit, a
 * tolerance elsewhere. The tests that need planning state build their own fixture, so factors
 * memoized in one test cannot reach another. The last two tests hold a PolyFitReuse object in
 * scope while they plan, and the second also reads the kept tables before it ends.
 */
#include "planning/scurve/uniqinterp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/core/rterror.h"
#include "planning/solvers/polyfit.h"

namespace {

// Horner evaluation, highest power first. The stride steps through one row of a column-major
// matrix: with two coordinates, stride 2 from L + i reads row i of a 2 x 6 section.
double Poly(const double* c, int n, double t, int stride = 1) {
    double v = 0;
    for (int i = 0; i < n; ++i) v = v * t + c[i * stride];
    return v;
}
// The k-th derivative by Horner, with each coefficient scaled by its falling factorial. For n = 5,
// k = 2 the leading factor is 4 * 3 = 12, so t^4 at 2 gives 12 * 4 = 48. With n <= k the loop does
// not run and the result is 0.
double PolyD(const double* c, int n, double t, int k, int stride = 1) {
    double v = 0;
    for (int i = 0; i < n - k; ++i) {
        double f = 1;
        for (int j = 0; j < k; ++j) f *= n - 1 - i - j;
        v = v * t + f * c[i * stride];
    }
    return v;
}

}  // namespace

TEST(TimeLineDerivatives, QuarticAtTwoAndLowDegrees) {
    PlanningStateFixture f;
    // t^4 at t = 2: 4 * 8 = 32, 12 * 4 = 48 and 24 * 2 = 48. All are small integers, so exact
    // comparison holds.
    const double p4[] = {1, 0, 0, 0, 0};
    double v, a, j;
    const double t2 = 2.0;
    GetAccAndVelFrom4TimeLineParAndTimes(&f.sd, p4, 5, 1, &t2, 1, &v, &a, &j);
    EXPECT_EQ(v, 32);
    EXPECT_EQ(a, 48);
    EXPECT_EQ(j, 48);
    // 3t + 1 has fewer coefficients than the higher derivatives consume, so the second and third
    // must come out as plain zeros, not stay at the 48 of the call before.
    const double line[] = {3, 1};
    GetAccAndVelFrom4TimeLineParAndTimes(&f.sd, line, 2, 1, &t2, 1, &v, &a, &j);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(j, 0);
    // The memo filled by other coefficient counts changes nothing.
    PlanningStateFixture g;
    const double c7[] = {0.1, -0.2, 0.3, 0.7, -1, 2, 5};
    GetAccAndVelFrom4TimeLineParAndTimes(&g.sd, c7, 7, 1, &t2, 1, &v, &a, &j);
    GetAccAndVelFrom4TimeLineParAndTimes(&g.sd, p4, 5, 1, &t2, 1, &v, &a, &j);
    EXPECT_EQ(v, 32);
    EXPECT_EQ(a, 48);
    EXPECT_EQ(j, 48);
    // A single coefficient is below the n >= 2 the function asks for, and one time is passed
    // because the failure needs M >= 1.
    const double one[] = {4};
    const std::string err = PlanningFailureText([&] { GetAccAndVelFrom4TimeLineParAndTimes(&f.sd, one, 1, 1, &t2, 1, &v, &a, &j); });
    EXPECT_TRUE(StartsWith(err, "Assertion failed.")) << err;
}

TEST(EstimateTFormPos, ChainsThreePointWindowsAndClosesEvenLists) {
    const int all[] = {1, 2};
    const DimIndexList idx{all, 2};
    // Equally spaced straight points: cumulative distances for every n.
    for (int n = 2; n <= 6; ++n) {
        std::vector<double> P;
        // Each step (0.6, 0.8) has length 1, so the path parameter of position i is i itself.
        // Lengths 2 to 6 cover the two-point case and both odd and even lists.
        for (int i = 0; i < n; ++i) P.insert(P.end(), {0.6 * i, 0.8 * i});
        const std::vector<double> T = EstimateTFormPos(P.data(), 2, n, idx);
        ASSERT_EQ(static_cast<int>(T.size()), n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(T[i], i, 1e-12) << n;
    }
    // n = 4: the closing window 2...4 rewrites T(3) from T(2).
    const double P4[] = {0, 0, 1, 0, 1, 1, 2, 1};
    const std::vector<double> T4 = EstimateTFormPos(P4, 2, 4, idx);
    double w[3];
    // P4 + 2 skips one two-row column, so the window holds (1,0), (1,1), (2,1). Its times count
    // from its own start, hence T4[1] is added to each.
    GetPolyTFromPos(P4 + 2, 2, 3, w);
    EXPECT_DOUBLE_EQ(T4[2], T4[1] + w[1]);
    EXPECT_DOUBLE_EQ(T4[3], T4[1] + w[2]);
    // One position has no path to measure and must fail; the returned text is dropped, so its
    // wording is not checked.
    PlanningFailureText([&] { EstimateTFormPos(P4, 2, 1, idx); });
}

TEST(WindowIndex, WindowsMoveInwardsAtTheEnds) {
    struct Case {
        double cur;
        int sample, start, end;
    };
    // Inside the list the window is centred: 5 with seven samples gives 5 - 3 = 2 to 8. At the
    // ends it keeps its size and shifts instead: 10 of 10 gives 10 - 7 + 1 = 4 to 10.
    const Case cases[] = {{1, 7, 1, 7}, {1, 5, 1, 5}, {1, 3, 1, 3},  {5, 7, 2, 8},  {5, 5, 3, 7},
                          {5, 3, 4, 6}, {10, 7, 4, 10}, {10, 5, 6, 10}, {10, 3, 8, 10}};
    for (const Case& c : cases) {
        int s = 0, e = 0;
        GetVelAndAcc_GenStartAndEndIndex(c.cur, c.sample, 10, &s, &e);
        EXPECT_EQ(s, c.start) << c.cur << " " << c.sample;
        EXPECT_EQ(e, c.end) << c.cur << " " << c.sample;
    }
    // A list shorter than the window cannot keep the size; both ends are cut to the list, here 1
    // to 2.
    int s = 0, e = 0;
    GetVelAndAcc_GenStartAndEndIndex(1, 7, 2, &s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 2);
}

TEST(GetVelAndAcc, UnitSpeedLineIsAcceptedByTheSpeedRule) {
    PlanningStateFixture f;
    std::vector<double> P, Ts;
    for (int k = 0; k < 10; ++k) {
        P.insert(P.end(), {0.6 * k, 0.8 * k});
        Ts.push_back(k);
    }
    const int all[] = {1, 2};
    double v[2], a[2];
    // The times equal the arc length, so every window fits the same line at speed 1. Either rule
    // must therefore give the same estimate, whichever window it ends up with.
    for (WindowRule rule : {WindowRule::Speed, WindowRule::Chord}) {
        GetVelAndAcc(&f.sd, 5, 10, Ts.data(), 10, P.data(), 2, DimIndexList{all, 2}, rule, v, a);
        EXPECT_NEAR(v[0], 0.6, 1e-9);
        EXPECT_NEAR(v[1], 0.8, 1e-9);
        EXPECT_NEAR(a[0], 0.0, 1e-8);
    }
}

TEST(QuinticSection, ShortDurationsAreStraightRowsAndSolvedOnesMeetTheEnds) {
    const double p1[] = {1, 2}, p2[] = {3, -1}, v1[] = {0.5, -0.2}, v2[] = {1, 0.3}, a1[] = {0.1, 0.4},
                 a2[] = {-0.2, 0.0};
    double L[12];
    // All three lie below 1e-10 and give the straight row. The negative one is still above -1e-8,
    // so it counts as rounding and does not fail.
    for (double T : {0.0, 5e-11, -5e-9}) {
        GetSectinLinParStructFromBoundCondition(p1, p2, v1, v2, a1, a2, 2, T, L);
        for (int i = 0; i < 2; ++i) {
            const double row[6] = {0, 0, 0, 0, v1[i], p1[i]};
            for (int c = 0; c < 6; ++c) EXPECT_EQ(L[i + 2 * c], row[c]) << T;
        }
    }
    for (double T : {1e-10, 0.7, 4.0}) {
        GetSectinLinParStructFromBoundCondition(p1, p2, v1, v2, a1, a2, 2, T, L);
        // The limit is strict, so exactly 1e-10 is solved. c3 then grows like 10 * (3 - 1) / 1e-30
        // = 2e31, and evaluating such a row at its end says nothing at a tolerance of 1e-9; L[4]
        // is row 0, column 2.
        if (T < 1e-9) {
            EXPECT_NE(L[4], 0.0);  // solved: c3 is not the straight row's 0
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(Poly(L + i, 6, T, 2), p2[i], 1e-9);
            EXPECT_NEAR(PolyD(L + i, 6, T, 1, 2), v2[i], 1e-9);
            EXPECT_NEAR(PolyD(L + i, 6, T, 2, 2), a2[i], 1e-9);
            // Column 3 holds c2, and the second derivative at 0 is 2 * c2, so half the start
            // acceleration is expected exactly.
            EXPECT_EQ(L[i + 2 * 3], a1[i] / 2);
        }
    }
    // Straight line at constant velocity: no higher terms.
    const double q1[] = {0, 0}, q2[] = {3, 4}, vv[] = {0.6, 0.8}, z[] = {0, 0}, nanv[] = {NAN, 0};
    // From (0,0) to (3,4) is length 5; at velocity (0.6, 0.8) that takes exactly T = 5.
    GetSectinLinParStructFromBoundCondition(q1, q2, vv, vv, z, z, 2, 5, L);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(L[2 * c], 0, 1e-15);
    double M[12];
    // NaN in the first start velocity alone selects the straight line. The non-zero a1 and a2 are
    // passed on purpose: they must leave no trace, so M equals L.
    GetSectinLinParStructFromBoundCondition(q1, q2, nanv, nanv, a1, a2, 2, 5, M);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(M[i], L[i], 1e-15);
    // -2e-8 is beyond the -1e-8 allowance, unlike the -5e-9 above.
    const std::string err =
        PlanningFailureText([&] { GetSectinLinParStructFromBoundCondition(p1, p2, v1, v2, a1, a2, 2, -2e-8, L); });
    EXPECT_TRUE(StartsWith(err, "Assertion failed.")) << err;
}

TEST(UniqVelInterpolation, GivenTimesAndTwoPointForms) {
    PlanningStateFixture f;
    const int all[] = {1, 2, 3};
    std::vector<double> topt, par;
    const double P[] = {0, 0, 0, 1, 0.5, 0, 2, 2, 1, 3, 3, 3};
    const double Ts[] = {0, 1, 3, 6};
    EmxMat pos(3, 4), out;
    for (int i = 0; i < 12; ++i) pos.data()[i] = P[i];
    NextProcessPosList(&f.sd, pos.rec(), DimIndexList{all, 3}, Ts, 4, out.rec());
    // 6 * 3 + 1 = 19 rows, and four positions give three sections.
    ASSERT_EQ(out.rows(), 19);
    ASSERT_EQ(out.cols(), 3);
    EXPECT_EQ(out(0, 0), 1);
    EXPECT_EQ(out(0, 1), 3);
    EXPECT_EQ(out(0, 2), 6);
    // Continuity of position, velocity and acceleration at inner points.
    for (int k = 0; k < 2; ++k) {
        // Row 0 holds running sums, so a section's own duration is a difference: 1 for the first,
        // 3 - 1 = 2 for the second. Coefficients use time local to the section, so the next one is
        // evaluated at 0.
        const double T = out(0, k) - (k ? out(0, k - 1) : 0);
        for (int d = 0; d < 3; ++d)
            for (int o = 0; o < 3; ++o) {
                // The six coefficients of a coordinate lie together in one column of the outline,
                // so the default stride of 1 fits here, unlike in the section matrices.
                const double e = PolyD(&out(1 + 6 * d, k), 6, T, o), b = PolyD(&out(1 + 6 * d, k + 1), 6, 0, o);
                EXPECT_NEAR(e, b, 1e-9 * (1 + std::fabs(b))) << k << d << o;
            }
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(PolyD(&out(1 + 6 * d, k), 6, T, 0), P[3 * (k + 1) + d], 1e-9);
    }
    // Two points with times [2, 5]: the straight line with velocity (P2 - P1) / 3.
    const double Q[] = {1, 1, 1, 4, -2, 7};
    const double Tq[] = {2, 5};
    // This form accepts times that do not start at 0; the duration is 5 - 2 = 3 and the velocities
    // are 1, -1 and 2. Column 4 of the section holds them.
    GenUniqVelInterpolation2(&f.sd, Q, 3, 2, DimIndexList{all, 3}, Tq, 2, &topt, &par);
    ASSERT_EQ(topt.size(), 1u);
    EXPECT_EQ(topt[0], 3);
    for (int d = 0; d < 3; ++d) {
        EXPECT_NEAR(par[d + 3 * 4], (Q[3 + d] - Q[d]) / 3, 1e-12);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(par[d + 3 * c], 0, 1e-12);
    }
    // Without times, checked axes still, others moving by 5 and -7: times [0, 7].
    const double R[] = {0, 0, 0, 0, 5, -7};
    const int first[] = {1};
    // The estimate over coordinate 1 alone sees no movement, so the two-point fallback sets the
    // duration. It is the largest single move, 7, not the distance sqrt(74), about 8.6.
    GenUniqVelInterpolation2(&f.sd, R, 3, 2, DimIndexList{first, 1}, nullptr, 0, &topt, &par);
    ASSERT_EQ(topt.size(), 1u);
    EXPECT_NEAR(topt[0], 7, 1e-12);
}

TEST(UniqVelInterpolation, ThreeCoordinateFormChecksItsTimes) {
    PlanningStateFixture f;
    std::vector<double> topt, par;
    const double P[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // One breach each: a repeated time, a start other than 0, and further down valid times with a
    // count of 2 for three positions.
    const double bad1[] = {0, 0.5, 0.5}, bad2[] = {0.1, 1, 2}, ok[] = {0, 1, 2};
    for (const std::string& err :
         {PlanningFailureText([&] { GenUniqVelInterpolation2(&f.sd, P, 3, bad1, 3, &topt, &par); }),
          PlanningFailureText([&] { GenUniqVelInterpolation2(&f.sd, P, 3, bad2, 3, &topt, &par); }),
          PlanningFailureText([&] { GenUniqVelInterpolation2(&f.sd, P, 3, ok, 2, &topt, &par); })})
        EXPECT_NE(err.find(kRtExplicitErrorText), std::string::npos) << err;
    // One position: one section of length 0 through it.
    const double zero[] = {0};
    // N - 1 would be no section at all; one of duration 0 is returned instead, whose constant
    // column 5 holds the position.
    GenUniqVelInterpolation2(&f.sd, P, 1, zero, 1, &topt, &par);
    ASSERT_EQ(topt.size(), 1u);
    EXPECT_EQ(topt[0], 0);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(par[d + 3 * 5], P[d]);
}

TEST(WindowRules, SpeedAndChordBoundaries) {
    // With one row the column norm is the absolute value. Both limits are excluded, so a single
    // speed of 1.05 or 0.95 rejects the whole window, as does a NaN.
    const double ok[] = {1, 0.99, 1.04}, high[] = {1, 1.05, 1}, low[] = {0.95, 1, 1}, nan[] = {1, NAN, 1};
    EXPECT_TRUE(SpeedRuleAccepts(ok, 1, 3));
    EXPECT_FALSE(SpeedRuleAccepts(high, 1, 3));
    EXPECT_FALSE(SpeedRuleAccepts(low, 1, 3));
    EXPECT_FALSE(SpeedRuleAccepts(nan, 1, 3));
    const double twoAxes[] = {0.6, 0.8, 0.8, 0.6};  // unit speeds
    EXPECT_TRUE(SpeedRuleAccepts(twoAxes, 2, 2));
    EXPECT_FALSE(SpeedRuleAccepts(nullptr, 0, 2));  // no checked axis: speed 0
    EXPECT_TRUE(ChordRuleKeepsSmaller(0.5, 1.0));   // exactly half keeps the smaller window
    EXPECT_FALSE(ChordRuleKeepsSmaller(0.6, 1.0));
    EXPECT_TRUE(ChordRuleKeepsSmaller(0.0, 0.0));   // 0 / 0: the smaller one
    EXPECT_FALSE(ChordRuleKeepsSmaller(0.1, 0.0));  // +inf: the larger one stays
    // A finite deviation over minus infinity is -0, which is not above 0.5, so the smaller window
    // replaces.
    EXPECT_TRUE(ChordRuleKeepsSmaller(3.0, -std::numeric_limits<double>::infinity()));
}

TEST(GetVelAndAcc, ShortListsWithTimesKeepTheWholeListFit) {
    // N = 4 with given times: the 7- and 5-position windows are the whole list,
    // the repeated window is not better, so the whole-list fit stays.
    PlanningStateFixture f;
    const double P[] = {0, 0, 1, 0.5, 2, 2, 3, 3};
    const double Ts[] = {0, 1, 2.5, 3};
    const int all[] = {1, 2};
    double v[2], a[2];
    // Equal non-zero deviations of the repeated window give a ratio of 1, above 0.5, which keeps
    // the first fit.
    GetVelAndAcc(&f.sd, 2, 4, Ts, 4, P, 2, DimIndexList{all, 2}, WindowRule::Chord, v, a);
    // The positions of P transposed: one column a coordinate, as the fit takes them. Four points
    // and degree 3 give four coefficients each.
    const double Pt[] = {0, 1, 2, 3, 0, 0.5, 2, 3};
    double ep[8];
    my_polyfit(Ts, 4, Pt, 2, 3, ep);
    for (int d = 0; d < 2; ++d) {
        const double* c = ep + 4 * d;
        // Position 2 lies at time 1, so the derivatives of the cubic reduce to 3 c0 + 2 c1 + c2
        // and 6 c0 + 2 c1.
        EXPECT_NEAR(v[d], 3 * c[0] * 1 + 2 * c[1] * 1 + c[2], 1e-12);
        EXPECT_NEAR(a[d], 6 * c[0] * 1 + 2 * c[1], 1e-12);
    }
}

TEST(UniqVelInterpolation, ChordWindowsKeptByAFitReuseGiveTheSameBits) {
    // A list with equal and unequal steps, so windows recur (at the ends,
    // across the three window sizes and in a list that repeats a stretch of
    // another) and others do not. Inside a fit reuse the chord rule's
    // windows are kept and found again; every bit of the outline must be
    // that of the plain interpolation, also where the kept window came from
    // another list.
    PlanningStateFixture f;
    const int all[] = {1, 2, 3};
    const int N = 23;
    EmxMat pos(3, N), shifted(3, N);
    std::vector<double> ts(N);
    for (int i = 0; i < N; ++i) {
        // Multiples of 0.5 are exact in binary, so windows in the first stretch have identical
        // times from their start and can be found again. After 5.5 the steps vary between about
        // 0.28 and 0.31.
        ts[i] = i < 12 ? 0.5 * i : 5.5 + 0.3 * (i - 11) + 0.01 * (i % 3);
        pos(0, i) = std::cos(ts[i]);
        pos(1, i) = std::sin(1.3 * ts[i]);
        pos(2, i) = 0.1 * ts[i] * ts[i];
    }
    // The same times, and the same positions from point 4 on.
    for (int i = 0; i < N; ++i)
        for (int r = 0; r < 3; ++r) shifted(r, i) = i < 4 ? pos(r, i) + 0.25 * (r + 1) : pos(r, i);
    auto plan = [&](const EmxMat& p, const std::vector<double>& t) {
        EmxMat out;
        NextProcessPosList(&f.sd, p.rec(), DimIndexList{all, 3}, t.data(), N, out.rec());
        return std::vector<double>(out.data(), out.data() + static_cast<size_t>(out.rows()) * out.cols());
    };
    // Compares bytes, so even a zero of the other sign counts as a difference.
    auto sameBits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
    };
    const std::vector<double> plain = plan(pos, ts), plainShifted = plan(shifted, ts);
    ASSERT_FALSE(plain.empty());
    // If both lists gave the same outline, a result wrongly carried over from the other list would
    // go unnoticed.
    ASSERT_FALSE(sameBits(plain, plainShifted));
    {
        const PolyFitReuse reuse;
        EXPECT_TRUE(sameBits(plan(pos, ts), plain));             // windows kept as they are met
        EXPECT_TRUE(sameBits(plan(pos, ts), plain));             // every window found kept
        EXPECT_TRUE(sameBits(plan(shifted, ts), plainShifted));  // some found, some new
    }
    // The reuse object ended with the block, so this runs without kept windows and must still
    // agree.
    EXPECT_TRUE(sameBits(plan(shifted, ts), plainShifted));
}

TEST(UniqVelInterpolation, KeptChordPowersAreThoseOfThePower) {
    // The tables hold the powers by products where those are certain;
    // every kept value must be the power itself, bit for bit (the outline
    // alone would not show a wrong power that leaves the window choice as
    // it was).
    PlanningStateFixture f;
    const int all[] = {1, 2};
    const int N = 19;
    EmxMat pos(2, N), out;
    std::vector<double> ts(N);
    for (int i = 0; i < N; ++i) {
        // i * i % 5 runs through 0, 1, 4, 4, 1, which makes the steps uneven (0.39, 0.43, 0.37,
        // 0.31, 0.35) yet keeps the times increasing.
        ts[i] = 0.37 * i + 0.02 * (i * i % 5);
        pos(0, i) = std::cos(ts[i]);
        pos(1, i) = std::sin(2.1 * ts[i]);
    }
    // Must stay in scope until the loops below are done, since they read the tables kept under it.
    const PolyFitReuse reuse;
    NextProcessPosList(&f.sd, pos.rec(), DimIndexList{all, 2}, ts.data(), N, out.rec());
    // Indexed by the window size itself, so places 3, 5 and 7 are used.
    int checked[8] = {};
    for (int K : {3, 5, 7})
        for (int s = 0; s + K <= N; ++s) {
            double rel[7];
            // The lookup goes by times from the window's start, so the difference is formed from
            // the list's own values.
            for (int i = 0; i < K; ++i) rel[i] = ts[s + i] - ts[s];
            const double* table = FindKeptForAbscissae(kChordPowersTag, rel, K);
            // A window whose powers were not kept is no failure here; the counts at the end make
            // sure enough were found.
            if (!table) continue;
            ++checked[K];
            for (int i = 0; i + 1 < K; ++i)
                for (int q = 1; q <= 3; ++q) {
                    // The order of operations matters, as another grouping could round t
                    // differently and break the bitwise comparison.
                    const double t = rel[i] + q * ((rel[i + 1] - rel[i]) / 4.0);
                    // For K = 5, chord 1 and q = 2 the row starts at (1 * 3 + 1) * 5 = 20.
                    const double* row = table + (static_cast<size_t>(i) * 3 + (q - 1)) * K;
                    for (int e = 0; e < K; ++e) {
                        const double want = e == 0 ? 1.0 : e == 1 ? t : std::pow(t, e);
                        EXPECT_EQ(std::memcmp(&row[e], &want, sizeof want), 0)
                            << "K " << K << " start " << s << " chord " << i << " q " << q << " power " << e;
                    }
                }
        }
    // Keeps the test from passing with nothing compared: 19 positions offer 13 windows of seven
    // and 15 of five, and more than 5 of each must have been found. Windows of three are compared
    // when present but not required.
    EXPECT_GT(checked[7], 5);
    EXPECT_GT(checked[5], 5);
}
