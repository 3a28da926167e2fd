#include "planning/outline/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {

// A 1-D outline with sections ending at ends[k]; section k is
// p(tau) = (k + 1) * tau^2 + tau + start value (continuous positions).
void MakeOutline(EmxMat& o, const std::vector<double>& ends, int D = 1) {
    o.Resize(1 + 6 * D, static_cast<int>(ends.size()));
    double pos = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
        o(0, k) = ends[k];
        const double len = ends[k] - (k ? ends[k - 1] : 0);
        for (int d = 0; d < D; ++d) {
            o(1 + 6 * d + 2, k) = 0.1 * (k + 1);  // c3
            o(1 + 6 * d + 3, k) = k + 1;          // c4
            o(1 + 6 * d + 4, k) = 1;              // c5
            o(1 + 6 * d + 5, k) = pos + d;        // c6
        }
        pos += 0.1 * (k + 1) * len * len * len + (k + 1) * len * len + len;
    }
}

}  // namespace

TEST(OutLineLookup, BoundaryRulesOfLookupAccelerationAndSampling) {
    EmxMat o;
    MakeOutline(o, {1, 2, 3});
    const MatView v = View(o.rec());
    struct Case {
        double t;
        int section;
        double tau;
    };
    const Case cases[] = {{0, 1, 0}, {1, 2, 0}, {2.5, 3, 0.5}, {-1, 0, -1}, {4, 3, 2}, {0.5, 1, 0.5}};
    for (const Case& c : cases) {
        const OutLineIndex ix = GetOutLineIndexAndBaseT(v, c.t);
        EXPECT_EQ(ix.section, c.section) << c.t;
        EXPECT_DOUBLE_EQ(ix.tau, c.tau) << c.t;
        EXPECT_EQ(ix.dims, 1.0);
    }
    // t = -1 extrapolates section 1 backwards.
    EXPECT_DOUBLE_EQ(GetPositionFromLenPos(v, -1)[0], -0.1 + 1 - 1);
    // Sections 2 and 3 of zero length at T_1: lookup section 2, acceleration section 4.
    EmxMat z;
    MakeOutline(z, {1, 1, 1, 2}, 3);
    const MatView zv = View(z.rec());
    const OutLineIndex iz = GetOutLineIndexAndBaseT(zv, 1);
    EXPECT_EQ(iz.section, 2);
    EXPECT_EQ(iz.tau, 0);
    const double t1 = 1;
    double acc[3];
    GetOutLineAccFromLineTime(zv, &t1, 1, acc);
    EXPECT_DOUBLE_EQ(acc[0], 2 * 4);  // section 4: c4 = 4
    // Sampling: n = 1 -> the end; n = 0 -> nothing; a sample on T_k stays in section k.
    std::vector<double> P, T;
    GetOutLinePoints(v, 1, &P, &T);
    ASSERT_EQ(T.size(), 1u);
    EXPECT_EQ(T[0], 3);
    EXPECT_NEAR(P[0], GetPositionFromLenPos(v, 3)[0], 1e-12);
    GetOutLinePoints(v, 0, &P, &T);
    EXPECT_TRUE(T.empty());
    EXPECT_TRUE(P.empty());
    GetOutLinePoints(v, 4, &P, &T);
    EXPECT_EQ(T[1], 1);
    EXPECT_NEAR(P[1], 0.1 + 1 + 1, 1e-12);  // section 1 at its end
    // An outline of 8 rows is not whole in dimensions.
    EmxMat bad(8, 1);
    PlanningFailureText([&] { GetPositionFromLenPos(View(bad.rec()), 0); });
}

