/*
 * Checks the derivative and origin-shift routines on small coefficients whose results are exact in
 * double, so the comparisons use equality, not a tolerance. Inputs and outputs travel as matrices
 * wrapped in a small owner that frees them at scope end.
 */
#include "planning/scurve/polytimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct Row {
    emxArray_real_T rec{};
    // An empty list gives a 1 x 0 row; the tests pass such a row as output, so the routine under
    // test has to resize it.
    explicit Row(const std::vector<double>& v, bool column = false) {
        emxInitArray_real_T(&rec, 2);
        emxResize2D(&rec, column ? static_cast<int>(v.size()) : 1, column ? 1 : static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) rec.data[i] = v[i];
    }
    ~Row() { emxFreeArray_real_T(&rec); }
    std::vector<double> Values() const { return std::vector<double>(rec.data, rec.data + emxNumel(&rec)); }
};

}  // namespace

TEST(GetPolyDiff, DerivativesOfRowsAndColumns) {
    struct Case {
        std::vector<double> in;
        double order;
        std::vector<double> out;
    };
    // Five ones stand for t^4 + t^3 + t^2 + t + 1, whose second derivative is 12t^2 + 6t + 2.
    // Orders 4 and NaN expect the third derivative, and a list no longer than the order expects no
    // coefficients.
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, 1, {4, 3, 2, 1}}, {{1, 1, 1, 1, 1}, 2, {12, 6, 2}}, {{1, 1, 1, 1, 1}, 3, {24, 6}},
        {{1, 1, 1, 1, 1}, 4, {24, 6}},      {{1, 1, 1, 1, 1}, NAN, {24, 6}},  {{1, 1, 1, 1, 1}, 0, {1, 1, 1, 1, 1}},
        {{1, 1, 1, 1}, 3, {6}},             {{2, -1, 5}, 1, {4, -1}},         {{2, -1, 5}, 2, {4}},
        {{2, -1, 5}, 3, {}},                {{7}, 1, {}},                     {{}, 1, {}},
    };
    for (const Case& c : cases) {
        Row in(c.in), out({});
        GetPolyDiff(&in.rec, c.order, &out.rec);
        EXPECT_EQ(out.Values(), c.out) << c.in.size() << " order " << c.order;
        // An empty result must still have one row, which the comparison of values can't show.
        EXPECT_EQ(out.rec.size[0], 1);
    }
    Row col({1, 1, 1, 1, 1, 1}, true), out({});
    GetPolyDiffOfOrder(&col.rec, 2, &out.rec);
    EXPECT_EQ(out.Values(), (std::vector<double>{20, 12, 6, 2}));
    EXPECT_EQ(out.rec.size[0], 1);
    EXPECT_EQ(out.rec.size[1], 4);
}

TEST(PolyTimeBasis, ShiftsTheOriginAndRequiresFourCoefficients) {
    const double c[4] = {1.5, -2, 3, 4};
    double out[4];
    PolyTimeBasis(c, 4, 0.0, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c[i]);
    // (s + 2)^3 = s^3 + 6s^2 + 12s + 8.
    const double cube[4] = {1, 0, 0, 0};
    PolyTimeBasis(cube, 4, 2.0, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(out[3], 8);
    for (int n : {3, 5}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(PolyTimeBasis(c, n, 1.0, out), CMy_Assert_Exception);
        // The message must start the captured text; more may follow it.
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(kRtAssertionFailedText, 0), 0u);
    }
}