TEST(RunTimeLineTime, ConversionsBothWays) {
    PlanningStateFixture f;
    // Three pieces: a cubic rising 0 -> 1 over [0, 1], a dwell at 1 over [1, 2], a line 1 -> 3 over [2, 4].
    EmxMat m(7, 3);
    const double cols[3][7] = {{1, 0, 0, -2, 3, 0, 0}, {2, 0, 0, 0, 0, 0, 1}, {4, 0, 0, 0, 0, 1, 1}};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 7; ++r) m(r, k) = cols[k][r];
    const MatView v = View(m.rec());
    EXPECT_EQ(GetLineTimeFromRunTime(v, 0), 0);
    EXPECT_EQ(GetLineTimeFromRunTime(v, 1), 1);  // start of piece 2
    EXPECT_EQ(GetLineTimeFromRunTime(v, 4), 3);
    EXPECT_DOUBLE_EQ(GetLineTimeFromRunTime(v, 0.5), 0.5);
    for (double r : {-1e-12, 4 + 1e-9})
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] { GetLineTimeFromRunTime(v, r); }), "Assertion failed."));
    const double L[] = {0, 0.5, 1, 2, 5};
    double R[5];
    GetRunTimeFromLineTime(&f.sd, v, L, 5, R);
    EXPECT_EQ(R[0], 0);
    EXPECT_NEAR(R[1], 0.5, 1e-9);  // the cubic solved as a cubic
    EXPECT_NEAR(R[2], 2, 1e-9);    // the end of the dwell
    EXPECT_NEAR(R[3], 3, 1e-9);
    EXPECT_NEAR(R[4], 4, 1e-9);  // beyond the end: inside the last piece
    // A dipping piece reads 0.
    EmxMat d(7, 1);
    const double dip[7] = {1, 0, 0, 0, 1, -1, 0};
    for (int r = 0; r < 7; ++r) d(r, 0) = dip[r];
    EXPECT_EQ(GetLineTimeFromRunTime(View(d.rec()), 0.5), 0);
}

TEST(OutLineScaling, StretchKeepsThePath) {
    EmxMat o, s;
    MakeOutline(o, {1, 2.5});
    ScalingOutLineLineTime(View(o.rec()), 5, s.rec());
    EXPECT_EQ(s(0, 1), 5);
    for (double t : {0.3, 1.2, 2.5})
        EXPECT_NEAR(GetPositionFromLenPos(View(s.rec()), 2 * t)[0], GetPositionFromLenPos(View(o.rec()), t)[0], 1e-12);
}

TEST(LineLength, StraightSectionsAndTableLookups) {
    // Straight line in 2-D at speed 5 (3, 4) over line time 2, then a curved section.
    EmxMat o(13, 2);
    o(0, 0) = 2;
    o(5, 0) = 3;
    o(11, 0) = 4;
    o(0, 1) = 3;
    o(3, 1) = 0.5;
    o(5, 1) = 3;
    o(6, 1) = 6;
    o(11, 1) = 4;
    o(12, 1) = 8;
    const MatView v = View(o.rec());
    const std::vector<double> tab = GetEverySectionLineLneOfOutLine(v);
    EXPECT_NEAR(tab[0], 10, 1e-9 * 10);
    const double ts[] = {0, 2, 1, 3};
    double len[4];
    GetLineLenFromLineTimeAndSectionOutLineLen(v, ts, 4, tab.data(), len);
    EXPECT_EQ(len[0], 0);
    EXPECT_EQ(len[1], tab[0]);
    EXPECT_NEAR(len[2], 5, 1e-9);
    EXPECT_NEAR(len[3], tab[1], 1e-12);
    // The record forms give the same values.
    EmxMat table, times(1, 4), lens;
    GetEverySectionLineLneOfOutLine(o.rec(), table.rec());
    ASSERT_EQ(table.cols(), 2);
    EXPECT_EQ(table(0, 1), tab[1]);
    for (int j = 0; j < 4; ++j) times(0, j) = ts[j];
    GetLineLenFromLineTimeAndSectionOutLineLen(o.rec(), times.rec(), table.rec(), lens.rec());
    for (int j = 0; j < 4; ++j) EXPECT_EQ(lens(0, j), len[j]);
    const double neg = -0.001;
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { GetLineLenFromLineTimeAndSectionOutLineLen(v, &neg, 1, tab.data(), len); }),
        "Assertion failed."));
    // A line time beyond the outline's end (3) is refused as well.
    const double beyond = 3.001;
    EXPECT_TRUE(StartsWith(
        PlanningFailureText([&] { GetLineLenFromLineTimeAndSectionOutLineLen(v, &beyond, 1, tab.data(), len); }),
        "Assertion failed."));
}

TEST(OutLinePieces, PiecesReversalsAndDimensions) {
    EmxMat o, p;
    MakeOutline(o, {1, 2, 3}, 2);
    const MatView v = View(o.rec());
    struct Case {
        double ta, tb;
        std::vector<double> row1;
    };
    const Case cases[] = {{0.5, 2.5, {0.5, 1.5, 2.0}}, {0.5, 2.0, {0.5, 1.5}}, {2.5, 0.5, {0.5, 1.5, 2.0}},
                          {2.0, 0.5, {1.0, 1.5}},      {2.0, 1.0, {1.0}},      {1.0, 2.0, {1.0}},
                          {3.0, 3.0, {0.0}}};
    for (const Case& c : cases) {
        GetSectionLineOfOutLine(v, c.ta, c.tb, p.rec());
        ASSERT_EQ(p.cols(), static_cast<int>(c.row1.size())) << c.ta << " " << c.tb;
        for (size_t k = 0; k < c.row1.size(); ++k) EXPECT_NEAR(p(0, k), c.row1[k], 1e-15) << c.ta << " " << c.tb;
        const double len = std::fabs(c.tb - c.ta);
        for (double s : {0.0, 0.3 * len, len}) {
            const double src = c.ta <= c.tb ? c.ta + s : c.ta - s;
            const std::vector<double> a = GetPositionFromLenPos(View(p.rec()), s), b = GetPositionFromLenPos(v, src);
            for (int d = 0; d < 2; ++d) EXPECT_NEAR(a[d], b[d], 1e-9) << c.ta << " " << c.tb << " " << s;
        }
    }
    // Reversing twice gives the input back.
    EmxMat r;
    EmxCopy(o.rec(), r.rec());
    OutLineTurnTailMove(r.rec());
    OutLineTurnTailMove(r.rec());
    for (int i = 0; i < 13 * 3; ++i) EXPECT_NEAR(r.data()[i], o.data()[i], 1e-12);
    // Dimensions [2, 1] in list order.
    const int sel[] = {2, 1};
    GetSectionDemOutLine(v, sel, 2, p.rec());
    ASSERT_EQ(p.rows(), 13);
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 6; ++q) {
            EXPECT_EQ(p(1 + q, k), o(7 + q, k));
            EXPECT_EQ(p(7 + q, k), o(1 + q, k));
        }
}

TEST(OutLinePieces, RunTimePlanCutInsideOnePiece) {
    PlanningStateFixture f;
    // Two pieces at unit speed: positions 0 -> 2 over 2, then 2 -> 4 over 2.
    EmxMat pl(5, 2);
    const double v[10] = {2, 0, 0, 1, 0, 2, 0, 0, 1, 2};
    for (int i = 0; i < 10; ++i) pl.data()[i] = v[i];
    GetSectionParListFromPos(&f.sd, pl.rec(), 0.5, 1.25);
    ASSERT_EQ(pl.cols(), 1);
    EXPECT_NEAR(pl(0, 0), 0.75, 1e-9);
    EXPECT_NEAR(pl(4, 0), 0.5, 1e-9);
    EmxMat pl2(5, 2);
    for (int i = 0; i < 10; ++i) pl2.data()[i] = v[i];
    GetSectionParListFromPos(&f.sd, pl2.rec(), 1, 4);
    ASSERT_EQ(pl2.cols(), 2);
    EXPECT_NEAR(pl2(0, 1), 2, 1e-9);  // ends on the last piece's end
}
